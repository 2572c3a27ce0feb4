/*
 * Asks Xkb for a key's symbol at group 0, level 0 of the keyboard map.
 */
#include "platform/keyboard.h"

#include <QX11Info>

#include <X11/XKBlib.h>

namespace platform {

unsigned long unshiftedKeysym(quint32 keycode)
{
    // KeyCode is one byte, so 256 would wrap to 0.
    if (!QX11Info::isPlatformX11() || keycode == 0 || keycode > 255)
        return 0;
    return XkbKeycodeToKeysym(QX11Info::display(), KeyCode(keycode), 0, 0);
}

} // namespace platform
