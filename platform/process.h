#ifndef PLATFORM_PROCESS_H
#define PLATFORM_PROCESS_H

#include <QString>
#include <QtGlobal>

namespace platform {

// Absolute path of the running executable; works before any QCoreApplication.
QString programPath(const char *argv0);

// Whether the peer of a connected local socket runs as this process's user.
bool peerIsSameUser(qintptr socketDescriptor);

// Marks every descriptor above 2 close-on-exec. Safe between fork and exec:
// no allocation, system calls only.
void closeDescriptorsOnExec();

// The machine's architecture as engine builds name it (x86_64, aarch64, i386).
QString hostArchitecture();

} // namespace platform

#endif
