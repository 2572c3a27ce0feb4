/*
 * Feeds this process's environment to the five-argument search, and refuses a command whose quotes
 * do not close.
 */
#include "game/gameprogram.h"

#include "platform/process.h"

#include <QDir>

Result<GameProgram> findGameProgram(const QString &folder, const QString &command)
{
    // PATH is read anew on each call, so a later change counts.
    return findGameProgram(folder, command, qEnvironmentVariable("PATH"), QDir::homePath(),
                           platform::hostArchitecture());
}

QString commandExample()
{
    return QStringLiteral("flatpak run com.etlegacy.ETLegacy");
}

Result<> readableCommand(const QString &command)
{
    if (splitCommandLine(command).unclosedQuote)
        return Failure(QStringLiteral("The command has an unclosed quote"));
    return {};
}
