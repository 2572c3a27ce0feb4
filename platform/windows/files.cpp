/*
 * Checks, creates, reads and replaces files and folders for the program on Windows, and reads or
 * moves its settings in the registry. Privacy rests on place: a path must lie inside the user's
 * profile, and the link test built on isReparsePoint keeps a path from leading elsewhere. Settings
 * take another road: userStorePath names the store, isRegistryStore tells whether such a path is a
 * key of the user's, and the functions that read or move it then work on the registry itself.
 * Reads are bounded by limits the caller gives.
 */
#include "platform/files.h"

#include "platform/windows/userfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace {

// A junction, a symbolic link or a mount point: a folder of the user's never
// is one. A cloud file's reparse point is the file, kept where it lies.
bool isReparsePoint(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(native.utf16()));
    // A path that does not exist has no attributes and counts as no link, so makePrivateFolder can
    // go on to create it.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    WIN32_FIND_DATAW found = {};
    // The attributes tell only that there is a reparse point. The search describes the entry
    // itself without following it, and dwReserved0 holds the tag whenever that attribute is set.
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
    // mkpath comes last because it creates the missing parents as well: after a refusal nothing
    // may be left behind. It also succeeds when the folder is already there.
    if (!QDir().mkpath(path))
        return Failure(QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(path)));
    return {};
}

Result<> preparePrivateFile(const QString &path)
{
    if (const Result<> folder = makePrivateFolder(QFileInfo(path).absolutePath()); !folder)
        return folder;
    QFile file(path);
    // Append keeps what the file already holds, where WriteOnly alone would empty it. A missing
    // file is created empty.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return Failure(QStringLiteral("cannot create %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return {};
}

bool isOwnPrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    // Only looks and creates nothing, unlike makePrivateFolder. isDir() is also true for a link to
    // a folder, so the link test is needed beside it.
    return info.isDir() && !isReparsePoint(path) && windows::insideProfile(path) && info.isWritable();
}

// Changes nothing on disk: a file inside the profile has its access list from there, so being an
// existing file in that place is all that is asked.
Result<> makePrivateFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return Failure(QStringLiteral("%1 is not a file").arg(QDir::toNativeSeparators(path)));
    if (!windows::insideProfile(path))
        return Failure(QStringLiteral("%1 lies outside the user's profile").arg(QDir::toNativeSeparators(path)));
    return {};
}

// The name surrogate bit, 0x20000000, marks tags that stand for another path. A junction's
// 0xA0000003 has it and gives true; a cloud file's 0x9000001A lacks it and gives false.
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
    // An absent file is no failure: the result is ok and holds an empty optional. exists() follows
    // links and is false for one whose target is gone, so isSymLink() is asked too and such a link
    // is refused below.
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
    // One byte more than allowed is asked for, since the file may have grown after its size was
    // checked. With a limit of 1024, getting 1025 bytes proves it too large.
    const QByteArray read = file.read(maxBytes + 1);
    if (read.size() > maxBytes)
        return tooLarge;
    // A failed read gives back short or empty data, just like a short file; only error() tells
    // them apart.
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
    // A file shorter than maxBytes is read from its start: 100 bytes with a limit of 4096 would
    // give -3996, raised to 0. With 10000 bytes the read starts at 5904. Failures give an empty
    // array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qMax<qint64>(0, file.size() - maxBytes)))
        return QByteArray();
    return file.read(maxBytes);
}

// The registry: nothing there can block a QSettings being made.
QString userStorePath()
{
    // The path is built from the organisation and application names set on QCoreApplication, so
    // they must be set before this is called.
    return QSettings().fileName();
}

namespace {

const QString CurrentUser = QStringLiteral("HKEY_CURRENT_USER\\");

// A QSettings registry path as the registry names it: "HKEY_CURRENT_USER\...".
QString registryName(const QString &path)
{
    // "/HKEY_CURRENT_USER/Software/X" becomes "HKEY_CURRENT_USER\Software\X": separators are
    // turned first, so that the loop finds leading ones of either kind.
    QString key = QDir::toNativeSeparators(path);
    while (key.startsWith(QLatin1Char('\\')))
        key.remove(0, 1);
    return key;
}

// The key under HKEY_CURRENT_USER that a QSettings path names.
std::wstring userKey(const QString &path)
{
    // Cuts the prefix off by its length without comparing it, so path must be one that
    // isRegistryStore accepts.
    return registryName(path).mid(CurrentUser.size()).toStdWString();
}

// A value's data as QSettings decodes texts from it.
QStringList valueTexts(DWORD type, const QByteArray &data)
{
    const auto *chars = reinterpret_cast<const wchar_t *>(data.constData());
    // The size is in bytes and a wchar_t takes two here: 5 bytes give 2 characters, and the odd
    // byte is left out.
    const int length = int(data.size() / int(sizeof(wchar_t)));
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // The registry may store a text with or without its closing null; both must give the same
        // string.
        QString text = QString::fromWCharArray(chars, length);
        while (text.endsWith(QChar(0)))
            text.chop(1);
        return {text};
    }
    case REG_MULTI_SZ: {
        // "a", null, "b", null, null splits into "a", "b" and two empty texts; the empty ones at
        // the end are only terminators and go.
        QStringList texts = QString::fromWCharArray(chars, length).split(QChar(0));
        while (!texts.isEmpty() && texts.last().isEmpty())
            texts.removeLast();
        return texts;
    }
    case REG_BINARY:
        return {QString::fromWCharArray(chars, length)};
    default:
        return {};
    }
}

} // namespace

bool isRegistryStore(const QString &path)
{
    return registryName(path).startsWith(CurrentUser, Qt::CaseInsensitive);
}

// Gathers the texts of the values in the key and the keys below it, without their names. A missing
// key gives an empty optional, a key without texts an empty list. Going past a limit fails the
// whole read, so no partial list comes back.
Result<std::optional<QStringList>> readRegistryStore(const QString &path, qint64 maxBytes, qint64 maxValueBytes,
                                                     int maxDepth)
{
    HKEY top = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, userKey(path).c_str(), 0, KEY_READ, &top);
    if (opened == ERROR_FILE_NOT_FOUND)
        return std::optional<QStringList>();
    if (opened != ERROR_SUCCESS)
        return Failure(QStringLiteral("the settings key cannot be read (error %1)").arg(opened));
    // Walked without recursion; every key opened here is closed on every way out.
    struct Open {
        HKEY key;
        int depth;
    };
    std::vector<Open> pending {{top, 0}};
    const auto closeAll = [&pending] {
        for (const Open &open : pending)
            RegCloseKey(open.key);
        pending.clear();
    };
    QStringList texts;
    qint64 total = 0;
    while (!pending.empty()) {
        const Open current = pending.back();
        // Once popped, the key is no longer in pending and closeAll does not reach it. Each way
        // out from here on must close current.key itself, exactly once.
        pending.pop_back();
        DWORD subkeys = 0, values = 0, longestName = 0, longestData = 0;
        if (RegQueryInfoKeyW(current.key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, &longestName,
                             &longestData, nullptr, nullptr)
            != ERROR_SUCCESS) {
            RegCloseKey(current.key);
            closeAll();
            return Failure(QStringLiteral("the settings key cannot be read"));
        }
        // Told before anything is read: no value of the program's is this large.
        if (qint64(longestData) > maxValueBytes) {
            RegCloseKey(current.key);
            closeAll();
            return Failure(QStringLiteral("a settings value holds more than %1 KiB").arg(maxValueBytes / 1024));
        }
        // The longest name is reported in characters without its closing null, which RegEnumValueW
        // writes too.
        std::wstring name(longestName + 1, L'\0');
        QByteArray data(int(longestData) + int(sizeof(wchar_t)), Qt::Uninitialized);
        for (DWORD index = 0; index < values; ++index) {
            // Both lengths go in as the room available and come back as what was used, so they are
            // set again for each value.
            DWORD nameLength = DWORD(name.size());
            DWORD type = REG_NONE;
            DWORD size = DWORD(data.size());
            if (RegEnumValueW(current.key, index, name.data(), &nameLength, nullptr, &type,
                              reinterpret_cast<BYTE *>(data.data()), &size)
                != ERROR_SUCCESS)
                continue; // changed meanwhile: QSettings reads it as it finds it
            // Values of other types count towards the total too, although they yield no text.
            total += size;
            if (qint64(size) > maxValueBytes || total > maxBytes) {
                RegCloseKey(current.key);
                closeAll();
                return Failure(QStringLiteral("the settings hold more than %1 KiB").arg(maxBytes / 1024));
            }
            texts += valueTexts(type, data.left(int(size)));
        }
        for (DWORD index = 0; index < subkeys; ++index) {
            // A key's name has at most 255 characters, which leaves room for the null.
            wchar_t subName[256];
            DWORD subLength = 256;
            HKEY sub = nullptr;
            if (RegEnumKeyExW(current.key, index, subName, &subLength, nullptr, nullptr, nullptr, nullptr)
                    != ERROR_SUCCESS
                || RegOpenKeyExW(current.key, subName, 0, KEY_READ, &sub) != ERROR_SUCCESS)
                continue;
            // Pushed before the depth is checked, so that closeAll closes this key as well. The
            // top is at depth 0: with maxDepth 2, a key at depth 3 fails the read.
            pending.push_back({sub, current.depth + 1});
            if (current.depth + 1 > maxDepth) {
                RegCloseKey(current.key);
                closeAll();
                return Failure(QStringLiteral("the settings keys nest more than %1 deep").arg(maxDepth));
            }
        }
        RegCloseKey(current.key);
    }
    return std::optional<QStringList>(texts);
}

// The move is a copy followed by a delete. Each step runs only if the one before succeeded, so the
// source stays whole until its copy is complete.
Result<> moveRegistryStore(const QString &path, const QString &aside)
{
    const std::wstring from = userKey(path);
    // Only the last part of aside is used, beside the source: "Software\A\B" and an aside ending
    // in "\B.old" give "Software\A\B.old". Without a backslash, npos + 1 wraps to 0 and the parent
    // is empty.
    const std::wstring parent = from.substr(0, from.find_last_of(L'\\') + 1);
    const std::wstring to = parent + QDir::toNativeSeparators(aside).section(QLatin1Char('\\'), -1).toStdWString();
    HKEY source = nullptr, target = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, from.c_str(), 0, KEY_READ, &source);
    if (status == ERROR_SUCCESS)
        status =
            RegCreateKeyExW(HKEY_CURRENT_USER, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr);
    if (status == ERROR_SUCCESS)
        status = RegCopyTreeW(source, nullptr, target);
    if (source)
        RegCloseKey(source);
    if (target)
        RegCloseKey(target);
    if (status == ERROR_SUCCESS)
        status = RegDeleteTreeW(HKEY_CURRENT_USER, from.c_str());
    if (status == ERROR_SUCCESS)
        status = RegDeleteKeyW(HKEY_CURRENT_USER, from.c_str());
    // Not found counts as done: either there was no source, and nothing was created, or the key
    // was already gone when it was to be deleted.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return Failure(QStringLiteral("error %1").arg(status));
    return {};
}

bool isRegularOrAbsent(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    // A negative maxBytes means no limit; a file of exactly maxBytes still passes.
    return !info.isSymLink() && !isReparsePoint(path) && info.isFile() && (maxBytes < 0 || info.size() <= maxBytes);
}

// QSaveFile renames its temporary over the name: what lay there is replaced.
Result<> replaceFile(const QString &path, const QByteArray &content, unsigned)
{
    QSaveFile file(path);
    // Without a commit, QSaveFile drops its temporary and the old file stays as it was, so a short
    // write never replaces it.
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit())
        return {};
    return Failure(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

UnnamedCopy::UnnamedCopy(const QString &folder, const QByteArray &content)
{
    // The process id keeps the copies of two running programs apart. The folder must exist
    // already.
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
