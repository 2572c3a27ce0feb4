#ifndef PLATFORM_PROCESS_H
#define PLATFORM_PROCESS_H

#include <QProcess>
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

// A process whose child gets descriptors 0-2 only: every other one this
// program holds is marked close-on-exec between fork and exec.
class ChildProcess : public QProcess {
public:
    explicit ChildProcess(QObject *parent = nullptr);

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    // Qt 6 replaced this hook by setChildProcessModifier().
    void setupChildProcess() override;
#endif
};

// The machine's architecture as engine builds name it (x86_64, aarch64, i386).
QString hostArchitecture();

} // namespace platform

#endif
