#include "platform/instance.h"

#include "platform/files.h"

#include <QCryptographicHash>
#include <QDir>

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
    makePrivateFolder(own);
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

} // namespace platform
