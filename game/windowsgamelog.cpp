// The game's output, both streams, into game.log: Windows has no pipe the
// game could block on when it goes to a file.
#include "game/gameprocess.h"

#include <QDir>

QString GameProcess::relayProgram()
{
    return QString();
}

void GameProcess::startGame(const GameProgram &game, const QStringList &gameArguments, const QString &logFolder)
{
    problem.clear();
    log.clear();
    relayEnded = true;
    if (logFolder.isEmpty()) {
        problem = QStringLiteral("there is no folder for its log");
    } else {
        log = QDir(logFolder).filePath(QStringLiteral("game.log"));
        setProcessChannelMode(QProcess::MergedChannels);
        setStandardOutputFile(log, QIODevice::Truncate);
    }
    setWorkingDirectory(game.workingFolder);
    started.start();
    start(game.program, game.arguments + gameArguments);
}

void GameProcess::releaseLog() { }
