#include "settings/passwordprotection.h"

#include "platform/dataprotection.h"
#include "platform/files.h"

namespace PasswordProtection {

namespace {

// Bound into every sealed value: it must never change.
const QByteArray Purpose = QByteArray(platform::ProgramFolder) + "/Password";

// Zeroes the password's bytes whatever path leaves the scope.
struct PlainBytes {
    QByteArray bytes;
    ~PlainBytes() { bytes.fill('\0'); }
};

} // namespace

QString keyFilePath()
{
    return platform::userKeyPath();
}

void makeKeyPrivate()
{
    platform::makeUserKeyPrivate();
}

bool isProtected(const QVariant &stored)
{
    return stored.userType() == QMetaType::QByteArray && stored.toByteArray().startsWith(platform::sealMarker());
}

Result<QByteArray> protect(const QString &password)
{
    const PlainBytes plain {password.toUtf8()};
    const Result<QByteArray> sealed = platform::sealForUser(plain.bytes, Purpose);
    if (!sealed)
        return Failure(QStringLiteral("the password could not be sealed: %1").arg(sealed.problem()));
    return QByteArray(platform::sealMarker() + sealed.value());
}

Result<QString> unprotect(const QVariant &stored)
{
    // A hand-written value of another type (a list, a number) is no password.
    if (stored.userType() == QMetaType::QString)
        return stored.toString();
    // Only sealing stores bytes: bytes without the marker are a damaged value, not a password.
    if (!isProtected(stored))
        return Failure(QStringLiteral("the stored password is neither text nor a sealed value"));
    const QByteArray marker = platform::sealMarker();
    const Result<QByteArray> opened = platform::openForUser(stored.toByteArray().mid(marker.size()), Purpose);
    if (!opened)
        return Failure(QStringLiteral("the stored password could not be opened: %1").arg(opened.problem()));
    const PlainBytes plain {opened.value()};
    return QString::fromUtf8(plain.bytes);
}

} // namespace PasswordProtection
