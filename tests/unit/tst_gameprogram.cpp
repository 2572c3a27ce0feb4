/*
 * Checks the way from a typed command or a game folder to a startable program, and what the player
 * is told when the start fails. Rows are filled before any temporary folder exists, so they write
 * <g>, <bin> and <home>, which expand() replaces once the test has its folder; make() then creates
 * the files a row lists. The word splitter is held against the table and, where the two should
 * agree, against a real /bin/sh. The program search runs with the current folder changed for a
 * moment, and that must be undone before the comparisons.
 */
#include "game/gameprogram.h"

#include <QTemporaryDir>
#include <QtTest>

// Which program starts the game: folder contents, PATH and the player's
// command in; program, arguments, working folder or the reason out.
class TestGameProgram : public QObject {
    Q_OBJECT

private slots:
    void splitCommandLine_data();
    void splitCommandLine();
    void findGameProgram_data();
    void findGameProgram();
    void lastOutputLine_data();
    void lastOutputLine();
    void failedStartMessage_data();
    void failedStartMessage();
};

namespace {

// The kind column of a row where nothing is found.
constexpr int NoProgram = -1;

// "name" is an executable file, "name:644" a file of that mode, "name/" a folder.
bool make(const QString &folder, const QString &entry)
{
    // A folder entry ends here; it has no mode.
    if (entry.endsWith('/'))
        return QDir().mkpath(folder + '/' + entry);
    // Without a colon the second section is empty, so "etl" has no mode and becomes executable,
    // while "etl:644" gives the name etl and the mode 644.
    const QString name = entry.section(':', 0, 0);
    const QString mode = entry.section(':', 1, 1);
    QFile file(folder + '/' + name);
    // The folder has to exist before the file can be opened, and for <bin> this is the only place
    // that creates it.
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n");
    file.close();
    const QFile::Permissions readWrite = QFile::ReadOwner | QFile::WriteOwner;
    // Permissions are set outright, so the umask has no say. Only the text 644 leaves out the
    // execute bit, and just the owner's bits are set.
    return file.setPermissions(mode == "644" ? readWrite : readWrite | QFile::ExeOwner);
}

// Works on its own copy of the text and returns it unchanged when it has no placeholder. As <g>
// becomes a folder named "Enemy Territory", the rows that use it also cover a path with a blank.
QString expand(QString text, const QTemporaryDir &dir)
{
    return text.replace("<g>", dir.filePath("Enemy Territory"))
        .replace("<bin>", dir.filePath("bin"))
        .replace("<home>", dir.filePath("home"));
}

} // namespace

void TestGameProgram::splitCommandLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    // When this is true the words must be empty: a half-read command is not handed on.
    QTest::addColumn<bool>("unclosed");
    QTest::addColumn<bool>("asShell"); // /bin/sh splits it the same way
    const QStringList none;
    // Runs of separators count as one, and those at either end make no empty words.
    QTest::newRow("blanks and tabs") << " a \t b\t\tc " << QStringList {"a", "b", "c"} << false << true;
    QTest::newRow("double quotes") << "\"/home/me/my launcher/et\" --profile"
                                   << QStringList {"/home/me/my launcher/et", "--profile"} << false << true;
    QTest::newRow("single quotes") << "--profile 'two words'" << QStringList {"--profile", "two words"} << false
                                   << true;
    // A quote may open in the middle of a word, so WINEPREFIX= and the quoted path stay one
    // argument.
    QTest::newRow("copied from a Lutris line")
        << "env WINEPREFIX='/home/me/my prefix' wine /games/ET/ET.exe"
        << QStringList {"env", "WINEPREFIX=/home/me/my prefix", "wine", "/games/ET/ET.exe"} << false << true;
    // Quotes make a word even with nothing between them, giving four words here.
    QTest::newRow("empty quoted arguments") << "a '' \"\" b" << QStringList {"a", "", "", "b"} << false << true;
    // Pieces that touch are joined: a, "b c" and d become "ab cd".
    QTest::newRow("adjacent pieces") << "a'b c'd \"e f\"g" << QStringList {"ab cd", "e fg"} << false << true;
    // Inside single quotes a backslash is an ordinary character, so 'c\' is closed and ends in
    // one.
    QTest::newRow("single quotes keep backslashes and double quotes")
        << "'a\\\"b' 'c\\'" << QStringList {"a\\\"b", "c\\"} << false << true;
    // Between double quotes a backslash escapes only the double quote, the backslash, $ and the
    // backquote. Before x or an apostrophe it stays in the word.
    QTest::newRow("escapes inside double quotes")
        << "\"a\\\"b\\\\c\\$d\\`e\\x\\'\"" << QStringList {"a\"b\\c$d`e\\x\\'"} << false << true;
    // Outside quotes the backslash goes and whatever follows is taken as it is, even a plain x.
    QTest::newRow("escapes outside quotes")
        << "my\\ launcher \\\"q \\'s \\\\ \\x" << QStringList {"my launcher", "\"q", "'s", "\\", "x"} << false << true;
    // Backslash and line break vanish together, outside quotes and inside double quotes alike, and
    // do not separate words.
    QTest::newRow("line continuation") << "a\\\nb \"c\\\nd\"" << QStringList {"ab", "cd"} << false << true;
    QTest::newRow("quoted line break stays") << "'a\nb'" << QStringList {"a\nb"} << false << true;
    // With nothing left to escape, the last backslash is kept as text.
    QTest::newRow("trailing backslash stays") << "a b\\" << QStringList {"a", "b\\"} << false << true;
    QTest::newRow("comment") << "et +set a 1 # my note" << QStringList {"et", "+set", "a", "1"} << false << true;
    // A hash starts a comment only at the beginning of a word and when neither quoted nor escaped.
    QTest::newRow("hash inside a word") << "a#b '#c' \\#d" << QStringList {"a#b", "#c", "#d"} << false << true;
    // A shell would expand these, run id and treat b as a second command. Here they are plain
    // text, so the comparison with sh is off.
    QTest::newRow("no expansions") << "$HOME ~ *.exe $(id) `id` a;b"
                                   << QStringList {"$HOME", "~", "*.exe", "$(id)", "`id`", "a;b"} << false << false;
    // For a shell a line break ends the command, so b would be run. The carriage return separates
    // as well and must not cling to b.
    QTest::newRow("line breaks separate") << "a\nb\r\nc" << QStringList {"a", "b", "c"} << false << false;
    QTest::newRow("unclosed double quote") << "\"/home/me/my launcher/et --profile" << none << true << false;
    QTest::newRow("unclosed single quote") << "wine '/games/ET/ET.exe" << none << true << false;
    // The escaped quote is part of the word, so the opening one is never matched.
    QTest::newRow("quote closed by an escaped quote only") << "\"a\\\"" << none << true << false;
    QTest::newRow("apostrophe in a word") << "player's et" << none << true << false;
    // Not compared with sh, because printf without arguments still prints its format once, which
    // would read as one empty word.
    QTest::newRow("empty") << "" << none << false << false;
    QTest::newRow("blank") << " \t\n" << none << false << false;
}

void TestGameProgram::splitCommandLine()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(bool, unclosed);
    // The :: is needed, as this slot has the same name as the function under test.
    const CommandWords split = ::splitCommandLine(command);
    QCOMPARE(split.words, words);
    QCOMPARE(split.unclosedQuote, unclosed);

    // The table is what a shell does: sh prints each word it read, NUL-ended.
    QFETCH(bool, asShell);
    // Set asShell only for commands that are harmless to a shell, since the text is pasted into a
    // script unescaped.
    if (!asShell)
        return;
    QProcess shell;
    // printf repeats its format for each argument, so every word ends in a NUL. A line break could
    // not serve as the mark, as a word may contain one.
    shell.start("/bin/sh", {"-c", "printf '%s\\0' " + command});
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 0);
    QByteArray output = shell.readAllStandardOutput();
    QVERIFY(output.endsWith('\0'));
    // Without this the last NUL would add an empty word at the end. Empty words in between
    // survive: a, NUL, NUL, NUL, b splits into a, two empty words and b.
    output.chop(1);
    QStringList shellWords;
    for (const QByteArray &word : output.split('\0'))
        shellWords << QString::fromUtf8(word);
    QCOMPARE(shellWords, words);
}

void TestGameProgram::findGameProgram_data()
{
    QTest::addColumn<QStringList>("files"); // in the game folder "<g>"
    QTest::addColumn<QString>("wine"); // a "wine" in <bin>: "" none, "exe", "644"
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("architecture");
    // An int, so that one column can hold the kinds and NoProgram.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // Compared only when a program is found; in the other rows the value has no effect.
    QTest::addColumn<QString>("workingFolder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    const QString x64 = "x86_64";
    // The first entry does not exist, so the search has to go on past it to <bin>.
    const QString bin = "/usr/nonexistent:<bin>";
    const QStringList none;
    // The names stand in the order they are tried, which the rows below check pair by pair. The
    // architecture in them is the one passed in.
    const QString notFound = "No game program found in <g>: looked for etl.x86_64, etl, et, et.x86, ete.x86_64, "
                             "and ET.exe with Wine";

    QTest::newRow("native wins over ET.exe")
        << QStringList {"ET.exe", "etl.x86_64", "etl"} << "exe" << bin << "<g>"
        << "" << x64 << int(GameProgram::Native) << "<g>/etl.x86_64" << none << "<g>"
        << "etl.x86_64 (native)"
        << "";
    // The files are listed against the expected order, so taking the first one created would fail.
    QTest::newRow("etl before et and ete") << QStringList {"ete.x86_64", "et", "etl"} << "" << bin << "<g>"
                                           << "" << x64 << int(GameProgram::Native) << "<g>/etl" << none << "<g>"
                                           << "etl (native)"
                                           << "";
    QTest::newRow("the 2.60b start script before et.x86")
        << QStringList {"et.x86", "et"} << "" << bin << "<g>"
        << "" << x64 << int(GameProgram::Native) << "<g>/et" << none << "<g>"
        << "et (native)"
        << "";
    QTest::newRow("et.x86 before ete") << QStringList {"ete.x86_64", "et.x86"} << "" << bin << "<g>"
                                       << "" << x64 << int(GameProgram::Native) << "<g>/et.x86" << none << "<g>"
                                       << "et.x86 (native)"
                                       << "";
    QTest::newRow("ete last") << QStringList {"ete.x86_64"} << "" << bin << "<g>"
                              << "" << x64 << int(GameProgram::Native) << "<g>/ete.x86_64" << none << "<g>"
                              << "ete.x86_64 (native)"
                              << "";
    // An unusable candidate does not end the search; the next name gets its turn.
    QTest::newRow("not executable is skipped") << QStringList {"etl.x86_64:644", "etl"} << "" << bin << "<g>"
                                               << "" << x64 << int(GameProgram::Native) << "<g>/etl" << none << "<g>"
                                               << "etl (native)"
                                               << "";
    // Folders normally carry the execute bit too, so testing that bit alone would accept them.
    QTest::newRow("a folder is skipped") << QStringList {"etl.x86_64/", "etl/", "et"} << "" << bin << "<g>"
                                         << "" << x64 << int(GameProgram::Native) << "<g>/et" << none << "<g>"
                                         << "et (native)"
                                         << "";
    // Both builds are there, and the architecture argument decides, not the machine the test runs
    // on.
    QTest::newRow("the host's architecture")
        << QStringList {"etl.x86_64", "etl.aarch64"} << "" << bin << "<g>"
        << ""
        << "aarch64" << int(GameProgram::Native) << "<g>/etl.aarch64" << none << "<g>"
        << "etl.aarch64 (native)"
        << "";
    // Both x86_64 builds are passed over and the search goes on to ET.exe. Wine is then the
    // program and the full path of ET.exe its argument.
    QTest::newRow("another architecture's build is not run")
        << QStringList {"etl.x86_64", "ete.x86_64", "ET.exe"} << "exe" << bin << "<g>"
        << ""
        << "aarch64" << int(GameProgram::Wine) << "<bin>/wine" << QStringList {"<g>/ET.exe"} << "<g>"
        << "ET.exe through Wine"
        << "";
    QTest::newRow("ET.exe through Wine") << QStringList {"ET.exe"} << "exe" << bin << "<g>"
                                         << "" << x64 << int(GameProgram::Wine) << "<bin>/wine"
                                         << QStringList {"<g>/ET.exe"} << "<g>"
                                         << "ET.exe through Wine"
                                         << "";
    QTest::newRow("ET.exe needs no execute bit")
        << QStringList {"ET.exe:644"} << "exe" << bin << "<g>"
        << "" << x64 << int(GameProgram::Wine) << "<bin>/wine" << QStringList {"<g>/ET.exe"} << "<g>"
        << "ET.exe through Wine"
        << "";
    // The slash must neither double in the path to ET.exe nor stay on the working folder.
    QTest::newRow("folder with a trailing slash")
        << QStringList {"ET.exe"} << "exe" << bin << "<g>/"
        << "" << x64 << int(GameProgram::Wine) << "<bin>/wine" << QStringList {"<g>/ET.exe"} << "<g>"
        << "ET.exe through Wine"
        << "";
    // ET.exe is there, so the message names what is missing instead of listing the names looked
    // for.
    QTest::newRow("Wine missing") << QStringList {"ET.exe"} << "" << bin << "<g>"
                                  << "" << x64 << NoProgram << "" << none << "<g>"
                                  << ""
                                  << "ET.exe needs Wine, which is not installed";
    QTest::newRow("wine not executable") << QStringList {"ET.exe"} << "644" << bin << "<g>"
                                         << "" << x64 << NoProgram << "" << none << "<g>"
                                         << ""
                                         << "ET.exe needs Wine, which is not installed";
    // The test stands in the parent of <bin>, so "bin" would lead to a working wine. The empty
    // entry between the colons and the dot both conventionally mean the current folder and are
    // skipped too.
    QTest::newRow("relative PATH entries are not searched") << QStringList {"ET.exe"} << "exe"
                                                            << "bin::."
                                                            << "<g>"
                                                            << "" << x64 << NoProgram << "" << none << "<g>"
                                                            << ""
                                                            << "ET.exe needs Wine, which is not installed";
    // Names are matched with their case: et.exe is not ET.exe. This row therefore needs a file
    // system that tells them apart.
    QTest::newRow("nothing found") << QStringList {"etmain/", "et.exe"} << "exe" << bin << "<g>"
                                   << "" << x64 << NoProgram << "" << none << "<g>"
                                   << "" << notFound;
    // A missing folder is reported like one without a game. The replaced text is not scanned
    // again, so the <g> inside "<g>/gone" stays for expand().
    QTest::newRow("folder missing") << QStringList {} << "exe" << bin << "<g>/gone"
                                    << "" << x64 << NoProgram << "" << none << "<g>/gone"
                                    << "" << QString(notFound).replace("<g>", "<g>/gone");
    QTest::newRow("no folder, no command") << QStringList {} << "exe" << bin << ""
                                           << "" << x64 << NoProgram << "" << none << ""
                                           << ""
                                           << "No game program found: no game folder is set";
    // The command is taken before the folder is searched, although etl.x86_64 is there. Its first
    // word stays as typed: the PATH of this row holds no env, and that is no error here.
    QTest::newRow("command wins, quoted argument with a blank")
        << QStringList {"etl.x86_64", "ET.exe"} << "exe" << bin << "<g>"
        << "env WINEPREFIX=/home/me/.wine-et wine \"/games/Enemy Territory/ET.exe\"" << x64 << int(GameProgram::Command)
        << "env" << QStringList {"WINEPREFIX=/home/me/.wine-et", "wine", "/games/Enemy Territory/ET.exe"} << "<g>"
        << "command"
        << "";
    // The home folder is passed on as given; the test never creates it.
    QTest::newRow("command without a folder runs in home")
        << QStringList {} << "" << bin << ""
        << "flatpak run com.etlegacy.ETLegacy" << x64 << int(GameProgram::Command) << "flatpak"
        << QStringList {"run", "com.etlegacy.ETLegacy"} << "<home>"
        << "command"
        << "";
    // A folder that is set but gone would be no place to start a program in, so home takes over
    // here as well.
    QTest::newRow("command with a missing folder runs in home")
        << QStringList {} << "" << bin << "<g>/gone"
        << "steam -applaunch 1873030" << x64 << int(GameProgram::Command) << "steam"
        << QStringList {"-applaunch", "1873030"} << "<home>"
        << "command"
        << "";
    QTest::newRow("blank command is no command")
        << QStringList {"etl"} << "" << bin << "<g>"
        << "   " << x64 << int(GameProgram::Native) << "<g>/etl" << none << "<g>"
        << "etl (native)"
        << "";
    // A broken command is an error of its own and does not fall back to etl.x86_64, which would
    // start something the player did not ask for.
    QTest::newRow("command with an unclosed quote finds nothing")
        << QStringList {"etl.x86_64", "ET.exe"} << "exe" << bin << "<g>"
        << "\"/home/me/my launcher/et\" --profile 'two words" << x64 << NoProgram << "" << none << ""
        << ""
        << "The command has an unclosed quote";
    QTest::newRow("command quoted as a shell line")
        << QStringList {} << "" << bin << "<g>"
        << "\"/home/me/my launcher/et\" --profile 'two words'" << x64 << int(GameProgram::Command)
        << "/home/me/my launcher/et" << QStringList {"--profile", "two words"} << "<g>"
        << "command"
        << "";
    // The semicolon stays on the program name and the rest are arguments, as no shell reads this
    // line.
    QTest::newRow("shell syntax stays literal") << QStringList {} << "" << bin << "<g>"
                                                << "et; touch pwned $(id) > out" << x64 << int(GameProgram::Command)
                                                << "et;" << QStringList {"touch", "pwned", "$(id)", ">", "out"} << "<g>"
                                                << "command"
                                                << "";
}

void TestGameProgram::findGameProgram()
{
    QFETCH(QStringList, files);
    QFETCH(QString, wine);
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, command);
    QFETCH(QString, architecture);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString game = dir.filePath("Enemy Territory");
    // Created even for rows without files, so that "nothing there" and "folder missing" are
    // different cases.
    QVERIFY(QDir().mkpath(game));
    for (const QString &entry : files)
        QVERIFY(make(game, entry));
    if (!wine.isEmpty())
        QVERIFY(make(dir.filePath("bin"), wine == "644" ? "wine:644" : "wine"));
    // A relative PATH entry would find this folder's bin/wine.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());

    // The command goes in without expand(), so a placeholder in that column would stay literal.
    const Result<GameProgram> result =
        ::findGameProgram(expand(folder, dir), command, expand(path, dir), dir.filePath("home"), architecture);
    // Has to come before the comparisons: a failing one returns from the slot, and later tests
    // would start in a temporary folder that has been removed.
    QDir::setCurrent(previous);

    // Without a result an empty GameProgram stands in, so program, arguments and name can be
    // compared with the empty values of those rows, and value() is not called on a failure.
    const GameProgram found = result ? result.value() : GameProgram {};
    QTEST(result ? int(found.kind) : NoProgram, "kind");
    QFETCH(QString, program);
    QCOMPARE(found.program, expand(program, dir));
    QFETCH(QStringList, arguments);
    for (QString &argument : arguments)
        argument = expand(argument, dir);
    QCOMPARE(found.arguments, arguments);
    QFETCH(QString, workingFolder);
    if (result)
        QCOMPARE(found.workingFolder, expand(workingFolder, dir));
    QTEST(found.name, "name");
    QFETCH(QString, error);
    // On success the expected text is empty, so a found program must not carry a problem as well.
    QCOMPARE(result.problem(), expand(error, dir));
    // A typing slip is said where the command is typed; nothing else is one.
    QCOMPARE(!readableCommand(command), error.contains(QLatin1String("unclosed quote")));
}

void TestGameProgram::lastOutputLine_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("line");
    QTest::newRow("last line") << QByteArray("starting\nno renderer\n") << "no renderer";
    QTest::newRow("without line end") << QByteArray("a\nb") << "b";
    // Lines with nothing but blanks or a carriage return are passed over from the end until one
    // has text.
    QTest::newRow("blank lines after it") << QByteArray("a\nerr: bad exe\n\n  \r\n") << "err: bad exe";
    QTest::newRow("CRLF and blanks trimmed")
        << QByteArray("x\r\n  wine: cannot find L\"C:\\\\ET.exe\"  \r\n") << "wine: cannot find L\"C:\\\\ET.exe\"";
    QTest::newRow("no output") << QByteArray() << "";
    // The limit is 200 characters with the ellipsis included: 199 of the 300 letters, then the
    // mark.
    QTest::newRow("long line cut") << QByteArray(300, 'e') + '\n' << QString(199, 'e') + QChar(0x2026);
    // One mebibyte without a line break comes first, so reading only the start of the log would
    // miss the line.
    QTest::newRow("long output: the end counts") << QByteArray(1 << 20, 'x') + "\nlast\n"
                                                 << "last";
}

void TestGameProgram::lastOutputLine()
{
    QFETCH(QByteArray, output);
    QTemporaryDir dir;
    QFile file(dir.filePath("game.log"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(output);
    file.close();
    QTEST(::lastOutputLine(file.fileName()), "line");
    // A log that is not there counts as no output and is no error.
    QCOMPARE(::lastOutputLine(dir.filePath("missing.log")), QString());
}

void TestGameProgram::failedStartMessage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("with output") << 3 << "no renderer"
                                 << "Enemy Territory ended at once with exit code 3: no renderer";
    // With no line to show, the colon goes as well.
    QTest::newRow("without output") << 53 << ""
                                    << "Enemy Territory ended at once with exit code 53";
}

void TestGameProgram::failedStartMessage()
{
    QFETCH(int, code);
    QFETCH(QString, line);
    QTEST(::failedStartMessage(code, line), "message");
}

QTEST_GUILESS_MAIN(TestGameProgram)
#include "tst_gameprogram.moc"
