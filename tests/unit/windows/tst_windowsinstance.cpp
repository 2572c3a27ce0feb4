#include "app/singleapplication.h"
#include "platform/instance.h"
#include "platform/process.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

// The hand-off pipe on Windows: its name carries no path, one program file
// and user make one name, and a peer of the same user passes the check.
class TestWindowsInstance : public QObject {
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void lockLiesWithTheUser();
    void lockNamingThisProcessIsStale();
    void peerOfTheSameUser();
    void answeredAndHungUpIsDelivered();
};

void TestWindowsInstance::names_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("same path") << "C:/Games/ST/SorvantTraylet.exe"
                               << "C:/Games/ST/SorvantTraylet.exe" << true;
    QTest::newRow("case differs only") << "C:/Games/ST/SorvantTraylet.exe"
                                       << "c:/games/st/SORVANTTRAYLET.EXE" << true;
    QTest::newRow("separators differ only") << "C:/Games/ST/SorvantTraylet.exe"
                                            << "C:\\Games\\ST\\SorvantTraylet.exe" << true;
    QTest::newRow("another copy") << "C:/Games/ST/SorvantTraylet.exe"
                                  << "D:/ST/SorvantTraylet.exe" << false;
}

void TestWindowsInstance::names()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    const QString name = platform::instanceServerName(first);
    QVERIFY(name.startsWith(QLatin1String("sorvant-traylet-")));
    // A pipe name is one word: no path and no backslash in it.
    QVERIFY(!name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char(':')));
    QCOMPARE(platform::instanceServerName(second) == name, same);
    QCOMPARE(platform::instanceLockPath(second) == platform::instanceLockPath(first), same);
}

void TestWindowsInstance::lockLiesWithTheUser()
{
    const QString lock = platform::instanceLockPath(QStringLiteral("C:/Games/ST/SorvantTraylet.exe"));
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QVERIFY2(lock.startsWith(local + QLatin1String("/Sorvant/Traylet/")), qPrintable(lock));
    QVERIFY(QFileInfo(QFileInfo(lock).absolutePath()).isDir());
}

// The first process of a new Wine session often gets the pid of the copy that
// was killed in the last one: its lock then names the new process itself.
void TestWindowsInstance::lockNamingThisProcessIsStale()
{
    const QString program = QCoreApplication::applicationFilePath();
    QByteArray left;
    {
        SingleApplication earlier(program);
        QVERIFY(!earlier.isRunning());
        QFile lock(platform::instanceLockPath(program));
        QVERIFY(lock.open(QIODevice::ReadOnly));
        left = lock.readAll();
    }
    QVERIFY(left.startsWith(QByteArray(QByteArray::number(QCoreApplication::applicationPid()) + '\n')));
    QFile lock(platform::instanceLockPath(program));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    QCOMPARE(lock.write(left), left.size());
    lock.close();

    SingleApplication next(program);
    QVERIFY(!next.isRunning());
    QVERIFY(next.lockHeld());
    QVERIFY(next.listen());
    // Held now, by this process: a further object sees a running copy.
    QVERIFY(SingleApplication(program).isRunning());
}

void TestWindowsInstance::peerOfTheSameUser()
{
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = platform::instanceServerName(QCoreApplication::applicationFilePath());
    QVERIFY2(server.listen(name), qPrintable(server.errorString()));
    QLocalSocket client;
    client.connectToServer(name);
    QVERIFY(client.waitForConnected(5000));
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
    QLocalSocket *accepted = server.nextPendingConnection();
    // Each end asks Windows who holds the other: this very process is no
    // peer, a process id no one but ourselves could have put there.
    QVERIFY(!platform::peerIsSameUser(accepted->socketDescriptor()));
    QVERIFY(!platform::peerIsSameUser(client.socketDescriptor()));
    QVERIFY(!platform::peerIsSameUser(0));

    // Another process of this user's, on this computer: Windows' own shell
    // reading a line from the pipe, so its end stays open until we answer.
    QProcess reader;
    reader.start(QStringLiteral("cmd.exe"),
                 {QStringLiteral("/c"), QStringLiteral("set /p wait= < \\\\.\\pipe\\%1").arg(name)});
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 30000);
    QLocalSocket *other = server.nextPendingConnection();
    QVERIFY(platform::peerIsSameUser(other->socketDescriptor()));
    other->write("x\r\n");
    QVERIFY(other->waitForBytesWritten(5000) || other->bytesToWrite() == 0);
    QVERIFY(reader.waitForFinished(30000));
}

// The running copy reads, answers and hangs up at once; the sender may learn
// of the hang-up before its write is reported done. Each message it got is
// one the sender counts as delivered.
void TestWindowsInstance::answeredAndHungUpIsDelivered()
{
    const QString program = QCoreApplication::applicationFilePath();
    SingleApplication primary(program);
    QVERIFY(!primary.isRunning());
    QVERIFY(primary.listen());
    QSignalSpy received(&primary, &SingleApplication::messageReceived);

    const int messages = 40;
    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedChannels);
    sender.start(program, {QStringLiteral("--send"), QString::number(messages)});
    QVERIFY(sender.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(sender.state() == QProcess::NotRunning, 60000);
    QCOMPARE(received.count(), messages);
    // Its exit code is the number of messages it took for refused.
    QCOMPARE(sender.exitCode(), 0);
}

// "--send N" makes this test the further start that hands N messages over.
int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--send") == 0) {
        QCoreApplication app(argc, argv);
        int refused = 0;
        for (int i = 0, count = atoi(argv[2]); i < count; ++i) {
            const Result<> sent =
                SingleApplication(QCoreApplication::applicationFilePath())
                    .sendMessage(QString(SingleApplication::MaxMessageBytes - i, QLatin1Char('x')), 20000);
            if (!sent) {
                qWarning("message %d: %s", i, qPrintable(sent.problem()));
                ++refused;
            }
        }
        return refused;
    }
    QCoreApplication app(argc, argv);
    TestWindowsInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowsinstance.moc"
