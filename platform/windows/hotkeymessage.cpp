#include "platform/hotkeymessage.h"

#include <QGuiApplication>

#include <windows.h>

#include <wtsapi32.h>

namespace platform {

// The module posts plain window messages: the number is the message itself.
long clientMessageNumber(const QByteArray &eventType, void *message, const char *)
{
    if (eventType != "windows_generic_MSG")
        return 0;
    return long(static_cast<const MSG *>(message)->message);
}

long registeredHotkeyNumber(const QByteArray &eventType, void *message)
{
    if (eventType != "windows_generic_MSG")
        return 0;
    const MSG *msg = static_cast<const MSG *>(message);
    return msg->message == WM_HOTKEY ? long(msg->wParam) : 0;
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

Result<> installModuleHook(QFunctionPointer install, quintptr window)
{
    // InstallHook(HWND): the handle whole, never cut to 32 bits.
    SetLastError(ERROR_SUCCESS);
    reinterpret_cast<void (*)(void *)>(install)(reinterpret_cast<void *>(window));
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS)
        return {};
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString reason = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    // The sentence it goes into ends with its own full stop.
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return Failure(QStringLiteral("the keyboard hook could not be set: %1").arg(reason));
}

void watchSession(quintptr window)
{
    // Without it a lock of the session goes unseen: the keys are still
    // cleared at each game launch.
    WTSRegisterSessionNotification(reinterpret_cast<HWND>(window), NOTIFY_FOR_THIS_SESSION);
}

bool keyStateLost(const QByteArray &eventType, void *message)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message == WM_WTSSESSION_CHANGE)
        return msg->wParam == WTS_SESSION_LOCK || msg->wParam == WTS_SESSION_UNLOCK;
    return msg->message == WM_POWERBROADCAST && msg->wParam == PBT_APMRESUMEAUTOMATIC;
}

} // namespace platform
