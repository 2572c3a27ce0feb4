#include "hotkeys/currentlayout.h"

#include "hotkeys/virtualkeycodes.h"

#include <QKeyEvent>

int layoutVirtualKey(quint32)
{
    return -1;
}

int platformVirtualKey(const QKeyEvent *event)
{
    // The key event's own code, a sided Control, Shift or Alt as the generic key.
    const int code = int(event->nativeVirtualKey());
    return code == 0 ? -1 : vk::withoutSide(code);
}
