/*
 * Hides, shows, iconifies and restores a top-level window by sending requests straight to the X
 * server over Qt's own connection. Every function that touches a window first asks whether Qt runs
 * on X11, and elsewhere falls back to the QWindow or to the widget's state flags. What the window
 * manager must act on goes to the root window as an event, and each X11 path ends in a flush,
 * because xcb only queues its requests.
 */
#include "platform/windowlayer.h"

#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr quint32 IconicState = 3;

// Interning costs a round trip to the server, so a found atom is kept for later calls. A failed
// reply leaves XCB_ATOM_NONE, and the next call asks again.
xcb_atom_t wmChangeState(xcb_connection_t *connection)
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE) {
        const char name[] = "WM_CHANGE_STATE";
        // The length leaves out the closing null: sizeof name is 16, so 15 characters are sent.
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (reply) {
            atom = reply->atom;
            free(reply);
        }
    }
    return atom;
}

// The two substructure masks are what a window manager listens for on the root window.
void sendToRoot(xcb_connection_t *connection, const void *event)
{
    xcb_send_event(connection, 0, QX11Info::appRootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   static_cast<const char *>(event));
}

} // namespace

void hideWindow(QWidget *window)
{
    if (!QX11Info::isPlatformX11()) {
        window->windowHandle()->setVisible(false);
        return;
    }
    // ICCCM withdraw: unmap, plus a synthetic UnmapNotify so that the window
    // manager lets go of an iconified window too.
    xcb_connection_t *connection = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_unmap_window(connection, id);
    xcb_unmap_notify_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_UNMAP_NOTIFY;
    event.event = QX11Info::appRootWindow();
    event.window = id;
    sendToRoot(connection, &event);
    xcb_flush(connection);
}

void showWindow(QWidget *window)
{
    if (!QX11Info::isPlatformX11()) {
        window->windowHandle()->setVisible(true);
        return;
    }
    xcb_connection_t *connection = QX11Info::connection();
    xcb_map_window(connection, xcb_window_t(window->winId()));
    xcb_flush(connection);
}

void minimizeWindow(QWidget *window)
{
    if (!QX11Info::isPlatformX11()) {
        // Only the minimized bit is added, so a maximized window keeps that state for its return.
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        return;
    }
    xcb_connection_t *connection = QX11Info::connection();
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
    if (!QX11Info::isPlatformX11()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        return;
    }
    // Mapping an iconic window is how a client asks for the normal state.
    showWindow(window);
}

bool trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace platform
