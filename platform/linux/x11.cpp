/*
 * Hands out the X11 display, xcb connection and root window that Qt itself opened, so callers must
 * not close them. Off the xcb platform, or without a QGuiApplication, the getters give null or 0,
 * which isPlatformX11() tells beforehand.
 */
#include "platform/x11.h"

#include <QGuiApplication>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QX11Info>
#endif

#include <X11/Xlib.h>

namespace platform::x11 {

namespace {

bool onXcb()
{
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

Display *display()
{
    // Also keeps the nativeInterface() call below from going through a null qGuiApp.
    if (!onXcb())
        return nullptr;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
#else
    return QX11Info::display();
#endif
}

xcb_connection_t *connection()
{
    if (!onXcb())
        return nullptr;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
#else
    return QX11Info::connection();
#endif
}

bool isPlatformX11()
{
    return connection() != nullptr && display() != nullptr;
}

quint32 rootWindow()
{
    // Qt opens its screens on the display's default screen.
    Display *x = display();
    return x ? quint32(DefaultRootWindow(x)) : 0;
}

} // namespace platform::x11
