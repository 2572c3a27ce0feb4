/*
 * Finds the current user's profile folder and security identifier, and answers whether a path lies
 * in that folder or a process runs as that user. Identifiers are read from process tokens as raw
 * SID bytes, where an empty array stands for failure. Both yes-or-no questions answer no when
 * Windows does not give what they need.
 */
#include "platform/windows/userfolder.h"

#include <QDir>

#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include <memory>

namespace platform::windows {

namespace {

// The token's user as a SID buffer; empty when it cannot be read.
QByteArray tokenUser(HANDLE token)
{
    DWORD size = 0;
    // Called without a buffer, this fails but reports the size needed; a size still 0 means the
    // token cannot be read.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    QByteArray buffer(int(size), Qt::Uninitialized);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.constData());
    const DWORD length = GetLengthSid(user->User.Sid);
    // The SID pointer leads into the local buffer, so the bytes are copied out before that buffer
    // goes.
    return QByteArray(static_cast<const char *>(user->User.Sid), int(length));
}

QByteArray processUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    const QByteArray sid = tokenUser(token);
    CloseHandle(token);
    return sid;
}

const QByteArray &ownUser()
{
    // Read once for the life of the process; an empty result from a failure is kept as well.
    static const QByteArray sid = processUser(GetCurrentProcess());
    return sid;
}

} // namespace

Result<QString> profileFolder()
{
    PWSTR path = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DONT_VERIFY, nullptr, &path);
    const QString folder =
        SUCCEEDED(found) ? QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(path))) : QString();
    CoTaskMemFree(path);
    if (folder.isEmpty())
        return Failure(
            QStringLiteral("the shell names no profile folder (0x%1)").arg(quint32(found), 8, 16, QLatin1Char('0')));
    return folder;
}

bool insideProfile(const QString &path)
{
    const Result<QString> found = profileFolder();
    if (!found)
        return false;
    const QString &profile = found.value();
    // Dot segments are resolved before the comparison: C:/Users/ann/../bob becomes C:/Users/bob
    // and does not match ann's profile.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // The added slash keeps out siblings: with the profile C:/Users/ann, C:/Users/anna/x is not
    // inside. The profile folder itself does not count as inside either.
    return clean.startsWith(profile + QLatin1Char('/'), Qt::CaseInsensitive);
}

Result<QString> userSid()
{
    const QByteArray &sid = ownUser();
    if (sid.isEmpty())
        return Failure(QStringLiteral("this process's token names no user"));
    LPWSTR text = nullptr;
    QString result;
    if (ConvertSidToStringSidW(PSID(const_cast<char *>(sid.constData())), &text))
        result = QString::fromWCharArray(text);
    LocalFree(text);
    if (result.isEmpty())
        return Failure(QStringLiteral("the user's identifier cannot be written out (error %1)").arg(GetLastError()));
    return result;
}

bool processIsSameUser(unsigned long processId)
{
    if (processId == GetCurrentProcessId())
        return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return false;
    const QByteArray peer = processUser(process);
    CloseHandle(process);
    const QByteArray &own = ownUser();
    // Two empty arrays must not pass for the same user, so both are checked before EqualSid reads
    // them.
    return !own.isEmpty() && !peer.isEmpty()
        && EqualSid(PSID(const_cast<char *>(own.constData())), PSID(const_cast<char *>(peer.constData())));
}

} // namespace platform::windows
