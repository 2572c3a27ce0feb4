#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <QString>

namespace platform {

// The program's own folder under each of the user's base folders (data, state):
// the organisation, then the application.
constexpr char ProgramFolder[] = "Sorvant/Traylet";

// Creates the folder (and its parents) if needed and makes it the user's alone (0700).
bool makePrivateFolder(const QString &path);

// Creates the file (empty) and its folder if needed, the user's alone from the
// start (0600 and 0700), so that a writer that keeps the mode keeps these.
bool preparePrivateFile(const QString &path);

// Whether the path is a folder (not a symlink) that this user owns and alone
// may enter (no group or other bits), and can write.
bool isOwnPrivateFolder(const QString &path);

// Makes an existing file the user's alone (0600).
bool makePrivateFile(const QString &path);

// $XDG_STATE_HOME, or ~/.local/state when it is unset or not absolute.
QString stateHome();

} // namespace platform

#endif
