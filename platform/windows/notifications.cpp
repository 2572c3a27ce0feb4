#include "platform/notifications.h"

// Windows shows balloons through the tray icon itself; there is no
// notification service beside it.
namespace platform {

bool statusNotifierHostPresent()
{
    return false;
}

void watchForTrayHost(QObject *, const std::function<void()> &) { }

void sendNotification(const QString &, const QString &, QSystemTrayIcon::MessageIcon, int, QObject *,
                      const std::function<void()> &failed)
{
    failed();
}

} // namespace platform
