/*
 * Decides which program starts the game and words the message for a failed start. The search takes
 * the user's command first, then a native engine in the game folder, then ET.exe through Wine; the
 * first match fills a GameProgram, and a search that finds none fills its error. Nothing is
 * started here: the caller gets the program, its arguments and the working folder. The last line
 * of a log can be added to the message.
 */
#include "app/gameprogram.h"

#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

bool isProgramFile(const QString &path)
{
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
        // The first match in PATH order wins; a folder or a file without execute permission is
        // passed over.
        if (isProgramFile(candidate))
            return candidate;
    }
    return QString();
}

} // namespace

QStringList nativeEngineNames(const QString &architecture)
{
    // The order is the preference: with x86_64, etl.x86_64 is tried before etl, and ete.x86_64
    // last.
    return {QLatin1String("etl.") + architecture, QStringLiteral("etl"), QStringLiteral("et"), QStringLiteral("et.x86"),
            QLatin1String("ete.") + architecture};
}

GameProgram findGameProgram(const QString &folder, const QString &command, const QString &searchPath,
                            const QString &home, const QString &architecture)
{
    GameProgram game;
    // An empty folder stays empty: QDir would take it for the current folder.
    const QString gameFolder = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());

    // Split without a shell: the command's words reach the program as they are.
    const QStringList words = QProcess::splitCommand(command);
    if (!words.isEmpty()) {
        game.kind = GameProgram::Command;
        game.program = words.first();
        game.arguments = words.mid(1);
        // A command needs no game folder: without a usable one it runs in home. Its program is not
        // checked here, so a missing one shows only at the start.
        game.workingFolder = !gameFolder.isEmpty() && QFileInfo(gameFolder).isDir() ? gameFolder : home;
        game.name = QStringLiteral("command");
        return game;
    }

    const QStringList engines = nativeEngineNames(architecture);
    if (gameFolder.isEmpty()) {
        game.error = QStringLiteral("No game program found: no game folder is set");
        return game;
    }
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
    // Being a file is enough here: Wine is what gets executed, so ET.exe needs no execute
    // permission.
    if (QFileInfo(exe).isFile()) {
        // A Windows program is never run by its own name: Wine runs it.
        const QString wine = findInPath(QStringLiteral("wine"), searchPath);
        if (wine.isEmpty()) {
            game.error = QStringLiteral("ET.exe needs Wine, which is not installed");
            return game;
        }
        game.kind = GameProgram::Wine;
        game.program = wine;
        game.arguments = QStringList {exe};
        game.name = QStringLiteral("ET.exe through Wine");
        return game;
    }

    game.error = QStringLiteral("No game program found in %1: looked for %2, and ET.exe with Wine")
                     .arg(folder, engines.join(QLatin1String(", ")));
    return game;
}

GameProgram findGameProgram(const QString &folder, const QString &command)
{
    return findGameProgram(folder, command, qEnvironmentVariable("PATH"), QDir::homePath(),
                           platform::hostArchitecture());
}

QString failedStartMessage(int exitCode, const QString &lastLine)
{
    const QString start = QStringLiteral("Enemy Territory ended at once with exit code %1").arg(exitCode);
    return lastLine.isEmpty() ? start : start + QLatin1String(": ") + lastLine;
}

QString lastOutputLine(const QString &logFile)
{
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The tail is enough: the game may have written a great deal before it ended.
    const qint64 tail = 4096;
    // A file of 10000 bytes is read from 5904 on, so the first piece may be a cut line.
    if (file.size() > tail)
        file.seek(file.size() - tail);
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Searched from the end, past the empty piece that a final newline leaves.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromUtf8(*line).trimmed();
        // 250 characters become 199 plus the ellipsis, 200 in all.
        if (!text.isEmpty())
            return text.size() > 200 ? text.left(199) + QChar(0x2026) : text;
    }
    return QString();
}
