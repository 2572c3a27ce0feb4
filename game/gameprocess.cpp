#include "game/gameprocess.h"

#include "platform/files.h"

#include <QDir>
#include <QTimer>

#include <algorithm>
#include <utility>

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
    connect(this, &QProcess::finished, this, &GameProcess::ended);
    connect(this, &QProcess::finished, this, &GameProcess::checkQuickExit);
    connect(this, &QProcess::errorOccurred, this, &GameProcess::reportFailedStart);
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
    // is the user's, so it is let go instead (and a handle to one started
    // with rights closed).
    if (state() != QProcess::NotRunning)
        setProcessState(QProcess::NotRunning);
    letGo();
}

void GameProcess::keepStartEnvironment()
{
    startEnvironment() = QProcessEnvironment::systemEnvironment();
}

Result<QString> GameProcess::defaultLogFolder()
{
    const QString folder = platform::stateHome() + QLatin1Char('/') + QLatin1String(platform::ProgramFolder);
    if (const Result<> made = platform::makePrivateFolder(folder); !made)
        return Failure(made.problem());
    return folder;
}

void GameProcess::release(GameProcess *game)
{
    // Kept until its log is whole too: a failed start's line reads it then.
    const auto release = [game] {
        if (game->logComplete())
            game->deleteLater();
        else
            QObject::connect(game, &GameProcess::logCompleted, game, &QObject::deleteLater);
    };
    if (!game->running())
        release();
    else
        QObject::connect(game, &GameProcess::ended, game, release);
}

bool GameProcess::anyRunning(const QObject *parent)
{
    const QList<GameProcess *> games = parent->findChildren<GameProcess *>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(games.cbegin(), games.cend(), [](const GameProcess *game) { return game->running(); });
}

void GameProcess::reportFailedStart(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart || refusedForRights())
        return;
    emit startFailed(QStringLiteral("Enemy Territory could not be started: %1").arg(errorString()));
}

void GameProcess::checkQuickExit()
{
    if (!endedAtOnce())
        return;
    const auto say = [this] {
        if (std::exchange(failureSaid, true))
            return;
        emit startFailed(failedStartMessage(exitCode(), lastOutputLine(log)));
    };
    if (logComplete()) {
        say();
        return;
    }
    connect(this, &GameProcess::logCompleted, this, say);
    QTimer::singleShot(2000, this, say);
}

bool GameProcess::running() const
{
    return state() != QProcess::NotRunning || rightsProcess;
}

bool GameProcess::endedAtOnce() const
{
    if (state() != QProcess::NotRunning || !started.isValid() || started.elapsed() >= 5000)
        return false;
    return exitStatus() == QProcess::NormalExit && exitCode() != 0;
}
