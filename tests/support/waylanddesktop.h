#ifndef WAYLANDDESKTOP_H
#define WAYLANDDESKTOP_H

#include "x11desktop.h"

#include <QList>
#include <QString>

// The Wayland desktop: keys through the compositor (wtype's virtual keyboard)
// and sway's own view of its windows. Never XTest there: it injects inside
// XWayland, past the compositor, and so reaches X clients that lack the focus.
namespace wl {
// Holds each key of a combination such as "ctrl+F8" down in turn, then lets go in reverse.
bool key(const QString &keys);
// A window as sway lists it; shell is "xwayland" for X clients, "xdg_shell" for Wayland ones.
struct View {
    qint64 id = 0; // sway's container id, 0 for none
    QString shell;
    QString name;
    QString appId; // a Wayland client's application id, matched to its launcher
    qint64 pid = 0;
    WindowId window = 0; // the X window for XWayland views
    bool focused = false;
};
QList<View> views();
View viewOf(qint64 pid, const QString &name);
View waitForView(qint64 pid, const QString &name, int timeout = 10000);
View focused();
bool focus(const View &view);
} // namespace wl

#endif
