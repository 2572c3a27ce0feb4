/*
 * Builds libcurl's full path beside the executable, whatever the current directory is.
 */
#include "platform/library.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

QString curlLibraryFile()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("libcurl-4.dll"));
}

} // namespace platform
