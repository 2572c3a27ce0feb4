#ifndef PLATFORM_DATAPROTECTION_H
#define PLATFORM_DATAPROTECTION_H

#include <QByteArray>

// Windows' data-protection API in the current user's scope: bytes sealed
// here open only for the same user on the same machine.
namespace platform {

// The sealed blob, or an empty array when sealing failed. purpose is bound
// into the blob: opening needs the same.
QByteArray sealForUser(const QByteArray &plain, const QByteArray &purpose);

// False (and *plain empty) for a blob of another user or machine, another
// purpose, or one damaged.
bool openForUser(const QByteArray &sealed, const QByteArray &purpose, QByteArray *plain);

} // namespace platform

#endif
