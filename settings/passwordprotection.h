#ifndef PASSWORDPROTECTION_H
#define PASSWORDPROTECTION_H

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// The stored password is sealed for the user alone (platform/dataprotection.h).
// A sealed value is stored as bytes that begin with the platform's marker and
// version; a plain string is still read as the password, so older stores keep
// working.
namespace PasswordProtection {

// The key file, created with mode 0600 (folder 0700) on first need; empty
// where the system holds the key (Windows).
QString keyFilePath();

// Tightens an existing key file to 0600 and its folder to 0700.
void makeKeyPrivate();

// The sealed bytes, marker first; fails when no key could be had.
Result<QByteArray> protect(const QString &password);

// The password for a stored value: a plain string as it is, sealed bytes
// opened with the key. Fails when stored bytes cannot be opened (key gone,
// value damaged or tampered with, marker included) and for a value of any
// other type, such as a list.
Result<QString> unprotect(const QVariant &stored);

bool isProtected(const QVariant &stored);

} // namespace PasswordProtection

#endif
