#include "desktop.h"

#include <QtTest>

// A desktop without a tray host: nothing could bring a hidden window back,
// so the window must never be hidden.
class TestNoTray : public QObject {
    Q_OBJECT

private slots:
    void minimiseKeepsWindowInTaskBar();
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

    QVERIFY(xdo::minimize(window));
    QTRY_VERIFY(!x.isViewable(window));
    QTest::qWait(500);
    // Iconified, not withdrawn: the window manager still lists it.
    QVERIFY(x.isManaged(window));
    QVERIFY(program.isRunning());

    QVERIFY(xdo::run({QStringLiteral("windowactivate"), QString::number(window)}));
    QTRY_VERIFY(x.isViewable(window));
}

QTEST_GUILESS_MAIN(TestNoTray)
#include "tst_notray.moc"
