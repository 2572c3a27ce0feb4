#ifndef PLATFORM_KEYBOARD_H
#define PLATFORM_KEYBOARD_H

#include <QtGlobal>

namespace platform {

// The keysym of a key code with no modifier and the first layout: what a key
// is, whatever Shift, the lock keys or the layout make it type. 0 off X11.
unsigned long unshiftedKeysym(quint32 keycode);

} // namespace platform

#endif
