#ifndef BINDSFILE_H
#define BINDSFILE_H

#include "platform/result.h"

#include <QString>

// The console binds file beside the game's configuration file, and the line
// that makes the configuration run it. Both are written whole or not at all;
// nothing is written when the configuration file's path is empty or its folder
// does not exist. The configuration file's earlier bytes stay as they were.
// Neither file is written through a symlink, nor when it is not a regular file
// of this user's; a configuration file over MaxConfigBytes is not ours to edit.
// On Windows, when the game (gameProgram, its executable) reads the
// configuration's VirtualStore twin (game/virtualstore.h), both go into the
// twin's folder, the twin first made from the configuration as Windows would.
// Returns the configuration file written, absolute with the system's separators.
Result<QString> writeBindsFiles(const QString &configFile, const QString &gameProgram = QString());

// The configuration file's folder, made the current one: the console finds
// the binds file relative to it. Fails for an empty path or a folder that
// does not exist. The first step of each system's writeBindsFiles.
Result<QString> enterConfigFolder(const QString &configFile);

// Whether the configuration runs the binds file: a whole line "exec Sorvant.cfg"
// as the game's console reads it (any case, "//" comments and blanks aside).
bool runsBindsFile(const QByteArray &config);

constexpr qint64 MaxConfigBytes = 1024 * 1024;
extern const char BindsFileContent[];
extern const char ExecAddition[];

#endif
