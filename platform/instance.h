#ifndef PLATFORM_INSTANCE_H
#define PLATFORM_INSTANCE_H

#include <QString>

// One running instance per program file and user: where its lock lies and
// the name its hand-off server listens under, both derived from the
// program's absolute path. The lock's folder is made if needed.
namespace platform {

// Linux: a socket beside the lock in the user's runtime folder. Windows: a
// named pipe whose name also carries the user's SID.
QString instanceServerName(const QString &programPath);
QString instanceLockPath(const QString &programPath);

// Whether the live process pid runs the program file at programPath: only
// then does its lock count.
bool processRunsProgram(qint64 pid, const QString &programPath);

} // namespace platform

#endif
