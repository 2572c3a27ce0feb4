#ifndef PLATFORM_HOTKEYMESSAGE_H
#define PLATFORM_HOTKEYMESSAGE_H

#include "platform/result.h"

#include <QByteArray>
#include <QFunctionPointer>
#include <QtGlobal>

namespace platform {

// What QWidget::nativeEvent stores its result in.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
using NativeEventResult = qintptr;
#else
using NativeEventResult = long;
#endif

// The number a native event carries when it is a client message of the
// given type (an atom's name) with 32-bit data: its first long. Else 0.
// On Windows the module posts window messages: the number is the message's.
long clientMessageNumber(const QByteArray &eventType, void *message, const char *messageType);

// The hotkey message number of a hot key registered for the window (Windows'
// WM_HOTKEY, whose id is the number). Else, and elsewhere, 0.
long registeredHotkeyNumber(const QByteArray &eventType, void *message);

// Sets DISPLAY to the display Qt uses: the hook module opens $DISPLAY, and
// "-display" may name another one than the variable does.
void shareDisplayWithHookModule();

// Whether the X display named by $DISPLAY takes connections. Asked before the
// application object exists, to choose XWayland on a Wayland session.
bool xDisplayReachable();

// Whether hotkeys can reach the program on the display it runs on, or why
// not: the hook module watches an X display through XInput 2.2.
Result<> hotkeyDisplayUsable();

// Calls the hook module's InstallHook with the window as the module takes it
// (an X window's id; on Windows the HWND whole) and says whether the hook is
// set: Strikey.dll leaves its reason in the thread's last error.
Result<> installModuleHook(QFunctionPointer install, quintptr window);

// Asks the system to tell the window when the session is locked or unlocked
// (Windows); nothing elsewhere.
void watchSession(quintptr window);

// Whether a native event says that key releases may have gone unseen: the
// session was locked or unlocked, or the machine resumed (Windows). Always
// false elsewhere: the X module sees every key of its display.
bool keyStateLost(const QByteArray &eventType, void *message);

} // namespace platform

#endif
