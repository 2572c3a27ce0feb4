#include "desktop.h"

#include <QTcpServer>
#include <QtTest>

#include <memory>

// What a new user sees first, and what a returning one does not.
class TestFirstStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyStoreShowsSettingsAndSendsNothing();
    void storedChoiceSkipsSettingsUntilAskedFor();

private:
    XSession x;
};

void TestFirstStart::initTestCase()
{
    REQUIRE_X_AND_TRAY(x);
}

void TestFirstStart::emptyStoreShowsSettingsAndSendsNothing()
{
    // Anything the program sent to the service would arrive here.
    QTcpServer service;
    QVERIFY(service.listen(QHostAddress::LocalHost));
    Sandbox sandbox;
    sandbox.setServiceUrl(QStringLiteral("http://127.0.0.1:%1/et.php").arg(service.serverPort()));
    Traylet program(sandbox);
    program.start();

    const WindowId window = x.waitForWindow(program.pid(), QStringLiteral("Sorvant Traylet"));
    QVERIFY(window);
    QTRY_VERIFY(x.settingsWindowOf(program.pid()) && x.isViewable(x.settingsWindowOf(program.pid())));
    // Over the main window, wherever the window manager put that one.
    const QPoint offset = x.geometry(x.settingsWindowOf(program.pid())).center() - x.geometry(window).center();
    QVERIFY2(offset.manhattanLength() <= 40, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    QTest::qWait(1000);
    QVERIFY(!service.hasPendingConnections());
    QVERIFY(!service.waitForNewConnection(0));
    QVERIFY(program.isRunning());
}

void TestFirstStart::storedChoiceSkipsSettingsUntilAskedFor()
{
    Sandbox sandbox;
    sandbox.writeSettings({{"ShowSettings", false}});
    Traylet program(sandbox);
    program.start();
    QVERIFY(x.waitForWindow(program.pid(), QStringLiteral("Sorvant Traylet")));
    const WindowId icon = x.waitForTrayIcon(program.pid());
    QVERIFY(icon);
    QTest::qWait(700);
    QVERIFY(!x.settingsWindowOf(program.pid()) || !x.isViewable(x.settingsWindowOf(program.pid())));

    // "Edit Settings" is the entry above "Exit" in the tray menu.
    QVERIFY(x.openTrayMenu(program.pid(), icon));
    QVERIFY(xdo::key("Up"));
    QVERIFY(xdo::key("Up"));
    QVERIFY(xdo::key("Return"));
    QTRY_VERIFY(x.settingsWindowOf(program.pid()) && x.isViewable(x.settingsWindowOf(program.pid())));

    // Cancel only hides it; the program goes on.
    const WindowId settings = x.settingsWindowOf(program.pid());
    QVERIFY(xdo::key("Escape"));
    QTRY_VERIFY(!x.isViewable(settings));
    QTest::qWait(300);
    QVERIFY(program.isRunning());
}

QTEST_GUILESS_MAIN(TestFirstStart)
#include "tst_firststart.moc"
