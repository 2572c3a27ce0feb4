#include "platform/files.h"

#include "platform/windows/userfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <windows.h>

namespace platform {

namespace {

// A junction, a symbolic link or a mount point: a folder of the user's never
// is one. A cloud file's reparse point is the file, kept where it lies.
bool isReparsePoint(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(native.utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW(reinterpret_cast<LPCWSTR>(native.utf16()), &found);
    // A tag that cannot be read counts as a link: never followed on a guess.
    if (search == INVALID_HANDLE_VALUE)
        return true;
    FindClose(search);
    return reparseTagLeadsElsewhere(found.dwReserved0);
}

} // namespace

// Windows keeps what lies inside the user's profile the user's alone by the
// access list the profile hands down. Elsewhere a folder or file is not made
// private here: a failure, and nothing is created.
Result<> makePrivateFolder(const QString &path)
{
    if (!windows::insideProfile(path))
        return Failure(QStringLiteral("%1 lies outside the user's profile").arg(QDir::toNativeSeparators(path)));
    if (isReparsePoint(path))
        return Failure(QStringLiteral("%1 is a link or a junction").arg(QDir::toNativeSeparators(path)));
    if (!QDir().mkpath(path))
        return Failure(QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(path)));
    return {};
}

Result<> preparePrivateFile(const QString &path)
{
    if (const Result<> folder = makePrivateFolder(QFileInfo(path).absolutePath()); !folder)
        return folder;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return Failure(QStringLiteral("cannot create %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return {};
}

bool isOwnPrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !isReparsePoint(path) && windows::insideProfile(path) && info.isWritable();
}

Result<> makePrivateFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return Failure(QStringLiteral("%1 is not a file").arg(QDir::toNativeSeparators(path)));
    if (!windows::insideProfile(path))
        return Failure(QStringLiteral("%1 lies outside the user's profile").arg(QDir::toNativeSeparators(path)));
    return {};
}

bool reparseTagLeadsElsewhere(quint32 tag)
{
    return IsReparseTagNameSurrogate(tag);
}

// %LOCALAPPDATA%: what the program keeps for itself on this machine.
QString stateHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// A link, a junction or anything but a plain file is refused, never followed.
Result<std::optional<QByteArray>> readRegularFile(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::optional<QByteArray>();
    if (info.isSymLink() || isReparsePoint(path) || !info.isFile())
        return Failure(QStringLiteral("%1 is not a regular file (a link, FIFO, device or folder)").arg(path));
    const Failure tooLarge(QStringLiteral("%1 is larger than %2 KiB").arg(path).arg(maxBytes / 1024));
    if (info.size() > maxBytes)
        return tooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure(QStringLiteral("%1 cannot be read").arg(path));
    const QByteArray read = file.read(maxBytes + 1);
    if (read.size() > maxBytes)
        return tooLarge;
    if (file.error() != QFileDevice::NoError)
        return Failure(QStringLiteral("%1 cannot be read").arg(path));
    return std::optional<QByteArray>(read);
}

QByteArray readTail(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (info.isSymLink() || isReparsePoint(path) || !info.isFile())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qMax<qint64>(0, file.size() - maxBytes)))
        return QByteArray();
    return file.read(maxBytes);
}

// The registry: nothing there can block a QSettings being made.
QString userStorePath()
{
    return QSettings().fileName();
}

bool isRegularOrAbsent(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    return !info.isSymLink() && !isReparsePoint(path) && info.isFile() && (maxBytes < 0 || info.size() <= maxBytes);
}

// QSaveFile renames its temporary over the name: what lay there is replaced.
Result<> replaceFile(const QString &path, const QByteArray &content, unsigned)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit())
        return {};
    return Failure(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

UnnamedCopy::UnnamedCopy(const QString &folder, const QByteArray &content)
{
    QSaveFile file(QDir(folder).filePath(QStringLiteral(".probe-%1").arg(GetCurrentProcessId())));
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit())
        name = file.fileName();
}

UnnamedCopy::~UnnamedCopy()
{
    if (!name.isEmpty())
        QFile::remove(name);
}

bool UnnamedCopy::isValid() const
{
    return !name.isEmpty();
}

QString UnnamedCopy::path() const
{
    return name;
}

} // namespace platform
