#include "platform/windowlayer.h"

#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <windows.h>

// ShowWindow on the window's handle, behind Qt's back, as the program always
// did: Qt keeps counting a window hidden this way as visible.
namespace platform {

namespace {

void show(QWidget *window, int command)
{
    ShowWindow(reinterpret_cast<HWND>(window->winId()), command);
}

} // namespace

void hideWindow(QWidget *window)
{
    show(window, SW_HIDE);
}

void showWindow(QWidget *window)
{
    show(window, SW_SHOW);
}

void minimizeWindow(QWidget *window)
{
    show(window, SW_MINIMIZE);
}

void restoreWindow(QWidget *window)
{
    show(window, SW_RESTORE);
}

// Windows keeps a hidden window's place itself.
void watchPlace(QWidget *, const QByteArray &, const void *) { }

bool trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QString desktopKind()
{
    return QStringLiteral("Windows");
}

} // namespace platform
