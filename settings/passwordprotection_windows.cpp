#include "settings/passwordprotection.h"

#include "platform/dataprotection.h"
#include "platform/files.h"

// On Windows the data-protection API holds the key, in the user's profile:
// no key file of the program's own.
namespace PasswordProtection {

namespace {

const QByteArray Marker = QByteArrayLiteral("SVDP\x01");
// Bound into every sealed value: it must never change.
const QByteArray Purpose = QByteArray(platform::ProgramFolder) + "/Password";

} // namespace

QString keyFilePath()
{
    return QString();
}

void makeKeyPrivate() { }

bool isProtected(const QVariant &stored)
{
    return stored.userType() == QMetaType::QByteArray && stored.toByteArray().startsWith(Marker);
}

QByteArray protect(const QString &password)
{
    QByteArray plain = password.toUtf8();
    const QByteArray sealed = platform::sealForUser(plain, Purpose);
    plain.fill('\0');
    return sealed.isEmpty() ? QByteArray() : Marker + sealed;
}

QString unprotect(const QVariant &stored, bool *ok)
{
    if (ok)
        *ok = stored.userType() == QMetaType::QString;
    // A hand-written value of another type (a list, a number) is no password.
    if (stored.userType() == QMetaType::QString)
        return stored.toString();
    if (!isProtected(stored))
        return {};
    // Sealed by another user or on another machine, or damaged: no password.
    QByteArray plain;
    if (!platform::openForUser(stored.toByteArray().mid(Marker.size()), Purpose, &plain))
        return {};
    const QString password = QString::fromUtf8(plain);
    plain.fill('\0');
    if (ok)
        *ok = true;
    return password;
}

} // namespace PasswordProtection
