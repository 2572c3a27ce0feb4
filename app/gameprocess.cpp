#include "app/gameprocess.h"

GameProcess::GameProcess(QObject *parent)
    : QProcess(parent)
{
    // No pipes: a game that writes a lot must never block on output nobody
    // reads, nor die of a closed pipe once this program has gone.
    setStandardInputFile(QProcess::nullDevice());
    setStandardOutputFile(QProcess::nullDevice());
    setStandardErrorFile(QProcess::nullDevice());
}

GameProcess::~GameProcess()
{
    // QProcess kills a program it still runs when it is destroyed; the game
    // is the user's, so it is let go instead.
    if (state() != QProcess::NotRunning)
        setProcessState(QProcess::NotRunning);
}
