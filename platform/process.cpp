/*
 * Asks the Linux kernel where the running executable lies and which user holds the other end of a
 * local socket.
 */
#include "platform/process.h"

#include <QFile>
#include <QFileInfo>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

QString programPath(const char *argv0)
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!self.isEmpty())
        return self;
    // Without a readable /proc link, argv0 is resolved against the current folder; PATH is not
    // searched.
    return QFileInfo(QFile::decodeName(argv0)).absoluteFilePath();
}

bool peerIsSameUser(qintptr socketDescriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace platform
