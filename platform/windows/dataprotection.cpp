#include "platform/dataprotection.h"

#include <windows.h>

#include <dpapi.h>

namespace platform {

namespace {

DATA_BLOB blobOf(const QByteArray &bytes)
{
    return DATA_BLOB {DWORD(bytes.size()), reinterpret_cast<BYTE *>(const_cast<char *>(bytes.constData()))};
}

} // namespace

QByteArray sealForUser(const QByteArray &plain, const QByteArray &purpose)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(purpose);
    DATA_BLOB out = {};
    // No prompt and no machine scope: a service or another user gets nothing.
    if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    const QByteArray sealed(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return sealed;
}

bool openForUser(const QByteArray &sealed, const QByteArray &purpose, QByteArray *plain)
{
    plain->clear();
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB entropy = blobOf(purpose);
    DATA_BLOB out = {};
    if (sealed.isEmpty()
        || !CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    *plain = QByteArray(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

} // namespace platform
