#include "game/gameprocess.h"
#include "game/rightsstart.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

#include <shellapi.h>

// A game Windows starts only with administrator rights. Wine has none, so a
// program that is no program stands in for the refusal (ERROR_BAD_EXE_FORMAT
// in place of ERROR_ELEVATION_REQUIRED), and the start through the shell
// starts the stand-in game instead: the refusal is found by asking
// CreateProcess again, the game is followed by its handle, a declined
// prompt is told.
namespace {

// The values of the last call. The counter tells "not called" from a call with empty values.
struct Asked {
    QString program;
    QStringList arguments;
    QString folder;
    int starts = 0;
};
Asked asked;
QString standIn;
unsigned long answer = 0;

RightsStart startStandIn(const QString &program, const QStringList &arguments, const QString &folder)
{
    asked.program = program;
    asked.arguments = arguments;
    asked.folder = folder;
    ++asked.starts;
    if (answer != 0)
        return {nullptr, answer};
    return systemRightsStarter().start(standIn, arguments, folder);
}

} // namespace

class TestGameRights : public QObject {
    Q_OBJECT

private slots:
    void init();
    void commandLine_data();
    void commandLine();
    void refusedGameStartsWithRights();
    void declinedOrFailed_data();
    void declinedOrFailed();
    void otherFailureIsNoRefusal();
    void quickFailureIsTold();

private:
    GameProgram refusedGame();
    QString launchRecord() const;

    // One folder for the whole run: files of earlier cases and rows stay in it until the test
    // object is destroyed.
    QTemporaryDir dir;
};

void TestGameRights::init()
{
    asked = {};
    answer = 0;
    QVERIFY(dir.isValid());
    // A stand-in game of its own for each case: its record and quit file lie beside it.
    standIn = dir.filePath(QStringLiteral("%1/Game.exe").arg(QTest::currentTestFunction()));
    QDir().mkpath(QFileInfo(standIn).absolutePath());
    // QFile::copy() does not overwrite, so the copy left by an earlier row has to go first.
    QFile::remove(standIn);
    QVERIFY(QFile::copy(QStringLiteral(RIGHTS_GAME), standIn));
}

GameProgram TestGameRights::refusedGame()
{
    // Named like the game, but no program: CreateProcess refuses it.
    const QString folder = dir.filePath(QStringLiteral("game folder"));
    QDir().mkpath(folder);
    // Closed when this function returns, so the text is written and the file no longer held open
    // by the time a start is tried.
    QFile fake(folder + QStringLiteral("/ET.exe"));
    if (fake.open(QIODevice::WriteOnly))
        fake.write("not a program");
    GameProgram game;
    game.program = fake.fileName();
    game.workingFolder = folder;
    return game;
}

QString TestGameRights::launchRecord() const
{
    QFile record(QFileInfo(standIn).absolutePath() + QStringLiteral("/launch.txt"));
    return record.open(QIODevice::ReadOnly) ? QString::fromUtf8(record.readAll()) : QString();
}

void TestGameRights::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain") << QStringList {"+set", "fs_game", "etpro"};
    // An empty argument must come out as a pair of quotes, or it would vanish from the line.
    QTest::newRow("blanks and an empty one") << QStringList {"+set name", "", "x\ty"};
    QTest::newRow("quotes") << QStringList {"say \"hi\"", "\"", "a\"b"};
    QTest::newRow("backslashes") << QStringList {"C:\\dir\\", "a\\\\b", "a\\\"b", "\\\\"};
    // The blank forces quotes, and a single backslash before the closing quote would escape it.
    // The line therefore needs "C:\Program Files\\" to give back one trailing backslash.
    QTest::newRow("backslashes before a blank's closing quote") << QStringList {"C:\\Program Files\\"};
}

// What the shell is given splits back into the same arguments.
void TestGameRights::commandLine()
{
    QFETCH(QStringList, arguments);
    // CommandLineToArgvW reads the first word by rules of its own, so a program name takes that
    // place and the loop starts at 1.
    const QString line = QStringLiteral("game.exe ") + windowsCommandLine(arguments);
    int count = 0;
    LPWSTR *words = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(line.utf16()), &count);
    QStringList split;
    for (int i = 1; words && i < count; ++i)
        split << QString::fromWCharArray(words[i]);
    LocalFree(words);
    QCOMPARE(split, arguments);
}

void TestGameRights::refusedGameStartsWithRights()
{
    const QString logFolder = dir.filePath(QStringLiteral("logs"));
    QDir().mkpath(logFolder);
    GameProcess game;
    game.setRightsStarter({ERROR_BAD_EXE_FORMAT, &startStandIn});
    QSignalSpy failed(&game, &GameProcess::startFailed);
    QSignalSpy ended(&game, &GameProcess::ended);
    GameProgram program = refusedGame();
    program.arguments = QStringList {"+set", "fs_game", "etmain"};

    // The program's own arguments come first and those of this call after them, as the record
    // below confirms.
    QVERIFY(game.startGame(program, {"+connect", "host name:27960"}, logFolder));
    QCOMPARE(asked.starts, 1);
    QCOMPARE(asked.program, program.program);
    QCOMPARE(asked.folder, program.workingFolder);
    QVERIFY(game.running());
    // No log is named for a game started this way, although a log folder was given.
    QVERIFY(game.logFile().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!launchRecord().isEmpty(), 60000);
    // The first line is the working folder. Each line ends with a newline, so splitting leaves one
    // empty string at the end.
    QCOMPARE(launchRecord().split(QLatin1Char('\n')),
             (QStringList {QDir::toNativeSeparators(program.workingFolder), "+set", "fs_game", "etmain", "+connect",
                           "host name:27960", ""}));
    QVERIFY(failed.isEmpty());
    QVERIFY(ended.isEmpty());

    QFile quit(QFileInfo(standIn).absolutePath() + QStringLiteral("/quit"));
    QVERIFY(quit.open(QIODevice::WriteOnly));
    quit.close();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QVERIFY(!game.running());
    QVERIFY(failed.isEmpty());
}

void TestGameRights::declinedOrFailed_data()
{
    QTest::addColumn<qulonglong>("error");
    QTest::addColumn<QString>("told");
    QTest::newRow("prompt declined") << qulonglong(ERROR_CANCELLED)
                                     << "Enemy Territory was not started: administrator rights were declined.";
    QTest::newRow("other failure") << qulonglong(ERROR_ACCESS_DENIED) << "Enemy Territory could not be started: ";
}

void TestGameRights::declinedOrFailed()
{
    QFETCH(qulonglong, error);
    QFETCH(QString, told);
    answer = error;
    GameProcess game;
    game.setRightsStarter({ERROR_BAD_EXE_FORMAT, &startStandIn});
    QSignalSpy failed(&game, &GameProcess::startFailed);
    // True although the start fails: the failure is told by the signal, not by the return value.
    QVERIFY(game.startGame(refusedGame(), {}, dir.path()));
    QCOMPARE(asked.starts, 1);
    // Compared without running the event loop, so the signal has to be sent from within
    // startGame().
    QCOMPARE(failed.size(), 1);
    const QString why = failed.at(0).at(0).toString();
    QVERIFY2(why.startsWith(told), qPrintable(why));
    // A declined prompt is a complete sentence, while the other message must go on after the colon
    // with a reason.
    QVERIFY(why.size() > told.size() || error == ERROR_CANCELLED);
    QVERIFY(!game.running());
}

// A start refused for another reason is no reason to ask for rights.
void TestGameRights::otherFailureIsNoRefusal()
{
    GameProcess game;
    // The file still fails with ERROR_BAD_EXE_FORMAT, which no longer matches the code taken for a
    // refusal.
    game.setRightsStarter({ElevationRequired, &startStandIn});
    QSignalSpy failed(&game, &GameProcess::startFailed);
    QVERIFY(game.startGame(refusedGame(), {}, dir.path()));
    QCOMPARE(asked.starts, 0);
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.at(0).at(0).toString().startsWith("Enemy Territory could not be started: "),
             qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(!game.running());
}

// Ended at once with an error: told as a failed start, after the end.
void TestGameRights::quickFailureIsTold()
{
    GameProcess game;
    game.setRightsStarter({ERROR_BAD_EXE_FORMAT, &startStandIn});
    QSignalSpy failed(&game, &GameProcess::startFailed);
    QSignalSpy ended(&game, &GameProcess::ended);
    QVERIFY(game.startGame(refusedGame(), {"exit=3"}, dir.path()));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Enemy Territory ended at once with exit code 3"));
}

QTEST_GUILESS_MAIN(TestGameRights)
#include "tst_gamerights.moc"
