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

// A junction or a symbolic link: a folder of the user's never is one.
bool isReparsePoint(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

// Windows keeps what lies inside the user's profile the user's alone by the
// access list the profile hands down. Elsewhere a folder or file is not made
// private here: false, and nothing is created.
bool makePrivateFolder(const QString &path)
{
    if (!windows::insideProfile(path) || isReparsePoint(path))
        return false;
    return QDir().mkpath(path);
}

bool preparePrivateFile(const QString &path)
{
    if (!makePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append);
}

bool isOwnPrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !isReparsePoint(path) && windows::insideProfile(path) && info.isWritable();
}

bool makePrivateFile(const QString &path)
{
    return QFileInfo(path).isFile() && windows::insideProfile(path);
}

// %LOCALAPPDATA%: what the program keeps for itself on this machine.
QString stateHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// A link, a junction or anything but a plain file is refused, never followed.
FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray *content)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return FileRead::Missing;
    if (info.isSymLink() || isReparsePoint(path) || !info.isFile())
        return FileRead::NotRegular;
    if (info.size() > maxBytes)
        return FileRead::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileRead::Failed;
    const QByteArray read = file.read(maxBytes + 1);
    if (read.size() > maxBytes)
        return FileRead::TooLarge;
    if (file.error() != QFileDevice::NoError)
        return FileRead::Failed;
    if (content)
        *content = read;
    return FileRead::Read;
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
bool replaceFile(const QString &path, const QByteArray &content, unsigned)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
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
