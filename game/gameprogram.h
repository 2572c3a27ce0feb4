#ifndef GAMEPROGRAM_H
#define GAMEPROGRAM_H

#include "platform/result.h"

#include <QString>
#include <QStringList>

// Which program starts the game, and how: the player's own command, a native
// engine in the game folder, or ET.exe through Wine.
struct GameProgram {
    enum Kind { Command, Native, Wine };

    Kind kind = Command;
    QString program; // what is started: an absolute path, or a command's first word
    QStringList arguments; // what comes before the game's own arguments
    QString workingFolder;
    QString name; // what the settings window shows after "Game program: "
};

// A command line's words as a POSIX shell splits them, without any expansion:
// single quotes keep everything, double quotes keep all but \" \\ \$ \` and a
// line continuation, a backslash outside quotes keeps the next character;
// blanks, tabs and line breaks separate words; "#" at a word's start comments
// out the rest of its line. No variables, globs, "~" or substitutions.
struct CommandWords {
    QStringList words;
    bool unclosedQuote = false;
};
CommandWords splitCommandLine(const QString &command);

// The native engines looked for in a game folder, in order.
QStringList nativeEngineNames(const QString &architecture);

// First match wins: command (splitCommandLine; an unclosed quote finds
// nothing), then a native engine in
// folder, then folder's ET.exe with the "wine" found on searchPath (a PATH
// value). home is the working folder of a command without a game folder.
// Fails, saying what was looked for, when nothing is found.
Result<GameProgram> findGameProgram(const QString &folder, const QString &command, const QString &searchPath,
                                    const QString &home, const QString &architecture);

// The same for this machine: its PATH, home and architecture. On Windows the
// rule of findWindowsGameProgram.
Result<GameProgram> findGameProgram(const QString &folder, const QString &command);

// A command a player of this system might give, for the settings window's tip.
QString commandExample();

// Fails when the command cannot be read as typed (an unclosed quote on
// Linux): a typing slip, said where the command is typed.
Result<> readableCommand(const QString &command);

// Windows only. A command line's words as CommandLineToArgvW splits one,
// blanks before the first word aside: the first word runs to the next blank,
// or when it starts with a double quote to the next one; then blanks and tabs
// separate words, double quotes group, 2n backslashes before a quote are n
// and the quote groups, 2n+1 are n and a literal quote, "" inside quotes is a
// literal quote that ends the group; other backslashes are kept.
QStringList splitWindowsCommandLine(const QString &command);

// Windows only. First match wins: the command (splitWindowsCommandLine; its
// program by an absolute path or found on PATH, never in the current folder),
// then folder's ET.exe, started directly. home is the working folder of a
// command without a game folder.
Result<GameProgram> findWindowsGameProgram(const QString &folder, const QString &command, const QString &home);

// The tray balloon of a game that ended at once with a non-zero exit code.
QString failedStartMessage(int exitCode, const QString &lastLine);

// The last line of a game's output file that holds more than blanks, cut to a balloon's length.
QString lastOutputLine(const QString &logFile);

#endif
