#include "platform/library.h"

namespace platform {

QString curlLibraryFile()
{
    // The soname of libcurl4, never a path of the program's own choosing.
    return QStringLiteral("libcurl.so.4");
}

} // namespace platform
