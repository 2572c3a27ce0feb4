#ifndef PLATFORM_WINDOWS_USERFOLDER_H
#define PLATFORM_WINDOWS_USERFOLDER_H

#include "platform/result.h"

#include <QByteArray>
#include <QString>

// What Windows says of the user this program runs as.
namespace platform::windows {

// The user's profile folder (C:/Users/<name>), from the shell, not from the
// environment.
Result<QString> profileFolder();
// Whether path lies inside the profile, whose folders Windows keeps the
// user's alone (their access list is inherited from the profile's).
bool insideProfile(const QString &path);

// The user's security identifier as text ("S-1-5-21-…").
Result<QString> userSid();
// Whether the process with this id runs as the same user as this one.
bool processIsSameUser(unsigned long processId);

} // namespace platform::windows

#endif
