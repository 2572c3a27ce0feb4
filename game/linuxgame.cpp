/*
 * Completes the two-argument search with PATH, the home folder and the host architecture.
 */
#include "game/gameprogram.h"

#include "platform/process.h"

#include <QDir>

GameProgram findGameProgram(const QString &folder, const QString &command)
{
    return findGameProgram(folder, command, qEnvironmentVariable("PATH"), QDir::homePath(),
                           platform::hostArchitecture());
}
