#ifndef GNOMEDESKTOP_H
#define GNOMEDESKTOP_H

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

// GNOME Shell as a test reaches it on the session bus (the gnome and
// gnome-x11 desktops of with-desktop).
namespace gnome {

// The extension that gives GNOME a StatusNotifier host (and so a tray).
inline const QString appIndicatorExtension = QStringLiteral("ubuntu-appindicators@ubuntu.com");

// The shell's version as it answers on the bus, "" while it does not.
QString shellVersion();
// As a user's switch in the Extensions app: the shell loads or unloads it at once.
bool enableExtension(const QString &uuid, QString *error = nullptr);
bool disableExtension(const QString &uuid, QString *error = nullptr);
// The shell's state for it: 1 enabled, 2 disabled, 3 error, 4 out of date,
// 6 initialized, -1 when the shell does not know it.
int extensionState(const QString &uuid);
// Whether org.kde.StatusNotifierWatcher has an owner on the bus.
bool statusNotifierWatcherPresent();

} // namespace gnome

// Key presses through mutter's remote desktop: they enter the compositor as a
// keyboard's would and go to whatever window has the focus, Wayland or X11.
// XTest, by contrast, is injected inside XWayland, past the compositor. The
// session belongs to this process's bus connection and ends with it.
class GnomeKeyboard {
public:
    GnomeKeyboard() = default;
    ~GnomeKeyboard();
    GnomeKeyboard(const GnomeKeyboard &) = delete;
    GnomeKeyboard &operator=(const GnomeKeyboard &) = delete;

    bool open();
    bool isOpen() const { return !m_session.isEmpty(); }
    // Holds each key of a combination such as "ctrl+shift+F8" down in turn,
    // then lets go in reverse. Names are X keysym names; ctrl, shift, alt and
    // super stand for their left keys. While the keys before the last are
    // held, waits (15 s at most) until ready() holds, when it is given: the
    // desktop hands the keyboard to a window a moment after it is active.
    bool key(const QString &keys, const std::function<bool()> &ready = {});
    QString lastError() const { return m_error; }

private:
    bool call(const QString &method, const QVariantList &arguments);

    QString m_session;
    QString m_error;
};

#endif
