#ifndef PLATFORM_NOTIFICATIONS_H
#define PLATFORM_NOTIFICATIONS_H

#include <QSystemTrayIcon>

#include <functional>

class QObject;
class QString;

namespace platform {

// Whether the tray icon is a StatusNotifier item rather than an XEmbed icon.
// Qt decides this once, when the first tray icon is made, by the same test:
// ask at that moment.
bool statusNotifierHostPresent();

// Runs appeared once, when a tray host turns up after the start (a desktop
// extension enabled): Qt then shows the icon there as it can. Nothing is
// watched where every desktop has a tray (Windows).
void watchForTrayHost(QObject *context, const std::function<void()> &appeared);

// Shows a desktop notification through the session's notification service.
// The text is plain: markup in it is shown as written. failed runs when no
// service took it (none running, none to start, or an error).
void sendNotification(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int msecs,
                      QObject *context, const std::function<void()> &failed);

} // namespace platform

#endif
