/*
 * Picks the hotkey number out of native X events. The event must pass checks on Qt's event type,
 * the X response type, the data format and the atom before its first data word is read. The atom
 * is looked up once and then shared by later calls.
 */
#include "platform/hotkeymessage.h"

#include <QX11Info>

#include <X11/Xlib.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform {

namespace {

xcb_atom_t hotkeyAtom()
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    // The lookup blocks on a server round trip, so a found atom is kept; a failed one stays
    // XCB_ATOM_NONE and is tried again at the next call.
    if (atom == XCB_ATOM_NONE && QX11Info::isPlatformX11()) {
        xcb_connection_t *connection = QX11Info::connection();
        const char name[] = "STRIKEY_HOTKEY";
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (reply) {
            atom = reply->atom;
            std::free(reply);
        }
    }
    return atom;
}

} // namespace

int hotkeyMessage(const QByteArray &eventType, void *message)
{
    if (eventType != "xcb_generic_event_t")
        return 0;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent with XSendEvent: a client message, type 33, then arrives as
    // 161, and 161 & 0x7f is 33 again.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return 0;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    if (client->format != 32 || client->type != hotkeyAtom())
        return 0;
    const int number = int(client->data.data32[0]);
    return number >= HotkeyMinimizeMessage && number <= HotkeyUnlockMessage ? number : 0;
}

void shareDisplayWithHookModule()
{
    if (!QX11Info::isPlatformX11() || !QX11Info::display())
        return;
    qputenv("DISPLAY", DisplayString(QX11Info::display()));
}

} // namespace platform
