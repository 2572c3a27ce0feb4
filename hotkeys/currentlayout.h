#ifndef CURRENTLAYOUT_H
#define CURRENTLAYOUT_H

#include <QtGlobal>

// The virtual-key code of an X key code by the layout in use right now, the
// hook library's rule (layoutVirtualKeys): 0 for a key without a code, -1
// off X11.
int layoutVirtualKey(quint32 keycode);

#endif
