/*
 * Exercises single-instance handling through real local sockets and lock files, with both ends
 * mostly inside this one process. Before a test or data row, a fresh temporary folder becomes
 * XDG_RUNTIME_DIR and a listening primary is created in it; afterwards both go away again. The
 * tests then add further instances for the same program path, raw sockets with hand-built frames,
 * or prepared files, and watch what the listening instance reports. That instance works from the
 * test thread's event loop, so the waiting macros are what let it accept and read, and blocking
 * sends run in a worker thread.
 */
#include "app/singleapplication.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class TestSingleApplication : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondObjectSeesTheFirst();
    void handsOffWholeMessage_data();
    void handsOffWholeMessage();
    void refusesOversizedMessage();
    void dropsOversizedAndStalledSenders();
    void sendWithoutInstanceTimesOut();
    void replacesLeftoverSocketFile();
    void lockPlaces_data();
    void lockPlaces();
    void dropsOldestOfAFlood();

private:
    QByteArray framed(const QByteArray &body, quint32 declared) const;

    // Backs the socket and lock of the current test, so it has to outlive primary.
    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<SingleApplication> primary;
    // Canonical path of the running test binary. Passing this same value to several instances is
    // what makes them count as one program.
    QString program;
    // Used by the "other copy" row alone. It is a member so that cleanup can still end the process
    // after a failed check has left the test early.
    QProcess otherCopy;
};

void TestSingleApplication::init()
{
    runtime = std::make_unique<QTemporaryDir>();
    // Has to be set before the constructor below, since the instance takes its lock and socket
    // place from the environment.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    // The lock counts only when its process runs this program file: the test's own.
    program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    primary = std::make_unique<SingleApplication>(program);
    QVERIFY(!primary->isRunning());
    QVERIFY(primary->listen());
}

// Runs after a failed test too, so nothing here may assume that the test got to its end.
// XDG_CACHE_HOME is unset because init does not touch it, while XDG_RUNTIME_DIR is simply
// overwritten by the next init.
void TestSingleApplication::cleanup()
{
    if (otherCopy.state() != QProcess::NotRunning) {
        otherCopy.kill();
        otherCopy.waitForFinished();
    }
    qunsetenv("XDG_CACHE_HOME");
    // The instance goes before its folder, so that it can still release its files there.
    primary.reset();
    runtime.reset();
}

// Builds a raw frame: a four-byte big-endian length, then the body. The declared length is
// separate from the real one so that tests can lie about it: framed("half", 100) yields 00 00 00
// 64 and four bytes of body.
QByteArray TestSingleApplication::framed(const QByteArray &body, quint32 declared) const
{
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(declared, header.data());
    return header + body;
}

// Shows that the lock also separates two objects within one process, and that the identity follows
// the program path and not the process.
void TestSingleApplication::secondObjectSeesTheFirst()
{
    SingleApplication second(program);
    QVERIFY(second.isRunning());
    QVERIFY(!second.listen());

    // Another program file is another identity.
    SingleApplication elsewhere(runtime->filePath(QStringLiteral("other/sorvant-traylet")));
    QVERIFY(!elsewhere.isRunning());
}

// Supplies the rows for the test of the same name without the suffix. The last row is exactly as
// long as the cap, the largest message that must still pass; one character more is tested in
// refusesOversizedMessage.
void TestSingleApplication::handsOffWholeMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("program only") << QStringLiteral("/usr/bin/sorvant-traylet");
    QTest::newRow("pipes and link") << QStringLiteral("/p|sorvant://connect?server=1.2.3.4:27960/|");
    QTest::newRow("non-ascii") << QString::fromLatin1("/p|caf\xe9");
    QTest::newRow("at the cap") << QString(SingleApplication::MaxMessageBytes, QLatin1Char('x'));
}

void TestSingleApplication::handsOffWholeMessage()
{
    QFETCH(QString, message);
    QSignalSpy received(primary.get(), &SingleApplication::messageReceived);

    bool sent = false;
    // The send waits for the primary, which can only answer while this thread runs its event loop.
    // Sending from here directly would leave both sides waiting, so a worker sends while
    // QTRY_COMPARE below keeps events moving.
    std::unique_ptr<QThread> sender(
        QThread::create([&] { sent = SingleApplication(program).sendMessage(message, 5000).ok(); }));
    sender->start();
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(sender->wait(5000));
    // The flag is written by the worker without a lock, so it may be read only after wait() has
    // returned true.
    QVERIFY(sent);
    QCOMPARE(received.at(0).at(0).toString(), message);
}

void TestSingleApplication::refusesOversizedMessage()
{
    QSignalSpy received(primary.get(), &SingleApplication::messageReceived);
    const QString tooLong(SingleApplication::MaxMessageBytes + 1, QLatin1Char('x'));
    QVERIFY(!SingleApplication(program).sendMessage(tooLong, 1000));
    // Gives a wrongly delivered message time to arrive; without this turn of the event loop the
    // zero count would prove nothing.
    QTest::qWait(100);
    QCOMPARE(received.count(), 0);
}

void TestSingleApplication::dropsOversizedAndStalledSenders()
{
    QSignalSpy received(primary.get(), &SingleApplication::messageReceived);

    QLocalSocket oversized;
    oversized.connectToServer(primary->socketPath());
    // Succeeds although the primary shares this thread: the system completes a local connection
    // once it is queued, before the server accepts it.
    QVERIFY(oversized.waitForConnected(1000));
    // Only one body byte follows the excessive length, so the disconnect has to come from the
    // header alone and not from the amount of data received.
    oversized.write(framed("x", SingleApplication::MaxMessageBytes + 1));
    QTRY_COMPARE(oversized.state(), QLocalSocket::UnconnectedState);

    QLocalSocket stalled;
    stalled.connectToServer(primary->socketPath());
    QVERIFY(stalled.waitForConnected(1000));
    // Promises 100 bytes and sends 4, a length within bounds that never completes. Only the read
    // timeout can end this connection, hence the wait of ReadTimeout plus two seconds of slack.
    stalled.write(framed("half", 100));
    QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QLocalSocket::UnconnectedState, SingleApplication::ReadTimeout + 2000);
    QCOMPARE(received.count(), 0);

    // The instance still takes the next good message.
    QLocalSocket good;
    good.connectToServer(primary->socketPath());
    QVERIFY(good.waitForConnected(1000));
    // The declared 16 is the exact body length: 2 for "p|", 7 for "server=" and 7 for the address.
    // Change both together, or the frame stays incomplete or is cut short.
    good.write(framed("p|server=1.2.3.4", 16));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("p|server=1.2.3.4"));
}

void TestSingleApplication::sendWithoutInstanceTimesOut()
{
    primary.reset();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!SingleApplication(program).sendMessage(QStringLiteral("p"), 300));
    // Ten times the requested 300 ms, so a slow machine passes while a send that ignores its
    // timeout does not.
    QVERIFY(clock.elapsed() < 3000);
}

void TestSingleApplication::replacesLeftoverSocketFile()
{
    // Copied first, because the object that knows the path is destroyed on the next line.
    const QString socketPath = primary->socketPath();
    primary.reset();
    // What a killed instance leaves behind: a socket file nobody listens on.
    QFile leftover(socketPath);
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    // The path is occupied but no lock is held, so this start must count itself as first and still
    // be able to listen there. The send below then proves that the new socket really works.
    SingleApplication next(program);
    QVERIFY(!next.isRunning());
    QVERIFY(next.listen());
    QSignalSpy received(&next, &SingleApplication::messageReceived);
    std::unique_ptr<QThread> sender(
        QThread::create([&] { SingleApplication(program).sendMessage(QStringLiteral("again"), 5000).ok(); }));
    sender->start();
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(sender->wait(5000));
}

// The words in the first two columns are keys that lockPlaces turns into environment settings and
// files. Rows with a "private" runtime vary the lock and expect it to be replaced in place; the
// others spoil the runtime folder and expect the fallback under the cache folder.
void TestSingleApplication::lockPlaces_data()
{
    QTest::addColumn<QString>("runtime"); // what XDG_RUNTIME_DIR is
    QTest::addColumn<QString>("lock"); // what lies under the lock's name beforehand
    QTest::addColumn<bool>("ownFolder"); // the lock ends up in the program's own folder
    QTest::addColumn<bool>("locked"); // a lock is had (else: started lockless, with a reason)

    QTest::newRow("runtime unset") << "unset"
                                   << "none" << true << true;
    QTest::newRow("runtime not absolute") << "relative"
                                          << "none" << true << true;
    QTest::newRow("runtime 0755") << "0755"
                                  << "none" << true << true;
    QTest::newRow("runtime shared 1777 with a squatter") << "1777"
                                                         << "squatter" << true << true;
    QTest::newRow("runtime of another user") << "other"
                                             << "none" << true << true;
    QTest::newRow("runtime is a symlink") << "symlink"
                                          << "none" << true << true;
    QTest::newRow("empty lock") << "private"
                                << "empty" << false << true;
    QTest::newRow("garbage lock") << "private"
                                  << "garbage" << false << true;
    QTest::newRow("lock of a dead process") << "private"
                                            << "dead" << false << true;
    QTest::newRow("lock is a folder") << "private"
                                      << "folder" << false << true;
    QTest::newRow("lock is a symlink") << "private"
                                       << "symlink" << false << true;
    QTest::newRow("lock of another copy of the program") << "private"
                                                         << "other copy" << false << true;
    // A new pid namespace or boot can give the new process the dead holder's pid.
    QTest::newRow("lock naming this very process") << "private"
                                                   << "own pid" << false << true;
    QTest::newRow("no folder to be had") << "unset"
                                         << "no cache" << true << false;
}

// Prepares the folder and lock of one row, starts an instance and checks where its lock landed. A
// successful start must also be visible to a second instance and take its message. The rows that
// change ownership to uid 65534 need the right to call chown, normally root.
void TestSingleApplication::lockPlaces()
{
    // Hides the member of the same name, which is why the temporary folder is reached through
    // this->runtime below.
    QFETCH(QString, runtime);
    QFETCH(QString, lock);
    QFETCH(bool, ownFolder);
    QFETCH(bool, locked);

    // The instance from init holds the lock in the very folder that the "private" rows use, so it
    // has to go before anything is planted there.
    primary.reset();
    const QDir base(runtime.isEmpty() ? QString() : this->runtime->path());
    const QString cache = base.filePath(QStringLiteral("cache"));
    const QString ownRuntime = cache + QStringLiteral("/sorvant-traylet");
    const QString given = base.filePath(QStringLiteral("given"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    if (lock == QLatin1String("no cache")) {
        QFile blocker(cache);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder would go
    }
    if (runtime == QLatin1String("unset")) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (runtime == QLatin1String("relative")) {
        qputenv("XDG_RUNTIME_DIR", "runtime");
    } else if (runtime == QLatin1String("symlink")) {
        // The link leads to the private temporary folder, which would be accepted under its real
        // path. Being a link is thus the only reason to refuse it.
        QVERIFY(QFile::link(this->runtime->path(), given));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(given));
    } else if (runtime == QLatin1String("private")) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(this->runtime->path()));
    } else {
        QVERIFY(QDir().mkpath(given));
        // The "other" row gets 0700, so that ownership alone disqualifies the folder. The mode is
        // set by chmod because the one from mkpath depends on the umask.
        const int mode = runtime == QLatin1String("1777") ? 01777 : runtime == QLatin1String("0755") ? 0755 : 0700;
        QVERIFY(::chmod(QFile::encodeName(given).constData(), mode_t(mode)) == 0);
        if (runtime == QLatin1String("other"))
            QVERIFY(::chown(QFile::encodeName(given).constData(), 65534, 65534) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(given));
    }

    // The names the program would use in the given folder, taken first.
    const QString probe = SingleApplication(program).socketPath();
    // Only the file name is used, since the probe's folder may already be the fallback. The lock
    // shares the socket's base name and differs in its suffix.
    const QString name = QFileInfo(probe).completeBaseName();
    const QString folder = runtime == QLatin1String("private") ? this->runtime->path() : given;
    const QString lockPath = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
    // The symlink row points its lock here. Writing or truncating through that link would change
    // the text, which is compared at the end.
    const QString target = base.filePath(QStringLiteral("target"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    if (lock == QLatin1String("squatter")) {
        // Another user's lock and socket under the expected names, with a live pid.
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nsorvant-traylet\n"
                   + QSysInfo::machineHostName().toUtf8() + "\n");
        file.close();
        QVERIFY(::chown(QFile::encodeName(lockPath).constData(), 65534, 65534) == 0);
    } else if (lock == QLatin1String("other copy")) {
        // A live process by the program's name, run from another path.
        const QString copy = base.filePath(QFileInfo(program).fileName());
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
        otherCopy.start(copy, {"60"});
        QVERIFY(otherCopy.waitForStarted());
        // Until the child has switched to the copy, its /proc entry can still name the test
        // binary, and the lock would then look like that of a genuine instance.
        QTRY_VERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(otherCopy.processId())) == copy);
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(otherCopy.processId()) + "\n" + QFileInfo(program).fileName().toUtf8() + "\n"
                   + QSysInfo::machineHostName().toUtf8() + "\n");
    } else if (lock == QLatin1String("folder")) {
        // The inner folder makes the obstacle non-empty, so a plain file removal or rmdir cannot
        // clear it.
        QVERIFY(QDir().mkpath(lockPath + QStringLiteral("/inside")));
    } else if (lock == QLatin1String("symlink")) {
        QVERIFY(QFile::link(target, lockPath));
    } else if (lock != QLatin1String("none") && lock != QLatin1String("no cache")) {
        // The "empty" row matches none of the branches below and leaves a file of zero length. The
        // pid of the "dead" row, 999999999, lies above the 4194304 that Linux allows at most, so
        // no process can have it.
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (lock == QLatin1String("garbage"))
            file.write("\xff\x00 not a lock\n\n\n");
        else if (lock == QLatin1String("dead"))
            file.write("999999999\nsorvant-traylet\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        else if (lock == QLatin1String("own pid"))
            file.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n"
                       + QFileInfo(program).fileName().toUtf8() + "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }

    SingleApplication instance(program);
    QVERIFY(!instance.isRunning());
    QCOMPARE(instance.lockHeld().ok(), locked);
    QCOMPARE(instance.listen().ok(), locked);
    // Tells replacing a bad lock in place from moving to the fallback folder. It holds for the
    // lockless start too, which still reports a path in its own folder.
    QCOMPARE(QFileInfo(instance.socketPath()).absolutePath(), ownFolder ? ownRuntime : folder);
    if (locked) {
        struct stat place = {};
        // lstat does not follow links, so a symlink in the folder's place would fail the S_ISDIR
        // check instead of passing as its target.
        QCOMPARE(::lstat(QFile::encodeName(QFileInfo(instance.socketPath()).absolutePath()).constData(), &place), 0);
        QVERIFY(S_ISDIR(place.st_mode));
        // The mask keeps the setuid, setgid and sticky bits, so 01700 would fail just as 0755
        // does.
        QCOMPARE(int(place.st_mode & 07777), 0700);
        // The lock is held: the next start sees a live instance and hands off to it.
        SingleApplication second(program);
        QVERIFY(second.isRunning());
        QVERIFY(second.lockHeld());
        QSignalSpy received(&instance, &SingleApplication::messageReceived);
        bool sent = false;
        std::unique_ptr<QThread> sender(
            QThread::create([&] { sent = second.sendMessage(QStringLiteral("p"), 5000).ok(); }));
        sender->start();
        QTRY_COMPARE(received.count(), 1);
        QVERIFY(sender->wait(5000));
        QVERIFY(sent);
    } else {
        // The reason has to name the path that could not be used, here the cache path blocked by a
        // plain file.
        QVERIFY(instance.lockHeld().problem().contains(cache));
    }
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
}

// More connections than may be held: the oldest go, the instance keeps taking messages.
void TestSingleApplication::dropsOldestOfAFlood()
{
    QSignalSpy received(primary.get(), &SingleApplication::messageReceived);
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    // Connects one after another, so the front of the vector is the oldest. All the sockets stay
    // in the vector, and a disconnect can therefore only come from the primary.
    for (int i = 0; i < SingleApplication::MaxConnections + 8; ++i) {
        flood.push_back(std::make_unique<QLocalSocket>());
        flood.back()->connectToServer(primary->socketPath());
        QVERIFY(flood.back()->waitForConnected(1000));
    }
    QTRY_COMPARE(flood.front()->state(), QLocalSocket::UnconnectedState);
    // The front socket closing shows only that dropping has begun; the pause lets the remaining
    // disconnects arrive before counting.
    QTest::qWait(100);
    int open = 0;
    for (const auto &socket : flood)
        open += socket->state() == QLocalSocket::ConnectedState ? 1 : 0;
    // Exact on purpose: of MaxConnections + 8 sockets the surplus 8 must be gone, and no more than
    // those.
    QCOMPARE(open, SingleApplication::MaxConnections);

    // The remaining flood sockets are still open and silent, so this sender meets a full instance
    // and gets through only if room is made for it.
    bool sent = false;
    std::unique_ptr<QThread> sender(
        QThread::create([&] { sent = SingleApplication(program).sendMessage(QStringLiteral("after"), 5000).ok(); }));
    sender->start();
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(sender->wait(5000));
    QVERIFY(sent);
}

// Provides a QCoreApplication, whose event loop the sockets and waits need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestSingleApplication)
#include "tst_singleapplication.moc"
