#include "game/gameprocess.h"

#include "platform/files.h"
#include "platform/process.h"

#include <QFileInfo>

namespace {

QProcessEnvironment &startEnvironment()
{
    static QProcessEnvironment environment;
    return environment;
}

} // namespace

GameProcess::GameProcess(QObject *parent)
    : ChildProcess(parent)
{
    // No pipes: a game that writes a lot must never block on output nobody
    // reads, nor die of a closed pipe once this program has gone.
    setStandardInputFile(QProcess::nullDevice());
    setStandardOutputFile(QProcess::nullDevice());
    setStandardErrorFile(QProcess::nullDevice());
    if (!startEnvironment().isEmpty())
        setProcessEnvironment(startEnvironment());
}

GameProcess::~GameProcess()
{
    // QProcess kills a program it still runs when it is destroyed; the game
    // is the user's, so it is let go instead.
    if (state() != QProcess::NotRunning)
        setProcessState(QProcess::NotRunning);
}

void GameProcess::keepStartEnvironment()
{
    startEnvironment() = QProcessEnvironment::systemEnvironment();
}

QString GameProcess::defaultLogFile()
{
    const QString folder = platform::stateHome() + QLatin1Char('/') + QLatin1String(platform::ProgramFolder);
    if (!platform::makePrivateFolder(folder))
        return QString();
    return folder + QLatin1String("/game.log");
}

void GameProcess::startGame(const GameProgram &game, const QStringList &gameArguments, const QString &logFile)
{
    log = logFile;
    if (!log.isEmpty()) {
        // One file for both streams, in the order the game wrote them.
        setProcessChannelMode(QProcess::MergedChannels);
        setStandardOutputFile(log, QIODevice::Truncate);
    }
    setWorkingDirectory(game.workingFolder);
    started.start();
    start(game.program, game.arguments + gameArguments);
}

bool GameProcess::endedAtOnce() const
{
    if (state() != QProcess::NotRunning || !started.isValid() || started.elapsed() >= 5000)
        return false;
    return exitStatus() == QProcess::NormalExit && exitCode() != 0;
}
