/*
 * Runs the splitter and the program finder of game/gameprogram.h through tables of cases, each row
 * filled by a _data slot and fetched by the slot of the same name. The splitting rows hold the
 * expected words as literals, and both the program's splitter and Windows must produce them. The
 * finding rows describe a small file tree that is built afresh in a temporary folder for each row.
 * The search path and the current folder are changed around the call under test and put back
 * before any result is compared.
 */
#include "game/gameprogram.h"

#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

#include <shellapi.h>

// The player's own command as Windows splits a command line, checked against
// CommandLineToArgvW itself, and which program the Windows rule finds.
// The kind column of a row where nothing is found.
constexpr int NoProgram = -1;

class TestWindowsCommandLine : public QObject {
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void leadingBlanks();
    void find_data();
    void find();

private:
    static QStringList windowsSplit(const QString &command);
};

// The words and their pointers lie in one block from Windows, so they are copied out first and a
// single LocalFree releases them. On failure the pointer is null: the loop does not run, LocalFree
// accepts null, and the list stays empty. The command must not be empty, since Windows would then
// answer with the path of the running program.
QStringList TestWindowsCommandLine::windowsSplit(const QString &command)
{
    int count = 0;
    LPWSTR *words = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(command.utf16()), &count);
    QStringList out;
    for (int i = 0; words && i < count; ++i)
        out << QString::fromWCharArray(words[i]);
    LocalFree(words);
    return out;
}

void TestWindowsCommandLine::split_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("plain words") << "et.exe +set a b" << QStringList {"et.exe", "+set", "a", "b"};
    QTest::newRow("tabs and runs of blanks") << "et.exe \t a   b\t" << QStringList {"et.exe", "a", "b"};
    QTest::newRow("quoted program with blanks") << "\"C:\\Program Files\\ET\\ET.exe\" +connect host"
                                                << QStringList {"C:\\Program Files\\ET\\ET.exe", "+connect", "host"};
    QTest::newRow("program keeps backslashes before a quote") << "\"C:\\dir\\\" x" << QStringList {"C:\\dir\\", "x"};
    // The closing quote ends the program even with no blank after it, so b starts the first
    // argument.
    QTest::newRow("program ends at its closing quote") << "\"a\"b c" << QStringList {"a", "b", "c"};
    // A program word that does not begin with a quote runs to the first blank, and a quote inside
    // it is an ordinary character.
    QTest::newRow("unquoted program keeps quotes") << "a\"b c" << QStringList {"a\"b", "c"};
    QTest::newRow("quoted argument") << "p \"two words\" x" << QStringList {"p", "two words", "x"};
    // In arguments a quote only switches grouping on or off and is dropped, so the blank between b
    // and c is kept and d still joins the same word.
    QTest::newRow("quote inside a word") << "p a\"b c\"d" << QStringList {"p", "ab cd"};
    QTest::newRow("empty quoted argument") << "p \"\" x" << QStringList {"p", "", "x"};
    QTest::newRow("escaped quote") << "p a\\\"b" << QStringList {"p", "a\"b"};
    // Before a quote each pair of backslashes gives one. Two leave a single backslash and a quote
    // that still closes the group, so b is a word of its own.
    QTest::newRow("two backslashes then a quote") << "p \"a\\\\\" b" << QStringList {"p", "a\\", "b"};
    // Three backslashes are one pair and one escape: the pair gives a backslash, the third makes
    // the quote literal.
    QTest::newRow("three backslashes then a quote") << "p a\\\\\\\"b" << QStringList {"p", "a\\\"b"};
    QTest::newRow("backslashes without a quote") << "p C:\\dir\\\\x\\" << QStringList {"p", "C:\\dir\\\\x\\"};
    // The doubled quote gives one literal quote and closes the group, so the blank after b
    // separates. The last quote opens a group with nothing in it and adds nothing to c.
    QTest::newRow("doubled quote in a group ends it") << "p \"a\"\"b c\"" << QStringList {"p", "a\"b", "c"};
    // The first quote opens a group, the next two give a literal quote and close it, so the blank
    // after a separates.
    QTest::newRow("three quotes") << "p \"\"\"a b\"" << QStringList {"p", "\"a", "b"};
    QTest::newRow("unclosed quote runs to the end") << "p \"a b" << QStringList {"p", "a b"};
    QTest::newRow("trailing backslashes") << "p a\\\\" << QStringList {"p", "a\\\\"};
    QTest::newRow("no dollar or percent expansion")
        << "p %USERPROFILE% $HOME" << QStringList {"p", "%USERPROFILE%", "$HOME"};
    // Only blanks and tabs separate words; a line break stays inside its word.
    QTest::newRow("line break is no blank") << "p a\nb" << QStringList {"p", "a\nb"};
}

void TestWindowsCommandLine::split()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QCOMPARE(splitWindowsCommandLine(command), words);
    // The table is Windows' own rule.
    QCOMPARE(windowsSplit(command), words);
}

void TestWindowsCommandLine::leadingBlanks()
{
    // CommandLineToArgvW makes an empty program of a leading blank; a typed
    // command means the word after it.
    QCOMPARE(windowsSplit(" p a").value(0), QString());
    QCOMPARE(splitWindowsCommandLine("  \tp a"), QStringList({"p", "a"}));
    // Nothing but blanks gives no words at all, not one empty word.
    QCOMPARE(splitWindowsCommandLine(" \t "), QStringList());
    QCOMPARE(splitWindowsCommandLine(QString()), QStringList());
}

void TestWindowsCommandLine::find_data()
{
    QTest::addColumn<QString>("layout"); // files made in the test's folder, ';'-separated
    QTest::addColumn<QString>("folder"); // the game folder, relative to the test's folder
    QTest::addColumn<QString>("command"); // "@" stands for the test's folder
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("program"); // relative to the test's folder, or as given
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("workingFolder");
    QTest::addColumn<QString>("error");

    QTest::newRow("ET.exe in the game folder")
        << "game/ET.exe"
        << "game"
        << "" << int(GameProgram::Native) << "game/ET.exe" << QStringList() << "game"
        << "";
    // etl.exe does lie in the folder, yet only ET.exe counts when no command is given.
    QTest::newRow("no ET.exe") << "game/etl.exe"
                               << "game"
                               << "" << NoProgram << "" << QStringList() << ""
                               << "No game program found in @/game: looked for ET.exe";
    QTest::newRow("no folder") << ""
                               << ""
                               << "" << NoProgram << "" << QStringList() << ""
                               << "No game program found: no game folder is set";
    // The working folder stays the game folder although the program lies in tools.
    QTest::newRow("command first, in the game folder")
        << "game/ET.exe;tools/my launcher.exe"
        << "game"
        << "\"@\\tools\\my launcher.exe\" -x \"a b\"" << int(GameProgram::Command) << "tools/my launcher.exe"
        << QStringList {"-x", "a b"} << "game"
        << "";
    QTest::newRow("command without a folder runs at home")
        << "tools/l.exe"
        << ""
        << "@\\tools\\l.exe" << int(GameProgram::Command) << "tools/l.exe" << QStringList() << "home"
        << "";
    // ET.exe is there, but a command whose program is missing is an error and does not fall back
    // to it.
    QTest::newRow("command's program missing") << "game/ET.exe"
                                               << "game"
                                               << "@\\nowhere.exe" << NoProgram << "" << QStringList() << ""
                                               << "The command's program @\\nowhere.exe is not found";
    // Only the search path counts for a bare name, never the game folder.
    QTest::newRow("bare name in the game folder is not taken") << "game/ET.exe;game/runner.exe"
                                                               << "game"
                                                               << "runner.exe" << NoProgram << "" << QStringList() << ""
                                                               << "The command's program runner.exe is not found";
    QTest::newRow("bare name on the search path")
        << "game/ET.exe;path/runner.exe"
        << "game"
        << "runner.exe +x" << int(GameProgram::Command) << "path/runner.exe" << QStringList {"+x"} << "game"
        << "";
}

void TestWindowsCommandLine::find()
{
    QFETCH(QString, layout);
    QFETCH(QString, folder);
    QFETCH(QString, command);
    QFETCH(int, kind);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, workingFolder);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    const QString native = QDir::toNativeSeparators(root);
    // An empty layout makes no files. The files stay empty, as the finder is only asked to find
    // them, not to run them.
    for (const QString &file : layout.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QVERIFY(QDir(root).mkpath(QFileInfo(file).path()));
        QFile made(dir.filePath(file));
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(root).mkpath("home"));
    QVERIFY(QDir(root).mkpath("path"));
    const QByteArray oldPath = qgetenv("PATH");
    // The row's own folder goes before the old search path, so its runner.exe is met first.
    qputenv("PATH", QDir::toNativeSeparators(dir.filePath("path")).toLocal8Bit() + ';' + oldPath);
    // A launch leaves the game folder current: a bare name must still not be found there.
    const QString oldCurrent = QDir::currentPath();
    if (!folder.isEmpty())
        QDir::setCurrent(dir.filePath(folder));

    const Result<GameProgram> found =
        findWindowsGameProgram(folder.isEmpty() ? QString() : dir.filePath(folder),
                               QString(command).replace(QLatin1Char('@'), native), dir.filePath("home"));
    // Both settings belong to the whole process and a failed QCOMPARE leaves the function at once,
    // so they are restored before the first comparison. Windows also cannot remove a folder that
    // is still current, which would hinder the clean-up of the temporary one.
    QDir::setCurrent(oldCurrent);
    qputenv("PATH", oldPath);

    QCOMPARE(found ? int(found.value().kind) : NoProgram, kind);
    // The finder reports the game folder as it was passed, with forward slashes, and the command's
    // program as typed, with backslashes. A backslash in the expected text therefore picks the
    // native spelling for "@". When a program is found the reason must be empty.
    QCOMPARE(found.problem(),
             QString(error).replace(QLatin1Char('@'), error.contains(QLatin1Char('\\')) ? native : root));
    if (kind == NoProgram)
        return;
    const GameProgram game = found.value();
    // Canonical paths are compared, so a different spelling of the same file passes; the working
    // folder below must match as text.
    QCOMPARE(QFileInfo(game.program).canonicalFilePath(), QFileInfo(dir.filePath(program)).canonicalFilePath());
    QCOMPARE(game.arguments, arguments);
    QCOMPARE(game.workingFolder, dir.filePath(workingFolder));
}

QTEST_GUILESS_MAIN(TestWindowsCommandLine)
#include "tst_windowscommandline.moc"
