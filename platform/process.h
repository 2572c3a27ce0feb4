#ifndef PLATFORM_PROCESS_H
#define PLATFORM_PROCESS_H

#include <QString>
#include <QtGlobal>

namespace platform {

// Absolute path of the running executable; works before any QCoreApplication.
QString programPath(const char *argv0);

// Whether the peer of a connected local socket runs as this process's user.
bool peerIsSameUser(qintptr socketDescriptor);

} // namespace platform

#endif
