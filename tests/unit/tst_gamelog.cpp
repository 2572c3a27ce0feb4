#include "game/gameprocess.h"
#include "platform/files.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The relay as the program starts it: the game's pipe on 0, the log on 1,
// the ready byte on 3.
class Relay {
public:
    Relay(const QString &log, qint64 bound)
    {
        int output[2], ready[2];
        if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0)
            return;
        const int file = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[0], 0);
        posix_spawn_file_actions_adddup2(&actions, file, 1);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        const QByteArray program = TRAYLET_RELAY;
        const QByteArray limit = QByteArray::number(bound);
        char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(limit.constData()), nullptr};
        if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[0]);
        ::close(file);
        ::close(ready[1]);
        writer = output[1];
        char byte = 0;
        if (pid > 0 && ::read(ready[0], &byte, 1) == 1)
            started = byte == 'r';
        ::close(ready[0]);
    }
    ~Relay()
    {
        if (writer >= 0)
            ::close(writer);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }

    bool write(const QByteArray &data) const
    {
        return ::write(writer, data.constData(), size_t(data.size())) == data.size();
    }
    // Everything written so far has been read by the relay (so all before it has been handled).
    bool drained() const
    {
        int waiting = -1;
        return ::ioctl(writer, FIONREAD, &waiting) == 0 && waiting == 0;
    }
    // How many more bytes its log may grow by: a full disk, as the relay meets it.
    bool limitFileSize(rlim_t bytes) const
    {
        rlimit limit = {};
        if (::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0)
            return false;
        limit.rlim_cur = bytes; // the hard limit stays: raising it back needs a privilege
        return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
    }

    pid_t pid = -1;
    int writer = -1;
    bool started = false;
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray Note = "\n[sorvant-traylet: the game's output in between was left out: the log keeps at most "
                        "its first half and the newest]\n";
const QByteArray Lost = "\n[sorvant-traylet: the game's output in between was lost: the log could not be written]\n";

} // namespace

// The game's log: the relay that bounds it and the rotation of the logs.
class TestGameLog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cutKeepsTheLineItFallsIn();
    void refusedWritesLeaveAMarkNotAHole();
    void oldestByWhenWritten_data();
    void oldestByWhenWritten();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestGameLog::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// The bound is met in the middle of the game's last line, whose start came
// in an earlier read: the log still ends with that whole line.
void TestGameLog::cutKeepsTheLineItFallsIn()
{
    const QString log = dir->filePath("game.log");
    Relay relay(log, 980);
    QVERIFY(relay.started);
    QByteArray lines;
    for (int i = 0; i < 15; ++i)
        lines += QByteArray("line ") + QByteArray::number(i + 10) + ' ' + QByteArray(55, 'a') + '\n';
    QCOMPARE(lines.size(), 960);
    QVERIFY(relay.write(lines));
    QTRY_COMPARE(contentOf(log), lines);
    QVERIFY(relay.write("fatal: could not "));
    QTRY_COMPARE(contentOf(log), lines + "fatal: could not ");
    QVERIFY(relay.write("load map oasis\n"));
    QTRY_VERIFY(contentOf(log).endsWith('\n') && contentOf(log).size() < 960);

    const QByteArray kept = contentOf(log);
    QCOMPARE(kept, lines.left(490) + Note + "fatal: could not load map oasis\n");
}

// A full disk (the relay's file size limit) refuses writes in the middle of
// a line; once there is room again the log goes on where the file ends,
// with the gap marked, never as a run of NUL bytes.
void TestGameLog::refusedWritesLeaveAMarkNotAHole()
{
    const QString log = dir->filePath("game.log");
    Relay relay(log, 1024 * 1024);
    QVERIFY(relay.started);
    QVERIFY(relay.write("first line\n"));
    QTRY_COMPARE(contentOf(log), QByteArray("first line\n"));

    QVERIFY(relay.limitFileSize(16)); // room for five more bytes
    QVERIFY(relay.write("second line\n"));
    QTRY_COMPARE(contentOf(log), QByteArray("first line\nsecon"));
    // Once the relay has read this, it has met the refusal of the line before.
    QVERIFY(relay.write("third line\n"));
    QTRY_VERIFY(relay.drained());
    QVERIFY(relay.limitFileSize(RLIM_INFINITY));
    QVERIFY(relay.write("last line\n"));
    QTRY_VERIFY(contentOf(log).endsWith("last line\n"));

    // The third line may have met the room again, or not.
    const QByteArray written = contentOf(log);
    QVERIFY2(!written.contains('\0'), written.toPercentEncoding().constData());
    QVERIFY2(written == "first line\nsecon" + Lost + "last line\n"
                 || written == "first line\nsecon" + Lost + "third line\nlast line\n",
             written.constData());
}

void TestGameLog::oldestByWhenWritten_data()
{
    // The logs there before a launch, "name@age" (age in hours, negative
    // for a time in the future), and those that stay beside the new one.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("a clock once ahead named the older ones")
        << QStringList {"game-20991231-000000-001.log@120", "game-20991231-000000-002.log@96",
                        "game-20991231-000000-003.log@72",  "game-20991231-000000-004.log@48",
                        "game-20991231-000000-005.log@24",  "game-20200101-000000-000.log@1"}
        << QStringList {"game-20200101-000000-000.log", "game-20991231-000000-003.log", "game-20991231-000000-004.log",
                        "game-20991231-000000-005.log"};
    QTest::newRow("a clock once ahead dated them")
        << QStringList {"game-20241010-000000-001.log@-600000", "game-20241010-000000-002.log@-600000",
                        "game-20241010-000000-003.log@-600000", "game-20241010-000000-004.log@-600000",
                        "game-20241010-000000-005.log@-600000", "game-20240101-000000-000.log@2"}
        << QStringList {"game-20240101-000000-000.log", "game-20241010-000000-003.log", "game-20241010-000000-004.log",
                        "game-20241010-000000-005.log"};
    QTest::newRow("fewer than kept") << QStringList {"game-20240101-000000-000.log@2"}
                                     << QStringList {"game-20240101-000000-000.log"};
}

void TestGameLog::oldestByWhenWritten()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, kept);
    const QString folder = dir->filePath("logs");
    QVERIFY(platform::makePrivateFolder(folder));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &spec : before) {
        const QStringList parts = spec.split('@');
        QFile file(folder + '/' + parts.first());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an older game\n");
        QVERIFY(file.setFileTime(now.addSecs(-3600 * parts.last().toLongLong()), QFileDevice::FileModificationTime));
    }

    GameProcess game;
    QSignalSpy ended(&game, &GameProcess::ended);
    const Result<> started =
        game.startGame(GameProgram {GameProgram::Command, "true", {}, dir->path(), "true"}, {}, QString(folder));
    QVERIFY2(started, qPrintable(started.problem()));
    QTRY_VERIFY(game.logComplete() && ended.count() == 1);

    const QString fresh = QFileInfo(game.logFile()).fileName();
    QStringList expected = kept;
    expected << fresh;
    expected.sort();
    QCOMPARE(QDir(folder).entryList({"game-*.log"}, QDir::Files, QDir::Name), expected);
}

QTEST_GUILESS_MAIN(TestGameLog)
#include "tst_gamelog.moc"
