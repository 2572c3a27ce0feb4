#include "platform/instance.h"

#include "platform/files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

// $XDG_RUNTIME_DIR when it is the user's own 0700 folder; otherwise a folder of
// the program's own in the user's cache folder, never a shared one.
QString runtimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(folder) && isOwnPrivateFolder(folder))
        return folder;
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QLatin1String("/.cache");
    const QString own = cache + QLatin1String("/sorvant-traylet");
    // A folder that cannot be made is said by the lock that cannot be taken in it.
    (void)makePrivateFolder(own);
    return own;
}

QString instanceBase(const QString &programPath)
{
    const QByteArray digest = QCryptographicHash::hash(programPath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return runtimeFolder() + QLatin1String("/sorvant-traylet-") + QString::fromLatin1(digest.left(16));
}

} // namespace

QString instanceServerName(const QString &programPath)
{
    return instanceBase(programPath) + QLatin1String(".sock");
}

QString instanceLockPath(const QString &programPath)
{
    return instanceBase(programPath) + QLatin1String(".lock");
}

bool processRunsProgram(qint64 pid, const QString &programPath)
{
    if (pid <= 0)
        return false;
    // As /proc/<pid>/exe names it: " (deleted)" once a package upgrade replaced the file.
    QString running = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (running.isEmpty())
        return false;
    const QLatin1String deleted(" (deleted)");
    if (running.endsWith(deleted))
        running.chop(deleted.size());
    return running == programPath || running == QFileInfo(programPath).canonicalFilePath();
}

} // namespace platform
