#include "game/virtualstore.h"

#include <QFileInfo>

// No system but Windows redirects a game's files: the binds go where the
// configuration file is.
QStringList protectedFolders()
{
    return {};
}

QString fileGameReads(const QString &configFile, const QString &)
{
    if (configFile.isEmpty())
        return {};
    return QFileInfo(configFile).absoluteFilePath();
}
