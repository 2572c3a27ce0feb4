#include "app/singleapplication.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <memory>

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

private:
    QByteArray framed(const QByteArray &body, quint32 declared) const;

    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<SingleApplication> primary;
    QString program;
};

void TestSingleApplication::init()
{
    runtime = std::make_unique<QTemporaryDir>();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    program = runtime->filePath(QStringLiteral("bin/sorvant-traylet"));
    primary = std::make_unique<SingleApplication>(program);
    QVERIFY(!primary->isRunning());
    QVERIFY(primary->listen());
}

void TestSingleApplication::cleanup()
{
    primary.reset();
    runtime.reset();
}

QByteArray TestSingleApplication::framed(const QByteArray &body, quint32 declared) const
{
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(declared, header.data());
    return header + body;
}

void TestSingleApplication::secondObjectSeesTheFirst()
{
    SingleApplication second(program);
    QVERIFY(second.isRunning());
    QVERIFY(!second.listen());

    // Another program file is another identity.
    SingleApplication elsewhere(runtime->filePath(QStringLiteral("other/sorvant-traylet")));
    QVERIFY(!elsewhere.isRunning());
}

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
    std::unique_ptr<QThread> sender(
        QThread::create([&] { sent = SingleApplication(program).sendMessage(message, 5000); }));
    sender->start();
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(sender->wait(5000));
    QVERIFY(sent);
    QCOMPARE(received.at(0).at(0).toString(), message);
}

void TestSingleApplication::refusesOversizedMessage()
{
    QSignalSpy received(primary.get(), &SingleApplication::messageReceived);
    const QString tooLong(SingleApplication::MaxMessageBytes + 1, QLatin1Char('x'));
    QVERIFY(!SingleApplication(program).sendMessage(tooLong, 1000));
    QTest::qWait(100);
    QCOMPARE(received.count(), 0);
}

void TestSingleApplication::dropsOversizedAndStalledSenders()
{
    QSignalSpy received(primary.get(), &SingleApplication::messageReceived);

    QLocalSocket oversized;
    oversized.connectToServer(primary->socketPath());
    QVERIFY(oversized.waitForConnected(1000));
    oversized.write(framed("x", SingleApplication::MaxMessageBytes + 1));
    QTRY_COMPARE(oversized.state(), QLocalSocket::UnconnectedState);

    QLocalSocket stalled;
    stalled.connectToServer(primary->socketPath());
    QVERIFY(stalled.waitForConnected(1000));
    stalled.write(framed("half", 100));
    QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QLocalSocket::UnconnectedState, SingleApplication::ReadTimeout + 2000);
    QCOMPARE(received.count(), 0);

    // The instance still takes the next good message.
    QLocalSocket good;
    good.connectToServer(primary->socketPath());
    QVERIFY(good.waitForConnected(1000));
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
    QVERIFY(clock.elapsed() < 3000);
}

void TestSingleApplication::replacesLeftoverSocketFile()
{
    const QString socketPath = primary->socketPath();
    primary.reset();
    // What a killed instance leaves behind: a socket file nobody listens on.
    QFile leftover(socketPath);
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    SingleApplication next(program);
    QVERIFY(!next.isRunning());
    QVERIFY(next.listen());
    QSignalSpy received(&next, &SingleApplication::messageReceived);
    std::unique_ptr<QThread> sender(
        QThread::create([&] { SingleApplication(program).sendMessage(QStringLiteral("again"), 5000); }));
    sender->start();
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(sender->wait(5000));
}

QTEST_GUILESS_MAIN(TestSingleApplication)
#include "tst_singleapplication.moc"
