#include "hotkeys/currentlayout.h"

#include "hotkeys/layoutkeys.h"
#include "platform/linux/x11.h"

int layoutVirtualKey(quint32 keycode)
{
    if (!platform::x11::isPlatformX11())
        return -1;
    if (keycode == 0 || keycode >= KeycodeCount)
        return 0;
    // Read anew at each press: Qt's own Xlib keymap is never refreshed, and
    // the layout may have changed since the last one.
    int codes[KeycodeCount];
    if (!layoutVirtualKeys(platform::x11::display(), codes))
        return 0;
    return codes[keycode];
}
