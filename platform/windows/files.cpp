#include "platform/files.h"

#include "platform/windows/userfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace platform
