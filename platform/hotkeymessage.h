#ifndef PLATFORM_HOTKEYMESSAGE_H
#define PLATFORM_HOTKEYMESSAGE_H

#include "platform/result.h"

#include <QByteArray>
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

// Sets DISPLAY to the display Qt uses: the hook module opens $DISPLAY, and
// "-display" may name another one than the variable does.
void shareDisplayWithHookModule();

// Whether the X display named by $DISPLAY takes connections. Asked before the
// application object exists, to choose XWayland on a Wayland session.
bool xDisplayReachable();

// Whether hotkeys can reach the program on the display it runs on, or why
// not: the hook module watches an X display through XInput 2.2.
Result<> hotkeyDisplayUsable();

} // namespace platform

#endif
