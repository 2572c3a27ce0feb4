#include "platform/process.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

// The dynamic loader never looks in the current folder unless told to.
void hardenLibrarySearch() { }

std::optional<QString> rawCommandLine()
{
    return std::nullopt;
}

QString programPath(const char *argv0)
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!self.isEmpty())
        return self;
    return QFileInfo(QFile::decodeName(argv0)).absoluteFilePath();
}

// X11 and Wayland leave it to the window manager; the running copy asks it.
void allowPeerToTheFront(qintptr) { }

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

namespace {

// Between fork and exec: system calls only.
void setUpChild(int outputDescriptor)
{
    if (outputDescriptor > 2) {
        ::dup2(outputDescriptor, 1);
        ::dup2(outputDescriptor, 2);
    }
    closeDescriptorsOnExec();
}

// A descriptor moved above the standard ones (and above what the relay's
// child set-up writes to), close-on-exec.
int movedUp(int fd)
{
    if (fd < 0)
        return -1;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

} // namespace

Result<OutputRelay> startOutputRelay(const QString &relay, int logDescriptor, qint64 bound)
{
    const auto notStarted = [&relay](const char *why) {
        return Failure(QStringLiteral("its relay %1 could not be started: %2").arg(relay, QLatin1String(why)));
    };
    int pipeEnds[2] = {-1, -1};
    int endEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return notStarted("no pipe");
    if (::pipe2(endEnds, O_CLOEXEC) != 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return notStarted("no pipe");
    }
    const int readEnd = movedUp(pipeEnds[0]);
    const int writeEnd = movedUp(pipeEnds[1]);
    const int endedRead = movedUp(endEnds[0]);
    const int endedWrite = movedUp(endEnds[1]);
    const int log = ::fcntl(logDescriptor, F_DUPFD_CLOEXEC, 10);
    QByteArray program = QFile::encodeName(relay);
    QByteArray limit = QByteArray::number(bound);
    char *const arguments[] = {program.data(), limit.data(), nullptr};
    const bool ready = readEnd >= 0 && writeEnd >= 0 && endedRead >= 0 && endedWrite >= 0 && log >= 0;
    const pid_t child = ready ? ::fork() : -1;
    if (child == 0) {
        // System calls only from here: this is a copy of a threaded program.
        // The middle process leaves at once: the relay is nobody's child here.
        if (::fork() != 0)
            ::_exit(0);
        ::setsid();
        ::chdir("/");
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (::dup2(readEnd, 0) < 0 || ::dup2(log, 1) < 0 || null < 0 || ::dup2(null, 2) < 0
            || ::dup2(endedWrite, 3) < 0)
            ::_exit(127);
        if (::close_range(4, ~0U, 0) != 0) {
            for (int fd = 4; fd < 65536; ++fd)
                ::close(fd);
        }
        ::execv(arguments[0], arguments);
        ::_exit(127);
    }
    int status = 0;
    if (child > 0)
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    for (int fd : {readEnd, endedWrite, log}) {
        if (fd >= 0)
            ::close(fd);
    }
    if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        for (int fd : {writeEnd, endedRead}) {
            if (fd >= 0)
                ::close(fd);
        }
        return notStarted("it could not be run");
    }
    // Started and reading: its one byte comes at once. Without it (the relay
    // could not be run) the pipe has no reader, and is not handed to anyone.
    struct pollfd reading = {endedRead, POLLIN, 0};
    char byte = 0;
    int polled = 0;
    while ((polled = ::poll(&reading, 1, 3000)) < 0 && errno == EINTR) { }
    if (polled != 1 || ::read(endedRead, &byte, 1) != 1 || byte != 'r') {
        ::close(writeEnd);
        ::close(endedRead);
        return notStarted("it did not answer");
    }
    OutputRelay started;
    started.writeEnd = writeEnd;
    started.ended = endedRead;
    return started;
}

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier(closeDescriptorsOnExec);
#endif
}

void ChildProcess::setOutputDescriptor(int descriptor)
{
    outputDescriptor = descriptor;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier([descriptor] { setUpChild(descriptor); });
#endif
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
void ChildProcess::setupChildProcess()
{
    setUpChild(outputDescriptor);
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
