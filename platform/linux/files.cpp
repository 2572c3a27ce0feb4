#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool makePrivateFolder(const QString &path)
{
    // Made 0700 by mkdir itself: never readable by others, not even for a moment.
    const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST))
            return false;
    }
    return ::chmod(name.constData(), 0700) == 0;
}

bool preparePrivateFile(const QString &path)
{
    if (!makePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    // Created 0600 before any writer gets to it: a QSaveFile keeps the mode of the file it replaces.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool made = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return made;
}

bool isOwnPrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    return status.st_uid == ::geteuid() && (status.st_mode & 077) == 0 && ::access(name.constData(), W_OK | X_OK) == 0;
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
