// The game's output, both streams, into game.log: Windows has no pipe the
// game could block on when it goes to a file. A game that needs
// administrator rights is started through the consent prompt instead.
#include "game/gameprocess.h"

#include <QDir>
#include <QWinEventNotifier>

#include <windows.h>

#include <utility>

QString GameProcess::relayProgram()
{
    return QString();
}

Result<> GameProcess::startGame(const GameProgram &game, const QStringList &gameArguments,
                                const Result<QString> &logFolder)
{
    log.clear();
    relayEnded = true;
    needsRights = false;
    if (logFolder) {
        log = QDir(logFolder.value()).filePath(QStringLiteral("game.log"));
        setProcessChannelMode(QProcess::MergedChannels);
        setStandardOutputFile(log, QIODevice::Truncate);
    }
    setWorkingDirectory(game.workingFolder);
    started.start();
    start(game.program, game.arguments + gameArguments);
    if (needsRights) {
        // The shell hands back no output: this run has no log.
        log.clear();
        startWithRights(game, gameArguments);
        return {};
    }
    if (!logFolder)
        return Failure(logFolder.problem());
    return {};
}

bool GameProcess::refusedForRights()
{
    const RightsStarter starter = rights.start ? rights : systemRightsStarter();
    needsRights = startRefused(program(), workingDirectory(), starter.refusal);
    return needsRights;
}

void GameProcess::startWithRights(const GameProgram &game, const QStringList &gameArguments)
{
    const RightsStarter starter = rights.start ? rights : systemRightsStarter();
    started.start();
    const RightsStart launched = starter.start(game.program, game.arguments + gameArguments, game.workingFolder);
    if (!launched.process) {
        emit startFailed(
            rightsDeclined(launched.error)
                ? QStringLiteral("Enemy Territory was not started: administrator rights were declined.")
                : QStringLiteral("Enemy Territory could not be started: %1").arg(systemErrorText(launched.error)));
        return;
    }
    rightsProcess = launched.process;
    auto *watch = new QWinEventNotifier(rightsProcess, this);
    connect(watch, &QWinEventNotifier::activated, this, &GameProcess::rightsGameEnded);
    rightsWatch = watch;
}

void GameProcess::rightsGameEnded()
{
    DWORD code = 0;
    GetExitCodeProcess(rightsProcess, &code);
    // A process handle stays signalled: the notifier would fire again.
    auto *watch = static_cast<QWinEventNotifier *>(std::exchange(rightsWatch, nullptr));
    watch->setEnabled(false);
    watch->deleteLater();
    letGo();
    emit ended();
    if (started.elapsed() < 5000 && code != 0)
        emit startFailed(failedStartMessage(int(code), QString()));
}

void GameProcess::letGo()
{
    // The log is Qt's file; what is left is a game started with rights.
    delete std::exchange(rightsWatch, nullptr);
    if (rightsProcess)
        CloseHandle(rightsProcess);
    rightsProcess = nullptr;
}
