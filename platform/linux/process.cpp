#include "platform/process.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

QString programPath(const char *argv0)
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!self.isEmpty())
        return self;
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

void closeDescriptorsOnExec()
{
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: one descriptor at a time, up to the limit.
    struct rlimit limit = {};
    const rlim_t most =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : rlim_t(65536);
    for (rlim_t fd = 3; fd < most; ++fd) {
        const int flags = fcntl(int(fd), F_GETFD);
        if (flags != -1 && !(flags & FD_CLOEXEC))
            fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier(closeDescriptorsOnExec);
#endif
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
void ChildProcess::setupChildProcess()
{
    closeDescriptorsOnExec();
}
#endif

QString hostArchitecture()
{
    struct utsname name = {};
    if (uname(&name) != 0)
        return QStringLiteral("x86_64");
    const QString machine = QString::fromLatin1(name.machine);
    // 32-bit x86 builds carry one name whatever the processor generation.
    if (machine.size() == 4 && machine.startsWith(QLatin1Char('i')) && machine.endsWith(QLatin1String("86")))
        return QStringLiteral("i386");
    return machine;
}

} // namespace platform
