/*
 * Turns a folder and a command line into the program, arguments and working folder that start the
 * game, and words the message for a start that failed at once. A command is split into words
 * first, and its first word becomes the program; with no words left, the folder is searched for a
 * native engine, then for ET.exe with a Wine found on the given search path. Nothing is started
 * here, and no state is kept between calls.
 */
#include "game/gameprogram.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool isProgramFile(const QString &path)
{
    // Both tests are needed: a folder usually carries the execute bit too.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Only absolute PATH entries: an empty or relative one would search the
// current folder, which is the game folder after a launch.
QString findInPath(const QString &name, const QString &searchPath)
{
    for (const QString &entry : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(entry))
            continue;
        const QString candidate = QDir::cleanPath(entry + QLatin1Char('/') + name);
        if (isProgramFile(candidate))
            return candidate;
    }
    return QString();
}

bool separatesWords(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

CommandWords splitCommandLine(const QString &command)
{
    CommandWords split;
    QString word;
    // What tells an empty quoted word from no word at all: '' must yield an argument, a run of
    // blanks must not.
    bool inWord = false; // also true for a word that is only ''
    const int size = command.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = command.at(i);
        if (c == QLatin1Char('\'')) {
            const int end = command.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                return {{}, true};
            word += command.mid(i + 1, end - i - 1);
            inWord = true;
            // The loop's own step then passes the closing quote. The word stays open, so a'b c'd
            // is the one word "ab cd".
            i = end;
        } else if (c == QLatin1Char('"')) {
            int j = i + 1;
            for (; j < size && command.at(j) != QLatin1Char('"'); ++j) {
                // A backslash before any other character stays along with it: "a\b" in double
                // quotes keeps all three characters.
                const bool escape = command.at(j) == QLatin1Char('\\') && j + 1 < size;
                if (escape && command.at(j + 1) == QLatin1Char('\n'))
                    ++j;
                else if (escape && QLatin1String("\"$`\\").contains(command.at(j + 1)))
                    word += command.at(++j);
                else
                    word += command.at(j);
            }
            // An escaped quote does not close the group, so "abc\" ends up here as well.
            if (j >= size)
                return {{}, true};
            inWord = true;
            i = j;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 == size) {
                // As sh -c reads it: a backslash at the very end stays.
                word += c;
                // A backslash before a line break reaches neither branch: it adds nothing and
                // starts no word, so the halves of a word split over two lines join.
                inWord = true;
            } else if (command.at(++i) != QLatin1Char('\n')) {
                word += command.at(i);
                inWord = true;
            }
        } else if (separatesWords(c)) {
            if (inWord)
                split.words << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('#') && !inWord) {
            const int end = command.indexOf(QLatin1Char('\n'), i);
            // Stops one short so that the loop's step lands on the line break, which is then read
            // as a separator. Inside a word, as in a#b, the character is ordinary.
            i = end < 0 ? size : end - 1;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        split.words << word;
    return split;
}

QStringList nativeEngineNames(const QString &architecture)
{
    return {QLatin1String("etl.") + architecture, QStringLiteral("etl"), QStringLiteral("et"), QStringLiteral("et.x86"),
            QLatin1String("ete.") + architecture};
}

Result<GameProgram> findGameProgram(const QString &folder, const QString &command, const QString &searchPath,
                                    const QString &home, const QString &architecture)
{
    GameProgram game;
    // An empty folder has to stay empty: QDir would take it for the current folder, and the check
    // for a missing game folder below would never fail.
    const QString gameFolder = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());

    // Split without a shell: the command's words reach the program as they are.
    const CommandWords split = splitCommandLine(command);
    if (split.unclosedQuote)
        return Failure(QStringLiteral("The command has an unclosed quote"));
    const QStringList &words = split.words;
    // A command of blanks or only a comment has no words and counts as none given.
    if (!words.isEmpty()) {
        game.kind = GameProgram::Command;
        game.program = words.first();
        game.arguments = words.mid(1);
        game.workingFolder = !gameFolder.isEmpty() && QFileInfo(gameFolder).isDir() ? gameFolder : home;
        game.name = QStringLiteral("command");
        return game;
    }

    const QStringList engines = nativeEngineNames(architecture);
    if (gameFolder.isEmpty())
        return Failure(QStringLiteral("No game program found: no game folder is set"));
    game.workingFolder = gameFolder;

    for (const QString &engine : engines) {
        const QString path = gameFolder + QLatin1Char('/') + engine;
        if (isProgramFile(path)) {
            game.kind = GameProgram::Native;
            game.program = path;
            game.name = engine + QLatin1String(" (native)");
            return game;
        }
    }

    const QString exe = gameFolder + QLatin1String("/ET.exe");
    // No execute bit is asked for, since Wine is the program and this file only its argument.
    if (QFileInfo(exe).isFile()) {
        // A Windows program is never run by its own name: Wine runs it.
        const QString wine = findInPath(QStringLiteral("wine"), searchPath);
        if (wine.isEmpty())
            return Failure(QStringLiteral("ET.exe needs Wine, which is not installed"));
        game.kind = GameProgram::Wine;
        game.program = wine;
        game.arguments = QStringList {exe};
        game.name = QStringLiteral("ET.exe through Wine");
        return game;
    }

    return Failure(QStringLiteral("No game program found in %1: looked for %2, and ET.exe with Wine")
                       .arg(folder, engines.join(QLatin1String(", "))));
}

QString failedStartMessage(int exitCode, const QString &lastLine)
{
    const QString start = QStringLiteral("Enemy Territory ended at once with exit code %1").arg(exitCode);
    return lastLine.isEmpty() ? start : start + QLatin1String(": ") + lastLine;
}

QString lastOutputLine(const QString &logFile)
{
    // The tail is enough: the game may have written a great deal before it ended.
    const QByteArray tail = platform::readTail(logFile, 4096);
    // Output ending in a line break leaves an empty last piece, so the search runs backwards past
    // blank ones.
    const QList<QByteArray> lines = tail.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromUtf8(*line).trimmed();
        // Over 200 characters, 199 and the ellipsis make exactly 200.
        if (!text.isEmpty())
            return text.size() > 200 ? text.left(199) + QChar(0x2026) : text;
    }
    return QString();
}
