#include "platform/hotkeymessage.h"

#include <QGuiApplication>

#include <windows.h>

namespace platform {

// The module posts plain window messages: the number is the message itself.
long clientMessageNumber(const QByteArray &eventType, void *message, const char *)
{
    if (eventType != "windows_generic_MSG")
        return 0;
    return long(static_cast<const MSG *>(message)->message);
}

void shareDisplayWithHookModule() { }

bool xDisplayReachable()
{
    return false;
}

Result<> hotkeyDisplayUsable()
{
    // Off Windows' own platform (offscreen, minimal) the window has no handle
    // a message could reach.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("windows"))
        return Failure(QStringLiteral("the program runs on the %1 platform, and they need Windows' own").arg(platform));
    return {};
}

} // namespace platform
