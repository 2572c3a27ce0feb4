#ifndef PLATFORM_LIBRARY_H
#define PLATFORM_LIBRARY_H

#include <QString>

namespace platform {

// What QLibrary is given to load libcurl 7.87 or later: the system's soname
// on Linux; on Windows libcurl-4.dll of the program's own folder, by its
// absolute path, never one found through the search path.
QString curlLibraryFile();

} // namespace platform

#endif
