#include "desktop.h"

#include <QtTest>

// A desktop without a tray host: nothing could bring a hidden window back,
// so the window must never be hidden.
class TestNoTray : public QObject {
    Q_OBJECT

private slots:
    void minimiseKeepsWindowInTaskBar();
    void gameLaunchMinimisesInstead();
};

void TestNoTray::minimiseKeepsWindowInTaskBar()
{
    XSession x;
    if (!x.isOpen())
        QSKIP("no X display");
    QTest::qWait(500);
    QVERIFY2(!x.trayHostPresent(), "this test needs a desktop without a tray");

    Sandbox sandbox;
    Traylet program(sandbox);
    program.start();
    const WindowId window = x.waitForWindow(program.pid(), QStringLiteral("Sorvant Traylet"));
    QVERIFY(window);

    QVERIFY(x.minimize(window));
    // The window was managed before the minimise too, so a retrying check would pass at once; the
    // fixed wait lets a wrong withdrawal show.
    QTest::qWait(500);
    // Iconified, not withdrawn: the window manager still lists it.
    QVERIFY(x.isManaged(window));
    QVERIFY(program.isRunning());

    QVERIFY(xdo::run({QStringLiteral("windowactivate"), QString::number(window)}));
    QTRY_VERIFY(x.isViewable(window));
}

void TestNoTray::gameLaunchMinimisesInstead()
{
    XSession x;
    if (!x.isOpen())
        QSKIP("no X display");
    Sandbox sandbox;
    sandbox.addStandInWine();
    const QString folder = sandbox.home() + "/et";
    QVERIFY(QDir().mkpath(folder));
    QFile game(folder + "/ET.exe");
    QVERIFY(game.open(QIODevice::WriteOnly));
    // It also ends once its folder is gone, so a failed test leaves no game behind.
    game.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"; folder=$(pwd); touch started\n"
               "while [ -d \"$folder\" ] && [ ! -e quit ]; do sleep 0.05; done\n"
               "touch ended\n");
    game.close();
    game.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    sandbox.writeSettings({{"ShowSettings", false}, {"ETFolder", folder}});

    Traylet program(sandbox);
    program.start({"sorvant://server=127.0.0.1:27960/"});
    const WindowId window = x.waitForWindow(program.pid(), QStringLiteral("Sorvant Traylet"));
    QVERIFY(window);
    QTRY_VERIFY(QFile::exists(folder + "/started"));
    QTRY_VERIFY(!x.isViewable(window));
    QTest::qWait(300);
    QVERIFY(x.isManaged(window)); // iconified, still in the task bar

    QFile quit(folder + "/quit");
    QVERIFY(quit.open(QIODevice::WriteOnly));
    quit.close();
    // Back when the game ends, not before: a window that came back early is
    // viewable before the game has seen its "quit".
    QTRY_VERIFY(x.isViewable(window));
    QVERIFY(QFile::exists(folder + "/ended"));
}

QTEST_GUILESS_MAIN(TestNoTray)
#include "tst_notray.moc"
