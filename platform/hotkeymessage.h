#ifndef PLATFORM_HOTKEYMESSAGE_H
#define PLATFORM_HOTKEYMESSAGE_H

#include "hotkeys/hotkeyprotocol.h"

#include <QByteArray>
#include <QString>

namespace platform {

enum HotkeyMessage {
    HotkeyMinimizeMessage = hotkey::MinimizeMessage,
    HotkeyLockMessage = hotkey::LockMessage,
    HotkeyUnlockMessage = hotkey::UnlockMessage,
};

// The hotkey message number that a native event carries (see
// hotkeys/hotkeyprotocol.h), or 0.
int hotkeyMessage(const QByteArray &eventType, void *message);

// Sets DISPLAY to the display Qt uses: the hook module opens $DISPLAY, and
// "-display" may name another one than the variable does.
void shareDisplayWithHookModule();

// Whether the X display named by $DISPLAY takes connections. Asked before the
// application object exists, to choose XWayland on a Wayland session.
bool xDisplayReachable();

// Why no hotkey can reach the program on the display it runs on, or "" when
// they can: the hook module watches an X display through XInput 2.2.
QString hotkeyDisplayProblem();

} // namespace platform

#endif
