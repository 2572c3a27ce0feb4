/*
 * Covers the X11 side of hotkeys: it tells whether the display can serve them, passes the window
 * to the hook module's install function and picks the hotkey number out of the client messages Qt
 * hands over. The checks return a Result with a readable reason, while the message reader answers
 * 0 for whatever is not its own. The last functions have nothing to do here and return fixed
 * values.
 */
#include "platform/hotkeymessage.h"

#include "platform/x11.h"

#include <QGuiApplication>
#include <QHash>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Asked of the server once per name: client messages arrive by the dozen.
xcb_atom_t atomNamed(const char *name)
{
    // Names the server gave no atom for are not kept, so they are asked for again at the next
    // call.
    static QHash<QByteArray, xcb_atom_t> atoms;
    // Looked up without a copy of the name: only a new name is kept.
    const QByteArray key = QByteArray::fromRawData(name, int(std::strlen(name)));
    const auto known = atoms.constFind(key);
    if (known != atoms.constEnd())
        return known.value();
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (x11::isPlatformX11()) {
        xcb_connection_t *connection = x11::connection();
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(key.size()), key.constData()), nullptr);
        if (reply) {
            atom = reply->atom;
            std::free(reply);
        }
    }
    // The lookup key merely points at the caller's characters; the stored key has to be a copy of
    // its own, or it would dangle once they are gone.
    if (atom != XCB_ATOM_NONE)
        atoms.insert(QByteArray(name), atom);
    return atom;
}

} // namespace

long clientMessageNumber(const QByteArray &eventType, void *message, const char *messageType)
{
    if (eventType != "xcb_generic_event_t")
        return 0;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client and is masked off: a sent client message
    // arrives as 161, and 161 & 127 is 33, XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return 0;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    // data32 is meaningful for format 32 alone. The format is compared first, which spares the
    // atom lookup for other messages.
    if (client->format != 32 || client->type != atomNamed(messageType))
        return 0;
    return long(client->data.data32[0]);
}

void shareDisplayWithHookModule()
{
    if (!x11::isPlatformX11() || !x11::display())
        return;
    // Qt may have been given its display on the command line, so the variable is set to the one
    // really in use for code that opens DISPLAY by itself.
    qputenv("DISPLAY", DisplayString(x11::display()));
}

bool xDisplayReachable()
{
    // Needs no QGuiApplication: it tries a connection of its own and closes it at once.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

Result<> hotkeyDisplayUsable()
{
    const QString need = QStringLiteral("they need X11, or XWayland with a game that runs on it");
    if (!x11::isPlatformX11()) {
        const QString platform = QGuiApplication::platformName();
        if (platform.startsWith(QLatin1String("wayland"))) {
            const QString chosen = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                ? QStringLiteral("no X display is reachable")
                : QStringLiteral("QT_QPA_PLATFORM=%1").arg(qEnvironmentVariable("QT_QPA_PLATFORM"));
            return Failure(QStringLiteral("the program runs on the Wayland platform (%1), and %2").arg(chosen, need));
        }
        return Failure(QStringLiteral("the program runs on the %1 platform, and %2").arg(platform, need));
    }
    Display *display = x11::display();
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return Failure(QStringLiteral("the X server has no XInput extension"));
    // On a connection of its own, as the module asks: a version announced on
    // Qt's connection could clash with the one Qt announced.
    Display *probe = XOpenDisplay(DisplayString(display));
    if (!probe)
        return Failure(
            QStringLiteral("the X display %1 cannot be opened").arg(QString::fromLocal8Bit(DisplayString(display))));
    // Passed in as the version wanted and overwritten with the server's. A server answering 2.0
    // fails the test and is named as 2.0 in the message; 2.2 or 3.0 passes.
    int major = 2, minor = 2;
    const bool enough = XIQueryVersion(probe, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
    XCloseDisplay(probe);
    if (!enough)
        return Failure(QStringLiteral("the X server offers XInput %1.%2, and they need 2.2").arg(major).arg(minor));
    return {};
}

Result<> installModuleHook(QFunctionPointer install, quintptr window)
{
    // InstallHook(Window): the X window's id. The module reports nothing back.
    reinterpret_cast<void (*)(unsigned long)>(install)(static_cast<unsigned long>(window));
    return {};
}

long registeredHotkeyNumber(const QByteArray &, void *)
{
    // Zero for every message, the same value clientMessageNumber gives for one that is not its
    // own.
    return 0;
}

void watchSession(quintptr) { }

bool keyStateLost(const QByteArray &, void *)
{
    return false;
}

} // namespace platform
