#include "game/bindsfile.h"

#include "platform/files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The configuration file's own line ends: a line feed.
const char ExecAddition[] = "\n//Execute sorvant binds, please do not remove\nexec Sorvant.cfg\n";

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A game folder may be writable by others: whatever lies there must be a
// plain file of ours before anything is written to it.
QString notOurs(const struct stat &status, const QString &name)
{
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(name);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(name);
    if (status.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(name);
    return {};
}

Result<> writeBindsFile(const QString &folder)
{
    const QString path = folder + QLatin1String("/Sorvant.cfg");
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0) {
        const QString why = notOurs(status, path);
        if (!why.isEmpty())
            return Failure(why);
    }
    // Written beside and renamed over: a rename replaces a name, never follows it.
    return platform::replaceFile(path, QByteArray(BindsFileContent), 0644);
}

} // namespace

// No file virtualisation here: the game reads the configuration file itself.
Result<QString> writeBindsFiles(const QString &configFile, const QString &)
{
    // Made absolute before the folder becomes current.
    const QString path = QFileInfo(configFile).absoluteFilePath();
    const Result<QString> entered = enterConfigFolder(configFile);
    if (!entered)
        return Failure(entered.problem());
    const QString folder = entered.value();

    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(name.constData(), &status) == 0) {
        const QString why = notOurs(status, path);
        if (!why.isEmpty())
            return Failure(why);
        // Read whole on the GUI thread: a file this big is not a console script of ours.
        if (status.st_size > MaxConfigBytes)
            return Failure(QStringLiteral("%1 is larger than 1 MiB").arg(path));
    }
    const Result<> binds = writeBindsFile(folder);
    if (!binds)
        return Failure(binds.problem());

    // O_NONBLOCK: what replaced the file since the lstat (a FIFO, a device)
    // is turned away by the fstat below, never waited on.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return Failure(QStringLiteral("%1 cannot be written: %2").arg(path, systemError()));
    QByteArray content;
    bool ok = ::fstat(fd, &status) == 0 && notOurs(status, path).isEmpty() && status.st_size <= MaxConfigBytes;
    if (ok) {
        content.resize(int(status.st_size));
        ok = ::read(fd, content.data(), size_t(content.size())) == content.size();
    }
    if (ok && !runsBindsFile(content)) {
        // Appended at the end: what the file held before stays byte for byte.
        const qint64 length = qint64(qstrlen(ExecAddition));
        ok = ::lseek(fd, 0, SEEK_END) >= 0 && ::write(fd, ExecAddition, size_t(length)) == length;
    }
    const QString why = systemError();
    ::close(fd);
    if (!ok)
        return Failure(QStringLiteral("%1 cannot be written: %2").arg(path, why));
    return path;
}
