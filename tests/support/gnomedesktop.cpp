/*
 * Talks to GNOME Shell and mutter over the session bus: one part switches shell extensions and
 * asks for their state, the other presses keys through a remote desktop session. Shell and session
 * calls go through callShell(), which blocks until a reply, an error or the time limit.
 * GnomeKeyboard keeps the session's object path between calls; key() opens the session when there
 * is none yet, and the destructor stops it.
 */
#include "gnomedesktop.h"
#include "snidesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <X11/Xlib.h>

namespace {

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString shellPath = QStringLiteral("/org/gnome/Shell");
const QString extensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");
const QString remoteDesktopService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
constexpr int callTimeout = 5000;

// The shell and mutter answer more slowly than a tray does.
QDBusMessage callShell(const QString &service, const QString &path, const QString &interface, const QString &method,
                       const QVariantList &arguments = {})
{
    return callOn(service, path, interface, method, arguments, callTimeout);
}

// Succeeds only if the call is answered and the answer is true; *error is written on failure
// alone, and error may be null.
bool switchExtension(const QString &method, const QString &uuid, QString *error)
{
    const QDBusMessage reply = callShell(shellService, shellPath, extensionsInterface, method, {uuid});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    // The shell answers false for an extension it does not know.
    const bool done = !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
    if (!done && error)
        *error = QStringLiteral("GNOME Shell refused %1 for %2").arg(method, uuid);
    return done;
}

} // namespace

namespace gnome {

QString shellVersion()
{
    const QDBusMessage reply = callShell(shellService, shellPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                         QStringLiteral("Get"), {shellService, QStringLiteral("ShellVersion")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps the value in a variant of its own, so it is unwrapped once more before
    // it is read as text.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

bool enableExtension(const QString &uuid, QString *error)
{
    return switchExtension(QStringLiteral("EnableExtension"), uuid, error);
}

bool disableExtension(const QString &uuid, QString *error)
{
    return switchExtension(QStringLiteral("DisableExtension"), uuid, error);
}

int extensionState(const QString &uuid)
{
    const QDBusMessage reply =
        callShell(shellService, shellPath, extensionsInterface, QStringLiteral("GetExtensionInfo"), {uuid});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    // The dictionary arrives still marshalled, so qdbus_cast unpacks it; the state in it is read
    // as a double and cut to an int.
    const QVariantMap info = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    // An unknown extension comes back as an empty dictionary.
    return info.contains(QStringLiteral("state")) ? int(info.value(QStringLiteral("state")).toDouble()) : -1;
}

bool statusNotifierWatcherPresent()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.kde.StatusNotifierWatcher"));
}

} // namespace gnome

GnomeKeyboard::~GnomeKeyboard()
{
    if (isOpen())
        call(QStringLiteral("Stop"), {});
}

bool GnomeKeyboard::call(const QString &method, const QVariantList &arguments)
{
    const QDBusMessage reply = callShell(remoteDesktopService, m_session, sessionInterface, method, arguments);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    m_error = QStringLiteral("%1: %2").arg(method, reply.errorMessage());
    return false;
}

bool GnomeKeyboard::open()
{
    if (isOpen())
        return true;
    const QDBusMessage reply =
        callShell(remoteDesktopService, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                  QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("CreateSession"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        m_error = QStringLiteral("CreateSession: %1").arg(reply.errorMessage());
        return false;
    }
    // Stored before Start because call() addresses the session through m_session. If Start fails
    // it is cleared again, so isOpen() stays false and the next open() asks for a new session.
    m_session = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (call(QStringLiteral("Start"), {}))
        return true;
    m_session.clear();
    return false;
}

bool GnomeKeyboard::key(const QString &keys, const std::function<bool()> &ready)
{
    static const QMap<QString, QString> modifiers {
        {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};
    QList<uint> held;
    // Every name is resolved before the first press, so an unknown one ends the call with nothing
    // held down. The four modifier names match in any case; other names go to XStringToKeysym as
    // written, which is case-sensitive.
    for (const QString &part : keys.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const QString name = modifiers.value(part.toLower(), part);
        const KeySym keysym = XStringToKeysym(name.toLatin1().constData());
        if (keysym == NoSymbol) {
            m_error = QStringLiteral("no keysym %1").arg(name);
            return false;
        }
        held << uint(keysym);
    }
    if (held.isEmpty() || !open())
        return false;
    bool pressed = true;
    int down = 0;
    for (; down < held.size() && pressed; ++down) {
        // With "ctrl+shift+F8" the wait comes at down == 2, while Control_L and Shift_L are held.
        // On a time-out the break skips the increment, so down stays 2 and just those two are
        // released.
        if (ready && down == held.size() - 1 && !QTest::qWaitFor(ready, 15000)) {
            m_error = QStringLiteral("the keys held did not reach their window");
            pressed = false;
            break;
        }
        // A failed press still counts in down before the loop ends, so that key is released too: a
        // call that timed out may have reached the compositor all the same.
        pressed = call(QStringLiteral("NotifyKeyboardKeysym"), {held.at(down), true});
    }
    // Whatever went down comes up again, even after a failure.
    bool released = true;
    while (down-- > 0)
        released = call(QStringLiteral("NotifyKeyboardKeysym"), {held.at(down), false}) && released;
    return pressed && released;
}
