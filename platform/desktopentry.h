#ifndef PLATFORM_DESKTOPENTRY_H
#define PLATFORM_DESKTOPENTRY_H

#include "platform/result.h"

#include <QString>

// On Windows the log-on start is the value <name> under the user's Run key and
// the link handler the "sorvant" URL protocol in the registry; the functions
// that only have an XDG meaning are not offered there.
namespace platform {

// One argument of an Exec key as the Desktop Entry Specification demands: as it
// is when it holds no reserved or control character; otherwise in double
// quotes with ", `, $ and \ escaped, then the string-value escapes and %%
// applied, so any path survives both layers.
QString desktopExecArgument(const QString &argument);

// The desktop id of the launcher an installed copy brings, when programPath is
// that copy (the launcher lies in ../share/applications beside its bin folder,
// handles sorvant links, and its plain name on PATH leads to programPath);
// empty otherwise.
QString packagedLauncher(const QString &programPath);

// The desktop file name the program's windows carry, so that a desktop
// matches them to their launcher and icon: the packaged launcher's id for an
// installed copy, the link handler's entry (made by registerLinkScheme) for
// any other.
QString desktopFileName(const QString &programPath);

// The autostart entry that starts the program at log-on:
// $XDG_CONFIG_HOME/autostart/<name>.desktop.
QString autostartEntryPath(const QString &name);
// What the settings window calls the log-on start: "Start at log-in :" on
// Linux, "Startup with Windows :" on Windows.
QString autostartLabel();
// Whether the entry is there and on. On Windows an entry the player disabled
// in Task Manager (its StartupApproved value) reads as off; writing the entry
// turns it on there again.
bool autostartEntryExists(const QString &name);
Result<> writeAutostartEntry(const QString &name, const QString &programPath);
Result<> removeAutostartEntry(const QString &name);

// The handler of sorvant links: a desktop entry in $XDG_DATA_HOME/applications
// whose Exec starts the program with the link (for an installed copy, its own
// launcher), made the default handler of x-scheme-handler/sorvant in
// $XDG_CONFIG_HOME/mimeapps.list. For a copy that is not installed, the
// entry names the program's own icon (iconResource, copied out of the
// resources), so the desktop shows it for the program's windows.
QString linkHandlerEntryPath();
QString mimeAppsListPath();
Result<> registerLinkScheme(const QString &programPath, const QString &iconResource = QString());

// mimeapps.list content with `mimeType=desktopId;` as the one default handler
// of the type (also when the group or the key is there twice); every other
// line stays as it was.
QByteArray withDefaultHandler(const QByteArray &content, const QByteArray &mimeType, const QByteArray &desktopId);

} // namespace platform

#endif
