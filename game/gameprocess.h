#ifndef GAMEPROCESS_H
#define GAMEPROCESS_H

#include "game/gameprogram.h"
#include "platform/process.h"

#include <QElapsedTimer>

// The game as a child process that this program never ends: letting go of
// the object (a new launch, the program's exit) leaves the game running.
// Descriptors this program holds, or was handed without close-on-exec, are
// none of the game's business: it gets 0-2 only.
class GameProcess : public platform::ChildProcess {
    Q_OBJECT

public:
    explicit GameProcess(QObject *parent = nullptr);
    ~GameProcess() override;

    // Keeps the environment as it is now, before the program sets variables
    // for itself: every game gets this one. Called once, early in main.
    static void keepStartEnvironment();

    // Starts game with the game's own arguments; its output goes to logFile,
    // emptied first (to nowhere when logFile is empty).
    void startGame(const GameProgram &game, const QStringList &gameArguments, const QString &logFile);

    // Exited with a non-zero code within 5 s of its start: a failed start.
    bool endedAtOnce() const;
    QString logFile() const { return log; }

    // The file the game's output goes to; its folder is made the user's alone.
    static QString defaultLogFile();

private:
    QElapsedTimer started;
    QString log;
};

#endif
