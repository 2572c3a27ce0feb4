/*
 * Creates, reads and replaces files and folders through direct system calls, so that modes,
 * symbolic links and special files are dealt with at the open itself. Failures of those calls
 * mostly go through systemFailure, which reads errno and so has to run before another call can
 * change it. Reading takes two layers: readBounded sorts out what lies at the name, and
 * readRegularFile turns that into a Result. Only UnnamedCopy keeps state, a descriptor held from
 * its constructor to its destructor. The registry functions have nothing to work on here and
 * answer so.
 */
#include "platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// "<what> <path>: <the system's reason>", from errno as the failing call left it.
Failure systemFailure(const QString &what, const QString &path)
{
    return Failure(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

Result<> makePrivateFolder(const QString &path)
{
    // Made 0700 by mkdir itself: never readable by others, not even for a moment.
    const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    // mkdir makes one level only. If a parent is missing, mkpath makes the parents with ordinary
    // modes and mkdir is tried again, so just the last folder is private. EEXIST counts as success
    // both times, as another process may have made the folder in between.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return Failure(QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath()));
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return systemFailure(QStringLiteral("cannot create the folder"), path);
    }
    // A folder that existed before keeps its old mode through mkdir, so it is narrowed here. This
    // fails on a folder owned by another user, and the caller then gets a failure.
    if (::chmod(name.constData(), 0700) != 0)
        return systemFailure(QStringLiteral("cannot make private the folder"), path);
    return {};
}

Result<> preparePrivateFile(const QString &path)
{
    if (const Result<> folder = makePrivateFolder(QFileInfo(path).absolutePath()); !folder)
        return folder;
    // Created 0600 before any writer gets to it: a QSaveFile keeps the mode of the file it replaces.
    const QByteArray name = QFile::encodeName(path);
    // Without O_TRUNC an existing file keeps its content, and O_NOFOLLOW makes the open fail when
    // the name is a symbolic link.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return systemFailure(QStringLiteral("cannot create"), path);
    // The mode given to open counts only for a file it creates; one that was already there is
    // narrowed here.
    const bool made = ::fchmod(fd, 0600) == 0;
    // Built before close, which may overwrite errno; when fchmod succeeded it is simply not used.
    const Failure why = systemFailure(QStringLiteral("cannot make private"), path);
    ::close(fd);
    if (!made)
        return why;
    return {};
}

bool isOwnPrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    // lstat looks at the name itself, so a link to a folder is refused even if its target would
    // pass.
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    // No bit may be set for group or others: 0750 & 077 leaves 050 and is refused, 0700 & 077
    // leaves 0.
    return status.st_uid == ::geteuid() && (status.st_mode & 077) == 0 && ::access(name.constData(), W_OK | X_OK) == 0;
}

Result<> makePrivateFile(const QString &path)
{
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
        return systemFailure(QStringLiteral("cannot make private"), path);
    return {};
}

namespace {

enum class FileRead { Read, Missing, NotRegular, TooLarge, Failed };

// Fills content only when the outcome is Read; with the others the caller's array stays as it was.
FileRead readBounded(const QString &path, qint64 maxBytes, QByteArray *content)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO or a device opens without waiting for a writer, and
    // is turned away by the fstat below before anything is read from it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return FileRead::Missing;
        // ELOOP: the name is a symbolic link.
        return errno == ELOOP ? FileRead::NotRegular : FileRead::Failed;
    }
    struct stat status = {};
    FileRead result = FileRead::Read;
    if (::fstat(fd, &status) != 0)
        result = FileRead::Failed;
    else if (!S_ISREG(status.st_mode))
        result = FileRead::NotRegular;
    else if (status.st_size > maxBytes)
        result = FileRead::TooLarge;
    if (result != FileRead::Read) {
        ::close(fd);
        return result;
    }
    // One byte past the bound tells a file that grew since the fstat.
    QByteArray bytes(int(status.st_size) + 1, Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        // A full buffer means the file may go on. With 100 bytes reported, the buffer is 101: a
        // read of 100 and then one of 0 end the loop without growing it. If the file grew, the
        // buffer goes to 4096, then doubles, but never past maxBytes + 1, and filling that proves
        // the file too large.
        if (got == bytes.size()) {
            if (got > maxBytes)
                break;
            bytes.resize(int(qMin<qint64>(maxBytes + 1, qMax<qint64>(got * 2, 4096))));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = FileRead::Failed;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (result == FileRead::Read && got > maxBytes)
        result = FileRead::TooLarge;
    if (result == FileRead::Read) {
        bytes.truncate(int(got));
        *content = bytes;
    }
    return result;
}

} // namespace

// A missing file is a success holding no value, which callers can tell from an empty file, a
// success holding an empty array.
Result<std::optional<QByteArray>> readRegularFile(const QString &path, qint64 maxBytes)
{
    QByteArray content;
    switch (readBounded(path, maxBytes, &content)) {
    case FileRead::Read:
        return std::optional<QByteArray>(content);
    case FileRead::Missing:
        return std::optional<QByteArray>();
    case FileRead::NotRegular:
        return Failure(QStringLiteral("%1 is not a regular file (a link, FIFO, device or folder)").arg(path));
    case FileRead::TooLarge:
        return Failure(QStringLiteral("%1 is larger than %2 KiB").arg(path).arg(maxBytes / 1024));
    case FileRead::Failed:
        break;
    }
    return Failure(QStringLiteral("%1 cannot be read").arg(path));
}

bool isRegistryStore(const QString &)
{
    return false;
}

Result<std::optional<QStringList>> readRegistryStore(const QString &, qint64, qint64, int)
{
    return Failure(QStringLiteral("this system has no registry"));
}

Result<> moveRegistryStore(const QString &, const QString &)
{
    return Failure(QStringLiteral("this system has no registry"));
}

QByteArray readTail(const QString &path, qint64 maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    struct stat status = {};
    QByteArray tail;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // A file of 10000 bytes with a bound of 4096 is read from offset 5904; one of 100 bytes
        // from 0. The tail may therefore begin in the middle of a line.
        const qint64 from = qMax<qint64>(0, status.st_size - maxBytes);
        tail.resize(int(qMin<qint64>(maxBytes, status.st_size)));
        const ssize_t got = ::pread(fd, tail.data(), size_t(tail.size()), off_t(from));
        // A failed read gives an empty array, the same as an empty file.
        tail.resize(got > 0 ? int(got) : 0);
    }
    ::close(fd);
    return tail;
}

// A relative XDG_CONFIG_HOME is taken as lying under the home folder. The organization and
// application names must be set before this is called, as they form the path.
QString userStorePath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QLatin1String("/.config");
    else if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QLatin1Char('/') + config;
    return QDir::cleanPath(config + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/')
                           + QCoreApplication::applicationName() + QLatin1String(".conf"));
}

// A negative maxBytes means no size limit. A symbolic link gives false, and so does any lstat
// error but ENOENT.
bool isRegularOrAbsent(const QString &path, qint64 maxBytes)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT;
    return S_ISREG(status.st_mode) && (maxBytes < 0 || status.st_size <= maxBytes);
}

Result<> replaceFile(const QString &path, const QByteArray &content, unsigned mode)
{
    const QFileInfo info(path);
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // mkostemp writes the name it chose over the X's in this array, which rename and unlink use
    // later.
    QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1String(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return systemFailure(QStringLiteral("cannot write into the folder"), info.absolutePath());
    qint64 written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so one is supplied for the message.
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            break;
        written += n;
    }
    // The data is flushed before the rename, so that after a crash the name does not lead to
    // content that was never written. fchmod sets the mode exactly, whatever the umask.
    bool ok = written == content.size() && ::fchmod(fd, mode_t(mode)) == 0 && ::fdatasync(fd) == 0;
    Failure why = systemFailure(QStringLiteral("cannot write"), path);
    // close can report a late write error; it counts only if no earlier step failed, so the first
    // reason is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = systemFailure(QStringLiteral("cannot write"), path);
    }
    // A rename replaces the name itself: a link there is not followed.
    if (ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        why = systemFailure(QStringLiteral("cannot replace"), path);
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return why;
    }
    return {};
}

// Unlike userStorePath, a relative value is ignored here, and the default is used as for an unset
// one.
QString stateHome()
{
    const QString set = qEnvironmentVariable("XDG_STATE_HOME");
    if (QDir::isAbsolutePath(set))
        return set;
    return QDir::homePath() + QLatin1String("/.local/state");
}

UnnamedCopy::UnnamedCopy(const QString &folder, const QByteArray &content)
{
    const QByteArray place = QFile::encodeName(folder);
    fd = ::open(place.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without O_TMPFILE: a name that is gone before anything is written.
        QByteArray name = place + "/.probe-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0 && ::unlink(name.constData()) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    qint64 written = 0;
    while (fd >= 0 && written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // An incomplete copy is dropped whole: fd becomes -1, which ends the loop and makes
        // isValid false.
        if (n <= 0) {
            ::close(fd);
            fd = -1;
        } else {
            written += n;
        }
    }
}

UnnamedCopy::~UnnamedCopy()
{
    if (fd >= 0)
        ::close(fd);
}

bool UnnamedCopy::isValid() const
{
    return fd >= 0 && QFileInfo(path()).isReadable();
}

// Read through /proc/self/fd: the copy has no name anywhere else.
QString UnnamedCopy::path() const
{
    // Good only while this object lives and within this process, since "self" names whichever
    // process opens the path. On Linux opening it starts at offset 0, though fd itself stands at
    // the end after the writing.
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

} // namespace platform
