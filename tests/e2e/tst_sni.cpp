#include "desktop.h"
#include "snidesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QtTest>

#include <memory>

// The program on a StatusNotifier tray: its icon is an item on the session
// bus, its menu a dbusmenu, its balloons Notify calls (or, with no
// notification service, text in its own window).
class TestSni : public QObject, DesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void gestures_data();
    void gestures();
    void markupInBalloonStaysText();

private:
    void startProgram();
    void step(const QString &what);
    void expectWindow(const QString &state);
    QList<Notification> notificationsOfProgram() const;

    StatusNotifierHost host;
    bool notificationService = false;
    StatusNotifierHost::Item item;
    WindowId window = 0;
    int notificationsBefore = 0;
};

void TestSni::initTestCase()
{
    if (!x.isOpen())
        QSKIP("no X display");
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
    QVERIFY2(host.hostRegistered(), qPrintable(host.lastError()));
    // The panel's tray takes XEmbed icons too: a program that fell back to
    // one would find it.
    QVERIFY(x.waitForTrayHost());
    const QString notifications = QStringLiteral("org.freedesktop.Notifications");
    notificationService = QDBusConnection::sessionBus().interface()->isServiceRegistered(notifications);
    // The desktop asked for must be the one there: none also means none to start on demand.
    const bool wanted = qEnvironmentVariable("TRAYLET_NOTIFY") != QLatin1String("0");
    QCOMPARE(notificationService, wanted);
    if (!wanted) {
        const QDBusReply<QStringList> activatable =
            QDBusConnection::sessionBus().interface()->call(QStringLiteral("ListActivatableNames"));
        QVERIFY(activatable.isValid());
        QVERIFY(!activatable.value().contains(notifications));
    }
    QVERIFY(startService());
}

void TestSni::init()
{
    newSandbox(accountSettings());
    newProgram();
}

void TestSni::cleanup()
{
    resetProgram();
    item = {};
    window = 0;
}

void TestSni::startProgram()
{
    notificationsBefore = notifyCalls().size();
    program->start();
    window = x.waitForWindow(program->pid(), QStringLiteral("Sorvant Traylet"));
    QVERIFY2(window, program->output().constData());
    item = host.waitForItem(program->pid());
    QVERIFY2(item.isValid(), qPrintable(host.registeredItems().join(QLatin1Char(' '))));
    QVERIFY(host.menuPath(item).startsWith(QLatin1Char('/')));
    QVERIFY(x.isManaged(window));
    // An item, not an embedded icon as well.
    QCOMPARE(x.trayIconOf(program->pid()), WindowId(0));
}

QList<Notification> TestSni::notificationsOfProgram() const
{
    // Nothing else on this bus notifies: all calls since its start are the program's.
    return notifyCalls().mid(notificationsBefore);
}

void TestSni::step(const QString &what)
{
    if (what == QLatin1String("minimise")) {
        QVERIFY(x.minimize(window));
    } else if (what == QLatin1String("activate")) {
        QVERIFY2(host.activate(item), qPrintable(host.lastError()));
    } else if (what.startsWith(QLatin1String("menu:"))) {
        QVERIFY2(host.clickMenuEntry(item, what.mid(5)), qPrintable(host.lastError()));
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + what));
    }
}

void TestSni::expectWindow(const QString &state)
{
    if (state == QLatin1String("ended")) {
        QVERIFY(program->waitForExit());
        QVERIFY2(program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0,
                 program->output().constData());
        // The watcher drops an item whose name left the bus.
        QTRY_VERIFY(!host.isRegistered(item));
    } else if (state == QLatin1String("tray")) {
        QTRY_VERIFY(!x.isViewable(window) && !x.isManaged(window));
        QVERIFY(program->isRunning());
        QVERIFY(host.isRegistered(item));
    } else if (state == QLatin1String("shown")) {
        QTRY_VERIFY(x.isViewable(window) && x.isManaged(window));
        QCOMPARE(x.geometry(window).size(), QSize(464, 587));
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown window state ") + state));
    }
}

void TestSni::gestures_data()
{
    // Each step is "action>state": what the user does, then where the window
    // must be before the next one (as a user sees it before acting again).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("statusBalloon");

    // With no notification service only the balloon's way differs: the rest
    // runs on the desktop that has one.
    if (notificationService) {
        QTest::newRow("starts as an item") << QStringList() << false;
        QTest::newRow("minimise withdraws") << QStringList {"minimise>tray"} << false;
        QTest::newRow("Activate brings back") << QStringList {"minimise>tray", "activate>shown"} << false;
        QTest::newRow("Toggle Window brings back")
            << QStringList {"minimise>tray", "menu:Toggle Window>shown"} << false;
        // An item has no double click: the menu entry also sends the window away.
        QTest::newRow("Toggle Window sends to tray") << QStringList {"menu:Toggle Window>tray"} << false;
        QTest::newRow("Toggle Window there and back")
            << QStringList {"menu:Toggle Window>tray", "menu:Toggle Window>shown"} << false;
        QTest::newRow("Toggle Window after Activate")
            << QStringList {"minimise>tray", "activate>shown", "menu:Toggle Window>tray"} << false;
        QTest::newRow("Exit while shown") << QStringList {"menu:Exit>ended"} << false;
        QTest::newRow("Exit from the tray") << QStringList {"minimise>tray", "menu:Exit>ended"} << false;
    }
    // A Notify call, or with no notification service the window's status line.
    QTest::newRow("Activate while shown: status balloon") << QStringList {"activate>shown"} << true;
}

void TestSni::gestures()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, statusBalloon);

    startProgram();
    for (const QString &pair : steps) {
        const QStringList halves = pair.split(QLatin1Char('>'));
        QCOMPARE(halves.size(), 2);
        step(halves.at(0));
        if (QTest::currentTestFailed())
            return;
        expectWindow(halves.at(1));
        if (QTest::currentTestFailed())
            return;
    }

    if (!statusBalloon) {
        QVERIFY(notificationsOfProgram().isEmpty());
    } else if (notificationService) {
        QTRY_COMPARE(notificationsOfProgram().size(), 1);
        // The program's own connection, answered by the daemon.
        QTRY_VERIFY(!notificationsOfProgram().constFirst().answer.isEmpty());
        const Notification balloon = notificationsOfProgram().constFirst();
        QCOMPARE(QDBusConnection::sessionBus().interface()->servicePid(balloon.sender).value(), uint(program->pid()));
        QCOMPARE(balloon.summary, QStringLiteral("Status"));
        QCOMPARE(balloon.body, QStringLiteral("Your account is UnLocked."));
        QCOMPARE(balloon.answer, QStringLiteral("return"));
        QCOMPARE(balloon.answeredBy,
                 QDBusConnection::sessionBus()
                     .interface()
                     ->serviceOwner(QStringLiteral("org.freedesktop.Notifications"))
                     .value());
    } else {
        // Nobody to show it: the program may ask the bus, which must say no
        // one is there (nothing started on demand); the text then goes to the
        // program's status line (checked in-process).
        QTest::qWait(1000);
        const QList<Notification> calls = notificationsOfProgram();
        QVERIFY(calls.size() <= 1);
        for (const Notification &call : calls)
            QCOMPARE(call.answer, QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
        QVERIFY(program->isRunning());
        QVERIFY(x.isViewable(window));
        QVERIFY(host.isRegistered(item));
    }
}

void TestSni::markupInBalloonStaysText()
{
    if (!notificationService)
        QSKIP("no notification service on this desktop");
    // Notification servers may read a body as markup: a folder name (or any
    // text from outside) must arrive as written, not as formatting.
    const QString folder = sandbox->home() + QStringLiteral("/<b>ET</b> & co");
    QVERIFY(QDir().mkpath(folder));
    QVariantMap settings = ReferenceService::settingsFor(account);
    settings.insert(QStringLiteral("ETFolder"), folder);
    sandbox->writeSettings(settings);
    notificationsBefore = notifyCalls().size();
    program->start({QStringLiteral("sorvant://server=192.0.2.1:27960")});
    QVERIFY(x.waitForWindow(program->pid(), QStringLiteral("Sorvant Traylet")));

    QTRY_COMPARE(notificationsOfProgram().size(), 1);
    const Notification balloon = notificationsOfProgram().constFirst();
    QCOMPARE(balloon.summary, QStringLiteral("Launch ET"));
    QVERIFY2(balloon.body.contains(QStringLiteral("/&lt;b&gt;ET&lt;/b&gt; &amp; co")), qPrintable(balloon.body));
    QVERIFY(!balloon.body.contains(QStringLiteral("<b>")));
}

QTEST_GUILESS_MAIN(TestSni)
#include "tst_sni.moc"
