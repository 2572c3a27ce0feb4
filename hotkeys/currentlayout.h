#ifndef CURRENTLAYOUT_H
#define CURRENTLAYOUT_H

#include <QtGlobal>

class QKeyEvent;

// The virtual-key code of an X key code by the layout in use right now, the
// hook library's rule (layoutVirtualKeys): 0 for a key without a code, -1
// off X11.
int layoutVirtualKey(quint32 keycode);

// The virtual-key code of a key event by the platform's own rule, as the hook
// module reads keys there: on X11 the layout's (0 for a key without a code),
// on Windows the event's own code with left and right Control, Shift and Alt
// as the lists store them (17, 16, 18). -1 when the event carries none.
int platformVirtualKey(const QKeyEvent *event);

#endif
