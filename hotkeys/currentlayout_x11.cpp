#include "hotkeys/currentlayout.h"

#include "hotkeys/layoutkeys.h"
#include "hotkeys/virtualkeys.h"
#include "platform/x11.h"

#include <QKeyEvent>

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

int platformVirtualKey(const QKeyEvent *event)
{
    // The key by the layout, as the hook library reads it: Shift and the
    // lock keys never change a key's code.
    const int layoutCode = layoutVirtualKey(event->nativeScanCode());
    if (layoutCode >= 0)
        return layoutCode;
    if (event->nativeVirtualKey() != 0)
        return virtualKeyFromKeysym(event->nativeVirtualKey());
    return -1;
}
