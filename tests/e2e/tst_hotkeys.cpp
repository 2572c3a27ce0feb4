/*
 * Starts the real program in a sandbox, presses keys through the X server and reads from the
 * reference service which orders arrived. Service, sandbox and program are new for each test, so
 * the action list starts empty and the counts are exact.
 */
#include "desktop.h"

#include <QtTest>

#include <memory>

// Real key presses (XTest) through the real hook module to the reference service.
class TestHotkeys : public QObject, DesktopFixture {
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
};

void TestHotkeys::initTestCase()
{
    REQUIRE_X_AND_TRAY(x);
}

void TestHotkeys::init()
{
    startService();
    newSandbox(accountSettings());
}

void TestHotkeys::cleanup()
{
    // A key left down by a failed test would change the combinations of the next.
    xdo::run({"keyup", "ctrl", "F6", "F7", "F8"});
    resetProgram();
    service.reset();
}

void TestHotkeys::startProgram(const QString &path)
{
    newProgram(path);
    program->start();
    QVERIFY(x.waitForWindow(program->pid(), "Sorvant Traylet"));
    // Waiting for all four start-up actions keeps them from arriving later and upsetting the
    // checks on the last action.
    QTRY_COMPARE(service->actions().size(), 4); // the start-up chain is done
}

// Counts lock and unlock only, leaving the start-up actions out.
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
    KeyboardGrab game;
    if (grabbed)
        QVERIFY(game.take(5000));
    if (numLock)
        QVERIFY(xdo::key("Num_Lock"));

    QVERIFY(xdo::key("ctrl+F7"));
    QTRY_VERIFY(service->accountLocked(account.userId));
    QCOMPARE(service->actions().last(), QStringLiteral("lock"));
    QVERIFY(xdo::key("ctrl+F8"));
    QTRY_VERIFY(!service->accountLocked(account.userId));
    QCOMPARE(service->actions().last(), QStringLiteral("unlock"));
    // One order for each combination, no repeats.
    QCOMPARE(orders(), 2);

    // Num Lock stays on in the X server after the program ends, so it is switched back.
    if (numLock)
        QVERIFY(xdo::key("Num_Lock"));
    game.release();
}

void TestHotkeys::otherCombinationsSendNothing()
{
    startProgram();
    QVERIFY(xdo::key("ctrl+F6")); // Minimize: handled, nothing sent
    // The right key without its modifier, then with a wrong one.
    QVERIFY(xdo::key("F7"));
    QVERIFY(xdo::key("shift+F8"));
    QTest::qWait(800);
    QCOMPARE(orders(), 0);
    QVERIFY(program->isRunning());
}

QTEST_GUILESS_MAIN(TestHotkeys)
#include "tst_hotkeys.moc"
