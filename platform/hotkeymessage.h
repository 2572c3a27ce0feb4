#ifndef PLATFORM_HOTKEYMESSAGE_H
#define PLATFORM_HOTKEYMESSAGE_H

#include <QByteArray>
#include <QString>

namespace platform {

enum HotkeyMessage { HotkeyMinimizeMessage = 1690, HotkeyLockMessage = 1691, HotkeyUnlockMessage = 1692 };

// The hotkey message number that a native event carries (a client message of
// type STRIKEY_HOTKEY, format 32, the number in its first long), or 0.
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
