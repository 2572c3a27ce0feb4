// The game's output, both streams, into game.log: Windows has no pipe the
// game could block on when it goes to a file.
#include "game/gameprocess.h"

#include <QDir>

QString GameProcess::relayProgram()
{
    return QString();
}

Result<> GameProcess::startGame(const GameProgram &game, const QStringList &gameArguments,
                                const Result<QString> &logFolder)
{
    log.clear();
    relayEnded = true;
    if (logFolder) {
        log = QDir(logFolder.value()).filePath(QStringLiteral("game.log"));
        setProcessChannelMode(QProcess::MergedChannels);
        setStandardOutputFile(log, QIODevice::Truncate);
    }
    setWorkingDirectory(game.workingFolder);
    started.start();
    start(game.program, game.arguments + gameArguments);
    if (!logFolder)
        return Failure(logFolder.problem());
    return {};
}

void GameProcess::releaseLog() { }
