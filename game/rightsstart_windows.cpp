/*
 * Starts a program with administrator rights through the shell, and tells whether a plain start is
 * refused for want of them. systemRightsStarter pairs the refusal code with shellStart: the code
 * is what startRefused compares with, and shellStart makes the new start. Both build their command
 * line with windowsCommandLine, so that arguments with blanks or quotes stay whole. Errors travel
 * as plain system numbers, which rightsDeclined and systemErrorText interpret.
 */
#include "game/rightsstart.h"

#include <QDir>

#include <windows.h>

#include <shellapi.h>

namespace {

LPCWSTR native(const QString &text)
{
    // The pointer reads text's own buffer, so text must outlive the system call: callers keep
    // named strings, not temporaries. Empty text gives null, which for a folder means the caller's
    // current one.
    return text.isEmpty() ? nullptr : reinterpret_cast<LPCWSTR>(text.utf16());
}

RightsStart shellStart(const QString &program, const QStringList &arguments, const QString &folder)
{
    const QString file = QDir::toNativeSeparators(program);
    const QString parameters = windowsCommandLine(arguments);
    const QString directory = QDir::toNativeSeparators(folder);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // The process handle to follow; no "open" through file associations: the
    // program itself, with the consent prompt its rights need.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = native(file);
    info.lpParameters = native(parameters);
    info.lpDirectory = native(directory);
    info.nShow = SW_SHOWNORMAL;
    RightsStart started;
    if (!ShellExecuteExW(&info)) {
        // Read at once, before another system call can replace it.
        started.error = GetLastError();
        return started;
    }
    if (!info.hProcess) {
        // Started, but through something that hands back no process to follow.
        started.error = ERROR_INVALID_HANDLE;
        return started;
    }
    started.process = info.hProcess;
    return started;
}

} // namespace

RightsStarter systemRightsStarter()
{
    return {ElevationRequired, &shellStart};
}

bool startRefused(const QString &program, const QString &folder, unsigned long refusal)
{
    const QString file = QDir::toNativeSeparators(program);
    // Not const: CreateProcessW may write into the command line it is given.
    QString commandLine = windowsCommandLine({file});
    const QString directory = QDir::toNativeSeparators(folder);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Suspended: none of the game's code runs before it is ended.
    if (CreateProcessW(native(file), reinterpret_cast<LPWSTR>(commandLine.data()), nullptr, nullptr, FALSE,
                       CREATE_SUSPENDED, nullptr, native(directory), &startup, &process)) {
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        // Ending the process does not release its handles; both are closed here, as nothing is
        // handed to the caller.
        CloseHandle(process.hProcess);
        return false;
    }
    // Another failure, such as a missing file, gives false too.
    return GetLastError() == refusal;
}

bool rightsDeclined(unsigned long error)
{
    return error == ERROR_CANCELLED;
}

QString systemErrorText(unsigned long error)
{
    wchar_t *text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast of a pointer
    // to the pointer. If no message is found, text stays null and the number is shown instead;
    // LocalFree accepts null.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   DWORD(error), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    return message;
}

QString windowsCommandLine(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments) {
        // An empty argument must be quoted, or it would vanish from the line.
        if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t'))
            && !argument.contains(QLatin1Char('"'))) {
            quoted << argument;
            continue;
        }
        // Backslashes are literal unless they come before a quote: there
        // (and before the closing quote) each is doubled.
        QString word = QStringLiteral("\"");
        int backslashes = 0;
        for (const QChar c : argument) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            // The run of n backslashes before a quote becomes 2n + 1, the last one escaping the
            // quote: a"b gives "a\"b".
            if (c == QLatin1Char('"'))
                word += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            else
                word += QString(backslashes, QLatin1Char('\\'));
            backslashes = 0;
            word += c;
        }
        word += QString(backslashes * 2, QLatin1Char('\\'));
        word += QLatin1Char('"');
        quoted << word;
    }
    return quoted.join(QLatin1Char(' '));
}
