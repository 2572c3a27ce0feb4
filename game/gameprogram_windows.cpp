#include "game/gameprogram.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

QStringList splitWindowsCommandLine(const QString &command)
{
    QStringList words;
    const int size = command.size();
    int i = 0;
    // A typed command may begin with blanks: they give no empty program name.
    while (i < size && isBlank(command.at(i)))
        ++i;
    if (i == size)
        return words;

    // The program's name: no escapes, a quote only groups.
    QString word;
    if (command.at(i) == QLatin1Char('"')) {
        const int end = command.indexOf(QLatin1Char('"'), i + 1);
        word = command.mid(i + 1, end < 0 ? -1 : end - i - 1);
        i = end < 0 ? size : end + 1;
    } else {
        while (i < size && !isBlank(command.at(i)))
            word += command.at(i++);
    }
    words << word;
    while (i < size && isBlank(command.at(i)))
        ++i;

    word.clear();
    bool inWord = false, quoted = false;
    int backslashes = 0;
    for (; i < size; ++i) {
        const QChar c = command.at(i);
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            inWord = true;
            continue;
        }
        if (c == QLatin1Char('"')) {
            word += QString(backslashes / 2, QLatin1Char('\\'));
            inWord = true;
            if (backslashes % 2 == 1) {
                word += c;
            } else if (quoted && i + 1 < size && command.at(i + 1) == QLatin1Char('"')) {
                // "" in a group: one literal quote, and the group ends.
                word += c;
                ++i;
                quoted = false;
            } else {
                quoted = !quoted;
            }
            backslashes = 0;
            continue;
        }
        word += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        if (isBlank(c) && !quoted) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    word += QString(backslashes, QLatin1Char('\\'));
    if (inWord)
        words << word;
    return words;
}

Result<GameProgram> findWindowsGameProgram(const QString &folder, const QString &command, const QString &home)
{
    GameProgram game;
    const QString gameFolder = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());

    // Split as Windows splits a command line, and never run through a shell.
    const QStringList words = splitWindowsCommandLine(command);
    if (!words.isEmpty()) {
        const QString named = QDir::fromNativeSeparators(words.first());
        // A bare name is looked for on PATH only: the current folder is the
        // game folder after a launch, and CreateProcess would look there first.
        const QString program = QDir::isAbsolutePath(named) ? named : QStandardPaths::findExecutable(named);
        if (program.isEmpty() || !QFileInfo(program).isFile())
            return Failure(QStringLiteral("The command's program %1 is not found").arg(words.first()));
        game.kind = GameProgram::Command;
        game.program = program;
        game.arguments = words.mid(1);
        game.workingFolder = !gameFolder.isEmpty() && QFileInfo(gameFolder).isDir() ? gameFolder : home;
        game.name = QStringLiteral("command");
        return game;
    }

    if (gameFolder.isEmpty())
        return Failure(QStringLiteral("No game program found: no game folder is set"));
    const QString exe = gameFolder + QLatin1String("/ET.exe");
    if (!QFileInfo(exe).isFile())
        return Failure(QStringLiteral("No game program found in %1: looked for ET.exe").arg(folder));
    game.kind = GameProgram::Native;
    game.program = exe;
    game.workingFolder = gameFolder;
    game.name = QStringLiteral("ET.exe");
    return game;
}

Result<GameProgram> findGameProgram(const QString &folder, const QString &command)
{
    return findWindowsGameProgram(folder, command, QDir::homePath());
}

QString commandExample()
{
    return QStringLiteral("\"C:\\Program Files\\ET Legacy\\etl.exe\" +set fs_game legacy");
}

// Windows' rule reads every command: a quote left open runs to the end.
Result<> readableCommand(const QString &)
{
    return {};
}
