/*
 * Words why a file read was refused, as text to show. A file that was read or is missing gives an
 * empty text; the limit is rounded down to whole KiB.
 */
#include "platform/files.h"

namespace platform {

QString fileRefusal(FileRead result, const QString &path, qint64 maxBytes)
{
    switch (result) {
    case FileRead::Read:
    case FileRead::Missing:
        return QString();
    case FileRead::NotRegular:
        return QStringLiteral("%1 is not a regular file (a link, FIFO, device or folder)").arg(path);
    case FileRead::TooLarge:
        return QStringLiteral("%1 is larger than %2 KiB").arg(path).arg(maxBytes / 1024);
    case FileRead::Failed:
        break;
    }
    return QStringLiteral("%1 cannot be read").arg(path);
}

} // namespace platform
