#include "platform/files.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace platform {

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

bool makePrivateFile(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}

QString stateHome()
{
    const QString set = qEnvironmentVariable("XDG_STATE_HOME");
    if (QDir::isAbsolutePath(set))
        return set;
    return QDir::homePath() + QLatin1String("/.local/state");
}

} // namespace platform
