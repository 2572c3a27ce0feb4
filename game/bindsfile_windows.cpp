#include "game/bindsfile.h"

#include "game/virtualstore.h"
#include "platform/files.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

// The configuration file is a text file of Windows': its line ends are CR LF.
const char ExecAddition[] = "\r\n//Execute sorvant binds, please do not remove\r\nexec Sorvant.cfg\r\n";

namespace {

QString systemError(DWORD code = GetLastError())
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return message;
}

LPCWSTR native(const QString &path)
{
    return reinterpret_cast<LPCWSTR>(path.utf16());
}

// A game folder may be writable by others: a junction or symbolic link under
// the file's name could send the write anywhere. A cloud file (a game on a
// OneDrive folder) is a reparse point too, but it is the file.
QString notPlain(DWORD attributes, DWORD tag, const QString &name)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && platform::reparseTagLeadsElsewhere(tag))
        return QStringLiteral("%1 is a symbolic link").arg(name);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return QStringLiteral("%1 is not a regular file").arg(name);
    return {};
}

QString notPlainIfThere(const QString &path)
{
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW(native(path), &found);
    if (search == INVALID_HANDLE_VALUE)
        return {};
    FindClose(search);
    return notPlain(found.dwFileAttributes, found.dwReserved0, path);
}

// Only an administrator writes under Program Files and Windows: a player
// told "access denied" there also learns what to do instead.
Failure refused(const QString &problem, const QString &path, DWORD code)
{
    if (code != ERROR_ACCESS_DENIED || !liesUnderAny(path, protectedFolders()))
        return Failure(problem);
    return Failure(problem + (problem.endsWith(QLatin1Char('.')) ? QLatin1String(" ") : QLatin1String(". "))
                   + refusedWriteAdvice());
}

// QSaveFile keeps no system error: the folder says whether this user may add a file to it.
DWORD addFileRefusal(const QString &folder)
{
    const HANDLE handle =
        CreateFileW(native(folder), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(handle);
    return ERROR_SUCCESS;
}

Result<> writeBindsFile(const QString &folder)
{
    const QString path = QDir::toNativeSeparators(folder + QLatin1String("/Sorvant.cfg"));
    const QString why = notPlainIfThere(path);
    if (!why.isEmpty())
        return Failure(why);
    // Written beside and moved over: a move replaces a name, never follows it.
    const Result<> written = platform::replaceFile(path, QByteArray(BindsFileContent));
    if (!written)
        return refused(written.problem(), path, addFileRefusal(folder));
    return written;
}

// As the game's own first write would: the twin's folders, and the
// configuration's bytes copied once. A twin already there is the game's.
Result<> makeTwin(const QString &real, const QString &twin)
{
    const QString folder = QFileInfo(twin).absolutePath();
    if (!QDir().mkpath(folder))
        return Failure(QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder)));
    QString why = notPlainIfThere(twin);
    if (!why.isEmpty())
        return Failure(why);
    if (QFileInfo::exists(twin))
        return {};
    why = notPlainIfThere(real);
    if (!why.isEmpty())
        return Failure(why);
    if (QFileInfo(real).size() > MaxConfigBytes)
        return Failure(QStringLiteral("%1 is larger than 1 MiB").arg(real));
    const Result<std::optional<QByteArray>> bytes = platform::readRegularFile(real, MaxConfigBytes);
    if (!bytes)
        return Failure(bytes.problem());
    // No configuration yet: the exec line alone makes the twin.
    if (!bytes.value())
        return {};
    // Whole or not at all: a cut copy would be the configuration the game reads.
    return platform::replaceFile(twin, *bytes.value());
}

// The configuration file at path and Sorvant.cfg beside it.
Result<> writeInto(const QString &path)
{
    QString why = notPlainIfThere(path);
    if (!why.isEmpty())
        return Failure(why);
    const QFileInfo config(path);
    if (config.exists() && config.size() > MaxConfigBytes)
        return Failure(QStringLiteral("%1 is larger than 1 MiB").arg(path));
    const Result<> binds = writeBindsFile(config.absolutePath());
    if (!binds)
        return binds;

    // Opened as it lies, never through a link: checked again on the handle.
    const HANDLE file = CreateFileW(native(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return refused(QStringLiteral("%1 cannot be written: %2").arg(path, systemError(code)), path, code);
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    bool ok = GetFileInformationByHandle(file, &information) != 0
        && GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) != 0;
    if (ok) {
        why = notPlain(information.dwFileAttributes, tag.ReparseTag, path);
        if (why.isEmpty() && (information.nFileSizeHigh != 0 || information.nFileSizeLow > DWORD(MaxConfigBytes)))
            why = QStringLiteral("%1 is larger than 1 MiB").arg(path);
        ok = why.isEmpty();
    }
    DWORD code = ERROR_SUCCESS;
    QByteArray content;
    if (ok) {
        content.resize(int(information.nFileSizeLow));
        DWORD read = 0;
        ok = content.isEmpty()
            || (ReadFile(file, content.data(), DWORD(content.size()), &read, nullptr) != 0
                && read == DWORD(content.size()));
    }
    if (ok && !runsBindsFile(content)) {
        // Appended at the end: what the file held before stays byte for byte.
        const DWORD length = DWORD(qstrlen(ExecAddition));
        DWORD written = 0;
        ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER
            && WriteFile(file, ExecAddition, length, &written, nullptr) != 0 && written == length;
    }
    if (!ok)
        code = GetLastError();
    CloseHandle(file);
    if (!why.isEmpty())
        return Failure(why);
    if (!ok)
        return refused(QStringLiteral("%1 cannot be written: %2").arg(path, systemError(code)), path, code);
    return {};
}

} // namespace

Result<QString> writeBindsFiles(const QString &configFile, const QString &gameProgram)
{
    // Made absolute before the folder becomes current.
    const QString path = QDir::toNativeSeparators(QFileInfo(configFile).absoluteFilePath());
    const QString target = fileGameReads(configFile, gameProgram);
    const Result<QString> entered = enterConfigFolder(configFile);
    if (!entered)
        return Failure(entered.problem());

    if (target != path) {
        const Result<> twin = makeTwin(path, target);
        if (!twin)
            return Failure(twin.problem());
    }
    const Result<> written = writeInto(target);
    if (!written)
        return Failure(written.problem());
    return target;
}
