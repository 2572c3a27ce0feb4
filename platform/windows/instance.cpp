#include "platform/instance.h"

#include "platform/files.h"
#include "platform/windows/userfolder.h"

#include <QCryptographicHash>
#include <QDir>

#include <iterator>
#include <windows.h>

namespace platform {

namespace {

// Paths differ in case only on Windows' terms: one program, one instance.
QByteArray identity(const QString &programPath)
{
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(programPath)).toLower();
    return QCryptographicHash::hash((path + QLatin1Char('\n') + windows::userSid()).toUtf8(),
                                    QCryptographicHash::Sha256)
        .toHex()
        .left(32);
}

} // namespace

QString instanceServerName(const QString &programPath)
{
    return QLatin1String("sorvant-traylet-") + QString::fromLatin1(identity(programPath));
}

QString instanceLockPath(const QString &programPath)
{
    const QString folder = stateHome() + QLatin1Char('/') + QLatin1String(ProgramFolder);
    makePrivateFolder(folder);
    return folder + QLatin1String("/instance-") + QString::fromLatin1(identity(programPath)) + QLatin1String(".lock");
}

bool processRunsProgram(qint64 pid, const QString &programPath)
{
    if (pid <= 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return false;
    wchar_t image[MAX_PATH * 4];
    DWORD size = DWORD(std::size(image));
    DWORD exitCode = 0;
    const bool live = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    const bool named = QueryFullProcessImageNameW(process, 0, image, &size);
    CloseHandle(process);
    if (!live || !named)
        return false;
    const QString running = QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(image, int(size))));
    return running.compare(QDir::cleanPath(QDir::fromNativeSeparators(programPath)), Qt::CaseInsensitive) == 0;
}

} // namespace platform
