#include "game/bindsfile.h"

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

Result<> writeBindsFile(const QString &folder)
{
    const QString path = QDir::toNativeSeparators(folder + QLatin1String("/Sorvant.cfg"));
    const QString why = notPlainIfThere(path);
    if (!why.isEmpty())
        return Failure(why);
    // Written beside and moved over: a move replaces a name, never follows it.
    return platform::replaceFile(path, QByteArray(BindsFileContent));
}

} // namespace

Result<> writeBindsFiles(const QString &configFile)
{
    const Result<QString> entered = enterConfigFolder(configFile);
    if (!entered)
        return Failure(entered.problem());
    const QString folder = entered.value();
    const QFileInfo config(configFile);

    const QString path = QDir::toNativeSeparators(config.absoluteFilePath());
    QString why = notPlainIfThere(path);
    if (!why.isEmpty())
        return Failure(why);
    if (config.exists() && config.size() > MaxConfigBytes)
        return Failure(QStringLiteral("%1 is larger than 1 MiB").arg(path));
    const Result<> binds = writeBindsFile(folder);
    if (!binds)
        return binds;

    // Opened as it lies, never through a link: checked again on the handle.
    const HANDLE file = CreateFileW(native(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Failure(QStringLiteral("%1 cannot be written: %2").arg(path, systemError()));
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
        return Failure(QStringLiteral("%1 cannot be written: %2").arg(path, systemError(code)));
    return {};
}
