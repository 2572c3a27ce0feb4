#ifndef PLATFORM_WINDOWLAYER_H
#define PLATFORM_WINDOWLAYER_H

class QByteArray;
class QString;
class QWidget;

// Moves a top-level window at the window-system level, behind Qt's back: Qt
// keeps regarding a window hidden here as visible, so closing a dialog while
// it sits in the tray never ends the program.
namespace platform {

void hideWindow(QWidget *window); // off the screen and the task bar
void showWindow(QWidget *window);
void minimizeWindow(QWidget *window); // iconify
void restoreWindow(QWidget *window); // de-iconify
void watchPlace(QWidget *window, const QByteArray &eventType, const void *message);

// Whether a tray host is there to bring a hidden window back.
bool trayAvailable();

// The kind of desktop the program runs on ("GNOME/wayland", "Windows"): a
// notice of what a desktop lacks is told once for each.
QString desktopKind();

} // namespace platform

#endif
