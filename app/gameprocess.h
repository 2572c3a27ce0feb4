#ifndef GAMEPROCESS_H
#define GAMEPROCESS_H

#include <QProcess>

// The game as a child process that this program never ends: letting go of
// the object (a new launch, the program's exit) leaves the game running.
class GameProcess : public QProcess {
    Q_OBJECT

public:
    explicit GameProcess(QObject *parent = nullptr);
    ~GameProcess() override;
};

#endif
