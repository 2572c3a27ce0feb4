#ifndef PLATFORM_PROCESS_H
#define PLATFORM_PROCESS_H

#include "platform/result.h"

#include <QProcess>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform {

// Absolute path of the running executable; works before any QCoreApplication.
QString programPath(const char *argv0);

// Libraries loaded by bare name come from the program's folder and the
// system's only, never from the current folder (after a launch, the game's,
// which other users may write on Windows) nor PATH. Called first in main.
void hardenLibrarySearch();

// The command line as the system gave it, unsplit (Windows: a link handler's
// "%1" is put into it as it is); none where a program gets its arguments
// apart (POSIX).
std::optional<QString> rawCommandLine();

// Whether the peer of a connected local socket runs as this process's user.
bool peerIsSameUser(qintptr socketDescriptor);
// Lets the process at the other end of a connected local socket bring its
// window to the front, as this start may (Windows hands that right to the
// program the player started last; nothing to hand elsewhere).
void allowPeerToTheFront(qintptr socketDescriptor);

// Marks every descriptor above 2 close-on-exec. Safe between fork and exec:
// no allocation, system calls only.
void closeDescriptorsOnExec();

// Starts relay (a program) in a session of its own, reading from a new pipe
// into logDescriptor (its standard output) with bound as its argument; it is
// no child of this program's (it outlives it, and nobody here reaps it).
// Returns the pipe's write end for the writer (close-on-exec, so only a
// child that is given it gets it), and a descriptor that reads end-of-file
// once the relay has ended; fails when the relay could not be started.
struct OutputRelay {
    int writeEnd = -1;
    int ended = -1;
};
Result<OutputRelay> startOutputRelay(const QString &relay, int logDescriptor, qint64 bound);

// A process whose child gets descriptors 0-2 only: every other one this
// program holds is marked close-on-exec between fork and exec.
class ChildProcess : public QProcess {
public:
    explicit ChildProcess(QObject *parent = nullptr);

    // The child's standard output and error both go to this descriptor
    // (duplicated onto 1 and 2 between fork and exec); -1: as set up by QProcess.
    void setOutputDescriptor(int descriptor);

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    // Qt 6 replaced this hook by setChildProcessModifier().
    void setupChildProcess() override;
#endif

private:
    int outputDescriptor = -1;
};

// The machine's architecture as engine builds name it (x86_64, aarch64, i386).
QString hostArchitecture();

} // namespace platform

#endif
