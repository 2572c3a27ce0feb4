/*
 * Seals and opens byte strings with Windows' data-protection API, under the current user's
 * account. The purpose goes in as additional entropy, so a value opens only with the purpose it
 * was sealed for. Windows keeps the key itself, hence the empty key path and the empty function
 * beside it.
 */
#include "platform/dataprotection.h"

#include <windows.h>

#include <dpapi.h>

namespace platform {

namespace {

// The blob borrows the array's buffer and copies nothing, so the array must outlive the call that
// uses it.
DATA_BLOB blobOf(const QByteArray &bytes)
{
    return DATA_BLOB {DWORD(bytes.size()), reinterpret_cast<BYTE *>(const_cast<char *>(bytes.constData()))};
}

QString systemReason()
{
    return QStringLiteral("the data-protection API refused (error %1)").arg(GetLastError());
}

} // namespace

QByteArray sealMarker()
{
    return QByteArrayLiteral("SVDP\x01");
}

Result<QByteArray> sealForUser(const QByteArray &plain, const QByteArray &purpose)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(purpose);
    DATA_BLOB out = {};
    // No prompt and no machine scope: a service or another user gets nothing.
    if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return Failure(systemReason());
    const QByteArray sealed(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return sealed;
}

Result<QByteArray> openForUser(const QByteArray &sealed, const QByteArray &purpose)
{
    if (sealed.isEmpty())
        return Failure(QStringLiteral("the sealed value is empty"));
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB entropy = blobOf(purpose);
    DATA_BLOB out = {};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return Failure(systemReason());
    const QByteArray plain(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    // The API's own buffer holds the plain text too, so it is wiped before it goes back to the
    // heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

QString userKeyPath()
{
    return QString();
}

void makeUserKeyPrivate() { }

} // namespace platform
