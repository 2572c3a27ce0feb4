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
    // Without the identifier the name is still the program file's: the
    // pipe's access list and the peer check keep other users out.
    const Result<QString> sid = windows::userSid();
    return QCryptographicHash::hash((path + QLatin1Char('\n') + (sid ? sid.value() : QString())).toUtf8(),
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
    // A folder that cannot be made is said by the lock that cannot be taken in it.
    (void)makePrivateFolder(folder);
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
