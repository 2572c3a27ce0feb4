#ifndef PLATFORM_X11_H
#define PLATFORM_X11_H

#include <QtGlobal>

typedef struct _XDisplay Display;
struct xcb_connection_t;

// The X display Qt talks to, the same way on Qt 5 and Qt 6: the one place
// that knows how each hands it out.
namespace platform::x11 {

// Whether the program runs on an X display with a connection to it. Qt 6.4's
// offscreen platform answers the X11 interface too, with no connection: the
// platform's name decides.
bool isPlatformX11();
// Qt's own Xlib display and xcb connection; null when not on X.
Display *display();
xcb_connection_t *connection();
// The root window of Qt's screen; 0 when not on X.
quint32 rootWindow();

} // namespace platform::x11

#endif
