#ifndef PLATFORM_DESKTOPENTRY_H
#define PLATFORM_DESKTOPENTRY_H

#include <QString>

namespace platform {

// One argument of an Exec key, quoted as the Desktop Entry Specification
// demands: always in double quotes, with ", `, $ and \ escaped, then the
// string-value escapes and %% applied, so any path survives both layers.
QString desktopExecArgument(const QString &argument);

// The autostart entry that starts the program at log-on:
// $XDG_CONFIG_HOME/autostart/<name>.desktop.
QString autostartEntryPath(const QString &name);
bool autostartEntryExists(const QString &name);
bool writeAutostartEntry(const QString &name, const QString &programPath);
bool removeAutostartEntry(const QString &name);

} // namespace platform

#endif
