#ifndef GAMEPROCESS_H
#define GAMEPROCESS_H

#include "game/gameprogram.h"
#include "game/rightsstart.h"
#include "platform/process.h"
#include "platform/result.h"

#include <QElapsedTimer>

class QSocketNotifier;

// The game as a child process that this program never ends: letting go of
// the object (a new launch, the program's exit) leaves the game running.
// Descriptors this program holds, or was handed without close-on-exec, are
// none of the game's business: it gets 0-2 only.
class GameProcess : public platform::ChildProcess {
    Q_OBJECT

public:
    // A game's log holds at most this much; the newest KeptLogs are kept.
    static constexpr qint64 MaxLogBytes = 8 * 1024 * 1024;
    static constexpr int KeptLogs = 5;

    explicit GameProcess(QObject *parent = nullptr);
    ~GameProcess() override;

    // Keeps the environment as it is now, before the program sets variables
    // for itself: every game gets this one. Called once, early in main.
    static void keepStartEnvironment();

    // Starts game with the game's own arguments. Its output, both streams,
    // goes through the relay (traylet-gamelog) into a log of its own,
    // "game-<start time>.log" in logFolder, also named game.log until the
    // next launch; the relay bounds it at MaxLogBytes for as long as the game
    // writes, this program running or not. Fails when the output goes
    // nowhere, saying why: the folder is not the user's own 0700 folder, or
    // the log cannot be made a regular file of the user's. The game is
    // started all the same; startFailed() says when it could not be.
    Result<> startGame(const GameProgram &game, const QStringList &gameArguments,
                       const Result<QString> &logFolder = defaultLogFolder());

    // Windows: how a game refused for want of administrator rights is started
    // again; the system's own unless a test stands in.
    void setRightsStarter(const RightsStarter &starter) { rights = starter; }

    // Whether the game runs: the child, or a game started with rights.
    bool running() const;
    // Exited with a non-zero code within 5 s of its start: a failed start.
    bool endedAtOnce() const;
    // This game's own log ("" when its output goes nowhere).
    QString logFile() const { return log; }
    // The relay has ended: the log holds all the game (and whatever
    // inherited its output) wrote. logCompleted() says when.
    bool logComplete() const { return relayEnded; }

    // The folder of the games' logs, made the user's alone.
    static Result<QString> defaultLogFolder();
    // The relay program: beside this program, or in the module's folder.
    static QString relayProgram();

    // Lets go of a game's object: at once when it has ended and its log is
    // whole, else once both are so. Deleting a running game's object would
    // not end the game, but a link must still see that it runs.
    static void release(GameProcess *game);
    // Whether a game that parent started still runs.
    static bool anyRunning(const QObject *parent);

signals:
    // The game has ended, however it was started.
    void ended();
    void logCompleted();
    // The game could not be started, or ended at once with a non-zero code
    // (Wine's way to report a missing or broken program): why, in a line for
    // the player, with the last line of its log once the relay has written
    // what the game wrote (a leftover writer, a lingering wineserver, is
    // waited for 2 s at most).
    void startFailed(const QString &why);

private:
    Result<int> createLog(const QString &folder);
    void relayEnd();
    // Lets go of what the system handed: the relay's end, a game's handle.
    void letGo();
    void checkQuickExit();
    void reportFailedStart(QProcess::ProcessError error);
    // Whether the failed start was refused for want of rights only (Windows).
    bool refusedForRights();
    void startWithRights(const GameProgram &game, const QStringList &gameArguments);
    void rightsGameEnded();

    QElapsedTimer started;
    QString log;
    // The failed start's line is said once, whichever comes first: the log or the wait's end.
    bool failureSaid = false;
    bool relayEnded = true;
    int relayEndDescriptor = -1;
    QSocketNotifier *relayWatch = nullptr;
    RightsStarter rights;
    bool needsRights = false;
    // A game started with rights: its process handle, and what waits on it.
    void *rightsProcess = nullptr;
    QObject *rightsWatch = nullptr;
};

#endif
