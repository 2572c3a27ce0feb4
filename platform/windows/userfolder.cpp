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
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    QByteArray buffer(int(size), Qt::Uninitialized);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.constData());
    const DWORD length = GetLengthSid(user->User.Sid);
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
    static const QByteArray sid = processUser(GetCurrentProcess());
    return sid;
}

} // namespace

QString profileFolder()
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        folder = QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(path)));
    CoTaskMemFree(path);
    return folder;
}

bool insideProfile(const QString &path)
{
    const QString profile = profileFolder();
    if (profile.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    return clean.startsWith(profile + QLatin1Char('/'), Qt::CaseInsensitive);
}

QString userSid()
{
    const QByteArray &sid = ownUser();
    if (sid.isEmpty())
        return {};
    LPWSTR text = nullptr;
    QString result;
    if (ConvertSidToStringSidW(PSID(const_cast<char *>(sid.constData())), &text))
        result = QString::fromWCharArray(text);
    LocalFree(text);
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
    return !own.isEmpty() && !peer.isEmpty()
        && EqualSid(PSID(const_cast<char *>(own.constData())), PSID(const_cast<char *>(peer.constData())));
}

} // namespace platform::windows
