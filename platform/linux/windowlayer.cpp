#include "platform/windowlayer.h"

#include "platform/x11.h"

#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr quint32 IconicState = 3;
// The window's place on the root before a withdraw: a window mapped anew is
// placed anew by the window manager.
const char PlaceProperty[] = "trayletPlace";
// Where the window manager last said it put the window. Its iconify animation
// moves the frame without saying so, and a minimised window may still be on
// its way to the task bar when the program withdraws it.
const char RestPlaceProperty[] = "trayletRestPlace";

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_atom_t atom = XCB_ATOM_NONE;
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
    if (reply) {
        atom = reply->atom;
        free(reply);
    }
    return atom;
}

xcb_atom_t wmChangeState(xcb_connection_t *connection)
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE)
        atom = internAtom(connection, "WM_CHANGE_STATE");
    return atom;
}

void sendToRoot(xcb_connection_t *connection, const void *event)
{
    xcb_send_event(connection, 0, x11::rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   static_cast<const char *>(event));
}

// Where the client window sits on the root, frame excluded.
bool clientPlace(xcb_connection_t *connection, xcb_window_t id, QPoint *place)
{
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, x11::rootWindow(), 0, 0), nullptr);
    if (!reply)
        return false;
    *place = QPoint(reply->dst_x, reply->dst_y);
    free(reply);
    return true;
}

// Asks the window manager to put the client window back at place: sent after
// the map, it comes after the manager's own placement.
void moveClientTo(xcb_connection_t *connection, xcb_window_t id, const QPoint &place)
{
    static xcb_atom_t moveResize = XCB_ATOM_NONE;
    if (moveResize == XCB_ATOM_NONE)
        moveResize = internAtom(connection, "_NET_MOVERESIZE_WINDOW");
    constexpr quint32 StaticGravity = 10, XAndY = (1u << 8) | (1u << 9), FromApplication = 1u << 12;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = moveResize;
    event.data.data32[0] = StaticGravity | XAndY | FromApplication;
    event.data.data32[1] = quint32(place.x());
    event.data.data32[2] = quint32(place.y());
    sendToRoot(connection, &event);
}

} // namespace

void hideWindow(QWidget *window)
{
    if (!x11::isPlatformX11()) {
        window->windowHandle()->setVisible(false);
        return;
    }
    // ICCCM withdraw: unmap, plus a synthetic UnmapNotify so that the window
    // manager lets go of an iconified window too.
    xcb_connection_t *connection = x11::connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    const QVariant rest = window->property(RestPlaceProperty);
    QPoint place = rest.toPoint();
    if (rest.isValid() || clientPlace(connection, id, &place))
        window->setProperty(PlaceProperty, place);
    xcb_unmap_window(connection, id);
    xcb_unmap_notify_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_UNMAP_NOTIFY;
    event.event = x11::rootWindow();
    event.window = id;
    sendToRoot(connection, &event);
    xcb_flush(connection);
}

void watchPlace(QWidget *window, const QByteArray &eventType, const void *message)
{
    if (eventType != "xcb_generic_event_t")
        return;
    // A window manager tells a move with a synthetic ConfigureNotify in root
    // coordinates, frame excluded.
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if (event->response_type != (XCB_CONFIGURE_NOTIFY | 0x80))
        return;
    const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
    if (configure->window == xcb_window_t(window->winId()))
        window->setProperty(RestPlaceProperty, QPoint(configure->x, configure->y));
}

void showWindow(QWidget *window)
{
    if (!x11::isPlatformX11()) {
        window->windowHandle()->setVisible(true);
        return;
    }
    xcb_connection_t *connection = x11::connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_map_window(connection, id);
    const QVariant place = window->property(PlaceProperty);
    if (place.isValid()) {
        moveClientTo(connection, id, place.toPoint());
        window->setProperty(PlaceProperty, QVariant());
    }
    xcb_flush(connection);
}

void minimizeWindow(QWidget *window)
{
    if (!x11::isPlatformX11()) {
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        return;
    }
    xcb_connection_t *connection = x11::connection();
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = wmChangeState(connection);
    event.data.data32[0] = IconicState;
    sendToRoot(connection, &event);
    xcb_flush(connection);
}

void restoreWindow(QWidget *window)
{
    if (!x11::isPlatformX11()) {
        // A Wayland client cannot take its window back from minimised: it maps it anew.
        if (window->windowState() & Qt::WindowMinimized) {
            window->windowHandle()->setVisible(false);
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->windowHandle()->setVisible(true);
        }
        return;
    }
    // Mapping an iconic window is how a client asks for the normal state;
    // a window manager that keeps minimised windows mapped (GNOME's) brings
    // one back only when asked to make it active. Asked as a pager asks: the
    // player called for the window, and a stale time stamp must not refuse it.
    showWindow(window);
    xcb_connection_t *connection = x11::connection();
    static xcb_atom_t activeWindow = XCB_ATOM_NONE;
    if (activeWindow == XCB_ATOM_NONE)
        activeWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
    constexpr quint32 FromPager = 2;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = activeWindow;
    event.data.data32[0] = FromPager;
    event.data.data32[1] = XCB_CURRENT_TIME;
    sendToRoot(connection, &event);
    xcb_flush(connection);
}

bool trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QString desktopKind()
{
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    return (desktop.isEmpty() ? QStringLiteral("unknown") : desktop)
        + (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? QStringLiteral("/x11") : QStringLiteral("/wayland"));
}

} // namespace platform
