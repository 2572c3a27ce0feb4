#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The program's own folder under each of the user's base folders (data, state):
// the organisation, then the application.
constexpr char ProgramFolder[] = "Sorvant/Traylet";

// Creates the folder (and its parents) if needed and makes it the user's alone (0700).
Result<> makePrivateFolder(const QString &path);

// Creates the file (empty) and its folder if needed, the user's alone from the
// start (0600 and 0700), so that a writer that keeps the mode keeps these.
Result<> preparePrivateFile(const QString &path);

// Whether the path is a folder (not a symlink) that this user owns and alone
// may enter (no group or other bits), and can write.
bool isOwnPrivateFolder(const QString &path);

// Makes an existing file the user's alone (0600).
Result<> makePrivateFile(const QString &path);

// $XDG_STATE_HOME, or ~/.local/state when it is unset or not absolute.
QString stateHome();

// Where QSettings keeps the application's native store for the user (a file
// on Linux, a registry key on Windows), found without building a QSettings:
// one reads its files as it is made, and a FIFO there would never let it return.
QString userStorePath();

// Reads a regular file whole when it holds at most maxBytes: its content, or
// no value when nothing is under the name. A name that is not a regular file
// is refused at once, saying so: a symbolic link is never followed, and a FIFO
// or a device is never opened in blocking mode nor read (opened with
// O_NONBLOCK and looked at with fstat before any read). The failure's text
// says why the file was left alone, fit for the player or stderr.
Result<std::optional<QByteArray>> readRegularFile(const QString &path, qint64 maxBytes);

// At most the last maxBytes of a regular file (never through a link, never
// blocking on a FIFO). Whatever cannot be read reads as nothing: the callers
// only show what there is.
QByteArray readTail(const QString &path, qint64 maxBytes);

// Windows: whether a reparse point with this tag leads to another place (a
// symbolic link, a junction, a mount point: a name surrogate). Any other
// reparse point, such as a cloud file of OneDrive's, is the file itself.
bool reparseTagLeadsElsewhere(quint32 tag);

// Windows: whether the store's path (userStorePath()) names a registry key,
// not a file. Never on Linux.
bool isRegistryStore(const QString &path);

// The texts QSettings decodes from every value of the store's registry key
// and its subkeys: a string, each string of a multi-string, the UTF-16 text
// of binary data (numbers have none). No value when the key is absent. Read
// within bounds, as a file store is: fails, saying why, when the values
// together hold more than maxBytes, one value more than maxValueBytes, or
// the keys nest more than maxDepth deep. Linux: fails, there is no key.
Result<std::optional<QStringList>> readRegistryStore(const QString &path, qint64 maxBytes, qint64 maxValueBytes,
                                                     int maxDepth);

// Moves the store's registry key aside to the sibling key named by the last
// part of aside (its copy, then the key deleted). Linux: fails.
Result<> moveRegistryStore(const QString &path, const QString &aside);

// Whether lstat finds nothing under the name, or a regular file (no link,
// FIFO, device or folder) of at most maxBytes; asks nothing of the file itself.
bool isRegularOrAbsent(const QString &path, qint64 maxBytes = -1);

// Writes content to path through a new file in the same folder renamed over
// the name: a symbolic link, FIFO or other file there is replaced, never
// followed or opened. The file gets mode (before the rename). The failure
// names the file and the system's reason.
Result<> replaceFile(const QString &path, const QByteArray &content, unsigned mode = 0644);

// A copy of content that no folder names: whatever ends the program (a
// signal, a crash) leaves nothing behind, and a secret it may hold goes with
// it. Linux: an O_TMPFILE file read through /proc/self/fd. Windows: a hidden
// file in folder, removed when the copy goes.
class UnnamedCopy {
public:
    UnnamedCopy(const QString &folder, const QByteArray &content);
    ~UnnamedCopy();
    UnnamedCopy(const UnnamedCopy &) = delete;
    UnnamedCopy &operator=(const UnnamedCopy &) = delete;

    bool isValid() const;
    QString path() const;

private:
    int fd = -1;
    QString name;
};

} // namespace platform

#endif
