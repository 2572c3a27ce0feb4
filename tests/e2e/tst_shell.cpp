#include "desktop.h"

#include <QtTest>

#include <csignal>
#include <sys/types.h>

#include <memory>

// The program as a user meets it: its window, its tray icon, its one instance.
class TestShell : public QObject, DesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsWithWindowAndTrayIcon();
    void minimiseGoesToTrayAndClickBringsBack();
    void doubleClickInTrayBringsBack();
    void toggleWindowBringsBack();
    void minimisedLateStillComesBackInPlace();
    void clickWhileShownShowsStatusBalloon();
    void exitFromTrayWhileInTray();
    void closeBoxEnds();
    void closingAboutWhileInTrayKeepsRunning();
    void secondStartHandsOffAndExits();
    void killedInstanceNeverBlocksNextStart();

private:
    void startProgram();
    void sendToTray();
    void openTrayMenu();
    QPoint moveWindow();

    WindowId window = 0;
    WindowId icon = 0;
};

void TestShell::initTestCase()
{
    REQUIRE_X_AND_TRAY(x);
    QVERIFY(startService());
}

void TestShell::init()
{
    newSandbox(accountSettings());
    newProgram();
}

void TestShell::cleanup()
{
    resetProgram();
    window = icon = 0;
}

void TestShell::startProgram()
{
    program->start();
    window = x.waitForWindow(program->pid(), QStringLiteral("Sorvant Traylet"));
    QVERIFY2(window, program->output().constData());
    icon = x.waitForTrayIcon(program->pid());
    QVERIFY(icon);
}

void TestShell::sendToTray()
{
    QVERIFY(x.minimize(window));
    QTRY_VERIFY(!x.isViewable(window) && !x.isManaged(window));
}

QPoint TestShell::moveWindow()
{
    // Away from where openbox places a new window, as a player drags it.
    const QPoint before = x.geometry(window).topLeft();
    xdo::run({"windowmove", QString::number(window), "100", "150"});
    // A window that did not move gives a place no window is at: the check fails.
    if (!QTest::qWaitFor([&] { return x.geometry(window).topLeft() != before; }))
        return QPoint(-1, -1);
    return x.geometry(window).topLeft();
}

void TestShell::openTrayMenu()
{
    QVERIFY(x.openTrayMenu(program->pid(), icon));
}

void TestShell::startsWithWindowAndTrayIcon()
{
    startProgram();
    QVERIFY(x.isManaged(window));
    QCOMPARE(x.geometry(window).size(), QSize(464, 587));
    QVERIFY(x.isInsideTray(icon));
}

void TestShell::minimiseGoesToTrayAndClickBringsBack()
{
    startProgram();
    const QPoint place = moveWindow();
    sendToTray();
    QVERIFY(program->isRunning());
    QVERIFY(xdo::click(x.geometry(icon)));
    QTRY_VERIFY(x.isViewable(window) && x.isManaged(window));
    QCOMPARE(x.geometry(window).size(), QSize(464, 587));
    // Back where the player left it, not where the window manager would place it.
    QTRY_COMPARE(x.geometry(window).topLeft(), place);
}

void TestShell::doubleClickInTrayBringsBack()
{
    startProgram();
    sendToTray();
    QVERIFY(xdo::doubleClick(x.geometry(icon)));
    QTRY_VERIFY(x.isViewable(window));
    // The second click of the same gesture must not send it back again.
    QTest::qWait(700);
    QVERIFY(x.isViewable(window));

    // Shown, a double click sends it to the tray.
    QVERIFY(xdo::doubleClick(x.geometry(icon)));
    QTRY_VERIFY(!x.isViewable(window) && !x.isManaged(window));
}

void TestShell::toggleWindowBringsBack()
{
    startProgram();
    const QPoint place = moveWindow();
    sendToTray();
    openTrayMenu();
    // "Toggle Window" is the first entry and is enabled only now.
    QVERIFY(xdo::key(QStringLiteral("Down")));
    QVERIFY(xdo::key(QStringLiteral("Return")));
    QTRY_VERIFY(x.isViewable(window) && x.isManaged(window));
    QTRY_COMPARE(x.geometry(window).topLeft(), place);
}

// A window manager may still be moving a minimised window's frame towards the
// task bar (openbox's iconify animation) when the program withdraws it: the
// window still comes back where it was at rest, not where the frame went.
void TestShell::minimisedLateStillComesBackInPlace()
{
    startProgram();
    const QPoint place = moveWindow();
    // The program hears of the minimise only once the window manager is done with it.
    QVERIFY(::kill(pid_t(program->pid()), SIGSTOP) == 0);
    QVERIFY(x.minimize(window));
    QVERIFY(::kill(pid_t(program->pid()), SIGCONT) == 0);
    QTRY_VERIFY(!x.isViewable(window) && !x.isManaged(window));
    QVERIFY(xdo::click(x.geometry(icon)));
    QTRY_VERIFY(x.isViewable(window) && x.isManaged(window));
    QTRY_COMPARE(x.geometry(window).topLeft(), place);
}

void TestShell::clickWhileShownShowsStatusBalloon()
{
    startProgram();
    QVERIFY(!x.balloonShown(program->pid()));
    QVERIFY(xdo::click(x.geometry(icon)));
    QTRY_VERIFY(x.balloonShown(program->pid()));
    QVERIFY(x.isViewable(window));
}

void TestShell::exitFromTrayWhileInTray()
{
    startProgram();
    sendToTray();
    openTrayMenu();
    // From no selection, Up lands on the last entry: "Exit".
    QVERIFY(xdo::key(QStringLiteral("Up")));
    QVERIFY(xdo::key(QStringLiteral("Return")));
    QVERIFY(program->waitForExit());
    QVERIFY2(program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0, program->output().constData());
}

void TestShell::closeBoxEnds()
{
    startProgram();
    x.requestClose(window);
    QVERIFY(program->waitForExit());
    QVERIFY2(program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0, program->output().constData());
}

void TestShell::closingAboutWhileInTrayKeepsRunning()
{
    startProgram();
    // Help is the third menu of the menu bar; its only entry is "About".
    const QRect area = x.geometry(window);
    QVERIFY(xdo::click(QRect(area.x() + 80, area.y() + 2, 16, 16)));
    QTest::qWait(300);
    QVERIFY(xdo::key(QStringLiteral("Down")));
    QVERIFY(xdo::key(QStringLiteral("Return")));
    const WindowId about = x.waitForWindow(program->pid(), QStringLiteral("Dialog"));
    QVERIFY(about);

    sendToTray();
    x.requestClose(about);
    QTRY_VERIFY(!x.isViewable(about));
    QTest::qWait(500);
    QVERIFY(program->isRunning());
    QVERIFY(xdo::click(x.geometry(icon)));
    QTRY_VERIFY(x.isViewable(window));
}

void TestShell::secondStartHandsOffAndExits()
{
    startProgram();
    // Balloons aside: a link without a game folder says so in one.
    const auto windows = [this] {
        int count = 0;
        for (WindowId w : x.windowsOf(program->pid()))
            count += !x.windowType(w).endsWith(QLatin1String("TOOLTIP"));
        return count;
    };
    const int windowsBefore = windows();
    QProcessEnvironment environment = sandbox->environment();
    QCOMPARE(Traylet::runOnce(environment, {QStringLiteral("sorvant://connect?server=1.2.3.4:27960/")}), 0);
    QTRY_VERIFY(x.balloonShown(program->pid()));

    // A forwarding start never reaches the display: with none it still exits 0.
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":999"));
    QCOMPARE(Traylet::runOnce(environment), 0);

    QCOMPARE(windows(), windowsBefore);
    QVERIFY(program->isRunning());
    QVERIFY(x.isViewable(window));
}

void TestShell::killedInstanceNeverBlocksNextStart()
{
    for (int round = 0; round < 3; ++round) {
        startProgram();
        program->kill();
        newProgram();
    }
    startProgram();
    QVERIFY(program->isRunning());
    QCOMPARE(Traylet::runOnce(sandbox->environment()), 0);
    QVERIFY(program->isRunning());
}

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
