#include "game/gameprocess.h"

#include "platform/files.h"

#include <QDir>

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
    // No pipe to this program: a game that writes a lot must never block on
    // output nobody reads, nor die of a closed pipe once this program has gone.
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
    releaseLog();
}

void GameProcess::keepStartEnvironment()
{
    startEnvironment() = QProcessEnvironment::systemEnvironment();
}

QString GameProcess::defaultLogFolder()
{
    const QString folder = platform::stateHome() + QLatin1Char('/') + QLatin1String(platform::ProgramFolder);
    platform::makePrivateFolder(folder);
    return folder;
}

bool GameProcess::endedAtOnce() const
{
    if (state() != QProcess::NotRunning || !started.isValid() || started.elapsed() >= 5000)
        return false;
    return exitStatus() == QProcess::NormalExit && exitCode() != 0;
}
