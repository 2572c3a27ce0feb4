#include "desktop.h"

#include <QtTest>

#include <memory>

// Real key presses (XTest) through the real hook module to the reference service.
class TestHotkeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lockAndUnlock_data();
    void lockAndUnlock();
    void otherCombinationsSendNothing();

private:
    void startProgram(const QString &path = QStringLiteral(TRAYLET_PROGRAM));
    int orders() const;

    XSession x;
    const ReferenceService::Account account {"player1", "p-17", "secret", "Fritz", "31.5"};
    std::unique_ptr<ReferenceService> service;
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<Traylet> program;
};

void TestHotkeys::initTestCase()
{
    if (!x.isOpen())
        QSKIP("no X display");
    QVERIFY(x.waitForTrayHost());
}

void TestHotkeys::init()
{
    service = std::make_unique<ReferenceService>(QList<ReferenceService::Account> {account});
    sandbox = std::make_unique<Sandbox>();
    sandbox->writeSettings(ReferenceService::settingsFor(account));
    sandbox->setServiceUrl(service->url());
}

void TestHotkeys::cleanup()
{
    xdo::run({"keyup", "ctrl", "F6", "F7", "F8"});
    program.reset();
    sandbox.reset();
    service.reset();
}

void TestHotkeys::startProgram(const QString &path)
{
    program = std::make_unique<Traylet>(*sandbox, path);
    program->start();
    QVERIFY(x.waitForWindow(program->pid(), "Sorvant Traylet"));
    QTRY_COMPARE(service->actions().size(), 4); // the start-up chain is done
}

int TestHotkeys::orders() const
{
    const QStringList actions = service->actions();
    return int(actions.count("lock") + actions.count("unlock"));
}

void TestHotkeys::lockAndUnlock_data()
{
    QTest::addColumn<bool>("grabbed");
    QTest::addColumn<bool>("numLock");
    QTest::newRow("plain") << false << false;
    QTest::newRow("while a game holds the keyboard") << true << false;
    QTest::newRow("with Num Lock on") << false << true;
}

void TestHotkeys::lockAndUnlock()
{
    QFETCH(bool, grabbed);
    QFETCH(bool, numLock);
    startProgram();
    QProcess game;
    if (grabbed) {
        game.start(QStringLiteral(GRAB_KEYBOARD), QStringList());
        QVERIFY(game.waitForReadyRead(5000));
        QCOMPARE(game.readAll(), QByteArray("grabbed\n"));
    }
    if (numLock)
        QVERIFY(xdo::key("Num_Lock"));

    QVERIFY(xdo::key("ctrl+F7"));
    QTRY_VERIFY(service->accountLocked(account.userId));
    QCOMPARE(service->actions().last(), QStringLiteral("lock"));
    QVERIFY(xdo::key("ctrl+F8"));
    QTRY_VERIFY(!service->accountLocked(account.userId));
    QCOMPARE(service->actions().last(), QStringLiteral("unlock"));
    QCOMPARE(orders(), 2);

    if (numLock)
        QVERIFY(xdo::key("Num_Lock"));
    if (grabbed) {
        game.kill();
        game.waitForFinished();
    }
}

void TestHotkeys::otherCombinationsSendNothing()
{
    startProgram();
    QVERIFY(xdo::key("ctrl+F6")); // Minimize: handled, nothing sent
    QVERIFY(xdo::key("F7"));
    QVERIFY(xdo::key("shift+F8"));
    QTest::qWait(800);
    QCOMPARE(orders(), 0);
    QVERIFY(program->isRunning());
}

QTEST_GUILESS_MAIN(TestHotkeys)
#include "tst_hotkeys.moc"
