#ifndef PASSWORDPROTECTION_H
#define PASSWORDPROTECTION_H

#include <QByteArray>
#include <QString>
#include <QVariant>

// The stored password is sealed with a random per-user key that only the user
// can read (authenticated encryption). A sealed value is stored as bytes that
// begin with a marker and a version; a plain string is still read as the
// password, so older stores keep working.
namespace PasswordProtection {

// The key file, created with mode 0600 (folder 0700) on first need.
QString keyFilePath();

// Tightens an existing key file to 0600 and its folder to 0700.
void makeKeyPrivate();

// Sealed bytes, or an empty array when no key could be had.
QByteArray protect(const QString &password);

// The password for a stored value: a plain string as it is, sealed bytes
// opened with the key. *ok is false (and the result empty) when stored bytes
// cannot be opened (key gone, value damaged or tampered with, marker included)
// and for a value of any other type, such as a list.
QString unprotect(const QVariant &stored, bool *ok = nullptr);

bool isProtected(const QVariant &stored);

} // namespace PasswordProtection

#endif
