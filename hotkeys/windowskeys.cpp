#include "hotkeys/currentlayout.h"

#include "hotkeys/virtualkeycodes.h"

#include <QKeyEvent>

namespace {

// VK_LSHIFT to VK_RMENU: the hook sees the sided codes, the lists store these.
constexpr int LeftShift = 160, RightShift = 161, LeftControl = 162, RightControl = 163, LeftMenu = 164, RightMenu = 165;

} // namespace

int layoutVirtualKey(quint32)
{
    return -1;
}

int platformVirtualKey(const QKeyEvent *event)
{
    const int code = int(event->nativeVirtualKey());
    switch (code) {
    case 0:
        return -1;
    case LeftShift:
    case RightShift:
        return vk::Shift;
    case LeftControl:
    case RightControl:
        return vk::Control;
    case LeftMenu:
    case RightMenu:
        return vk::Menu;
    default:
        return code;
    }
}
