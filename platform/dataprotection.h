#ifndef PLATFORM_DATAPROTECTION_H
#define PLATFORM_DATAPROTECTION_H

#include "platform/result.h"

#include <QByteArray>
#include <QString>

// Sealing for the current user: bytes sealed here open only for the same user
// on the same machine (authenticated encryption). Linux: libsodium with a
// random key in a file only the user can read. Windows: the data-protection
// API, which keeps the key in the user's profile.
namespace platform {

// What begins every value sealed by this platform's rule, a marker and a
// version; it must never change.
QByteArray sealMarker();

// The sealed blob, without the marker. purpose is bound into the blob:
// opening needs the same.
Result<QByteArray> sealForUser(const QByteArray &plain, const QByteArray &purpose);

// Fails for a blob of another user or machine, another purpose, one damaged,
// or when the key is gone.
Result<QByteArray> openForUser(const QByteArray &sealed, const QByteArray &purpose);

// The key file, created with mode 0600 (folder 0700) on first need; empty
// where the system holds the key.
QString userKeyPath();

// Tightens an existing key file to 0600 and its folder to 0700.
void makeUserKeyPrivate();

} // namespace platform

#endif
