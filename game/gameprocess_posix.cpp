// The game's output through the relay into a bounded log of its own.
#include "game/gameprocess.h"

#include "platform/files.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char RelayName[] = "traylet-gamelog";

// The newest KeptLogs of the games' logs stay, by when each was last written
// (a game still writing to one removed keeps writing to its file until it
// ends, unnamed). The log just made always stays, and one dated in the future
// was written under a clock that was wrong: it counts as the oldest.
void removeOldLogs(const QString &folder, const QString &fresh)
{
    struct Log {
        QByteArray path;
        qint64 written;
    };
    const QDir dir(folder);
    const qint64 now = qint64(::time(nullptr)) + 60;
    std::vector<Log> logs;
    for (const QString &name : dir.entryList({QStringLiteral("game-*.log")},
                                             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Name | QDir::Reversed)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat status = {};
        if (dir.filePath(name) == fresh || ::lstat(path.constData(), &status) != 0)
            continue;
        const qint64 written = qint64(status.st_mtim.tv_sec) > now
            ? std::numeric_limits<qint64>::min()
            : qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        logs.push_back({path, written});
    }
    // Newest first; among equals the later name.
    std::stable_sort(logs.begin(), logs.end(), [](const Log &a, const Log &b) { return a.written > b.written; });
    for (size_t i = GameProcess::KeptLogs - 1; i < logs.size(); ++i)
        ::unlink(logs[i].path.constData());
}

} // namespace

QString GameProcess::relayProgram()
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString beside = programFolder.absoluteFilePath(QLatin1String(RelayName));
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(
        programFolder.absoluteFilePath(QLatin1String(TRAYLET_MODULE_DIR_FROM_BIN "/") + QLatin1String(RelayName)));
}

// A new file of the user's alone: never one that was there (a link, a FIFO
// planted under the name), never through a link.
Result<int> GameProcess::createLog(const QString &folder)
{
    if (!platform::isOwnPrivateFolder(folder))
        return Failure(QStringLiteral("%1 is not a folder of this user's alone").arg(folder));
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    int fd = -1;
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        log = folder + QLatin1String("/game-") + stamp
            + (attempt > 0 ? QLatin1Char('-') + QString::number(attempt) : QString()) + QLatin1String(".log");
        fd = ::open(QFile::encodeName(log).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    struct stat status = {};
    if (fd < 0) {
        const Failure why(
            QStringLiteral("%1 cannot be made: %2").arg(log, QString::fromLocal8Bit(std::strerror(errno))));
        log.clear();
        return why;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        const Failure why(QStringLiteral("%1 is not a regular file of this user's").arg(log));
        ::close(fd);
        log.clear();
        return why;
    }
    // The newest log is game.log too: a second name for the same file, put
    // in place by a rename, which replaces whatever lay there (a link to
    // another file, a FIFO) without following or opening it.
    const QByteArray fresh = QFile::encodeName(folder + QLatin1String("/.game.log.new"));
    ::unlink(fresh.constData());
    if (::link(QFile::encodeName(log).constData(), fresh.constData()) == 0
        && ::rename(fresh.constData(), QFile::encodeName(folder + QLatin1String("/game.log")).constData()) != 0)
        ::unlink(fresh.constData());
    removeOldLogs(folder, log);
    return fd;
}

Result<> GameProcess::startGame(const GameProgram &game, const QStringList &gameArguments,
                                const Result<QString> &logFolder)
{
    log.clear();
    Result<> logged;
    platform::OutputRelay relay;
    const Result<int> logDescriptor = logFolder ? createLog(logFolder.value()) : Failure(logFolder.problem());
    if (!logDescriptor) {
        logged = Failure(logDescriptor.problem());
    } else {
        const QString relayPath = relayProgram();
        const Result<platform::OutputRelay> started = QFileInfo(relayPath).isExecutable()
            ? platform::startOutputRelay(relayPath, logDescriptor.value(), MaxLogBytes)
            : Failure(QStringLiteral("its relay %1 is not a program").arg(relayPath));
        if (started)
            relay = started.value();
        else
            logged = Failure(started.problem());
        ::close(logDescriptor.value());
    }
    if (relay.writeEnd >= 0) {
        // One pipe for both streams, in the order the game wrote them.
        setOutputDescriptor(relay.writeEnd);
        relayEnded = false;
        relayEndDescriptor = relay.ended;
        relayWatch = new QSocketNotifier(relay.ended, QSocketNotifier::Read, this);
        connect(relayWatch, &QSocketNotifier::activated, this, &GameProcess::relayEnd);
    } else {
        log.clear();
    }
    setWorkingDirectory(game.workingFolder);
    started.start();
    start(game.program, game.arguments + gameArguments);
    // The game has its copy (or never started): the relay reads until the
    // last writer is gone, and this program must be none of them.
    if (relay.writeEnd >= 0)
        ::close(relay.writeEnd);
    return logged;
}

void GameProcess::relayEnd()
{
    char byte = 0;
    const ssize_t got = ::read(relayEndDescriptor, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    relayWatch->setEnabled(false);
    relayWatch->deleteLater();
    relayWatch = nullptr;
    ::close(relayEndDescriptor);
    relayEndDescriptor = -1;
    relayEnded = true;
    emit logCompleted();
}

void GameProcess::letGo()
{
    if (relayEndDescriptor >= 0)
        ::close(relayEndDescriptor);
}

// Rights are the user's own here: nothing to ask for.
bool GameProcess::refusedForRights()
{
    return false;
}
