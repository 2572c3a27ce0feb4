/*
 * Runs the built program on an X desktop, each time with a fresh sandbox, and compares the actions
 * recorded by a reference service with the expected chain of profile, status, name and rate.
 * Service address, settings and environment go into the sandbox before the program starts. In each
 * test the program is declared after the service and sandbox it uses, so it is destroyed before
 * them. The X session alone is shared by the tests.
 */
#include "desktop.h"
#include "loggingproxy.h"

#include <QtTest>

#include <memory>

// The built program against the reference service: what goes over the wire.
class TestService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void chainOnStartOverOneConnection();
    void confirmedSettingsStartANewCheck();
    void chainThroughHttpProxy();
    void programSurvivesFaults_data();
    void programSurvivesFaults();

private:
    XSession x;
    // The space, &, = and % in the password have a meaning in URL-encoded data, so a missed escape
    // would change what the service receives.
    const ReferenceService::Account account {"player1", "p-17", "pa ss&word=%", "Fritz", "31.5"};
};

void TestService::initTestCase()
{
    REQUIRE_X_AND_TRAY(x);
}

void TestService::chainOnStartOverOneConnection()
{
    ReferenceService service({account});
    Sandbox sandbox;
    sandbox.setServiceUrl(service.url());
    sandbox.writeSettings(ReferenceService::settingsFor(account));
    Traylet program(sandbox);
    program.start();
    QVERIFY(x.waitForWindow(program.pid(), "Sorvant Traylet"));
    // Polls until all four actions are in, so the list of requests read next is complete.
    QTRY_COMPARE(service.actions(), (QStringList {"profile", "status", "name", "rate"}));
    const QList<QVariantMap> requests = service.requests();
    for (const QVariantMap &request : requests) {
        // Each request must come from the same peer as the first; a connection opened anew for a
        // later request would show another one.
        QCOMPARE(request.value("peer"), requests.first().value("peer"));
        QVERIFY(request.value("password_ok").toBool());
    }
    // The stored password no longer stands in the clear.
    QFile store(sandbox.settingsFile());
    QVERIFY(store.open(QIODevice::ReadOnly));
    QVERIFY(!store.readAll().contains("pa ss&word"));
    QVERIFY(program.isRunning());
}

void TestService::confirmedSettingsStartANewCheck()
{
    ReferenceService service({account});
    Sandbox sandbox;
    sandbox.setServiceUrl(service.url());
    Traylet program(sandbox);
    program.start();
    QVERIFY(x.waitForWindow(program.pid(), "Sorvant Traylet"));
    // With no settings written, the program brings up its settings window unasked. The id is read
    // again only after this wait has seen one that is not zero.
    QTRY_VERIFY(x.settingsWindowOf(program.pid()));
    const WindowId settings = x.settingsWindowOf(program.pid());
    QTRY_VERIFY(x.isViewable(settings));
    // An empty list would pass at once, so the pause gives a wrongly sent request time to show up.
    QTest::qWait(300);
    QVERIFY(service.actions().isEmpty());

    // Typed into the first tab: user id, player id, password, then OK.
    QVERIFY(xdo::run({"windowactivate", "--sync", QString::number(settings)}));
    // The user id field sits near the middle of the "Settings" group.
    QVERIFY(xdo::click(QRect(x.geometry(settings).topLeft() + QPoint(280, 170), QSize(2, 2))));
    // The keys go to whatever holds the focus: the click chose the user id, and each Tab moves on
    // by one field, so this order must match the tab order of the dialog.
    QVERIFY(xdo::run({"type", "--delay", "5", account.userId}));
    QVERIFY(xdo::key("Tab"));
    QVERIFY(xdo::run({"type", "--delay", "5", account.playerId}));
    QVERIFY(xdo::key("Tab"));
    QVERIFY(xdo::run({"type", "--delay", "5", account.password}));
    QVERIFY(xdo::key("Return"));
    QTRY_COMPARE(service.actions(), (QStringList {"profile", "status", "name", "rate"}));
    QTRY_VERIFY(!x.isViewable(settings));
    QVERIFY(service.requests().first().value("password_ok").toBool());
}

// Behind a proxy that alone knows the service's name: plain requests go to it
// in absolute form, never through a tunnel it would refuse.
void TestService::chainThroughHttpProxy()
{
    ReferenceService service({account});
    const LoggingProxy proxy;
    QVERIFY(proxy.port() > 0);
    const QString url = QUrl(service.url()).port() > 0
        ? QStringLiteral("http://sorvant.test:%1/et.php").arg(QUrl(service.url()).port())
        : QString();
    QVERIFY(!url.isEmpty());
    Sandbox sandbox;
    sandbox.setServiceUrl(url);
    sandbox.setVariable("http_proxy", proxy.url());
    sandbox.writeSettings(ReferenceService::settingsFor(account));
    Traylet program(sandbox);
    program.start();
    QVERIFY(x.waitForWindow(program.pid(), "Sorvant Traylet"));
    QTRY_COMPARE(service.actions(), (QStringList {"profile", "status", "name", "rate"}));
    const QString asked = "POST " + url + " HTTP/1.1";
    // One POST line with the full address per action; a CONNECT or a path alone would not match.
    QCOMPARE(proxy.asked(), (QStringList {asked, asked, asked, asked}));
    QVERIFY(program.isRunning());
}

void TestService::programSurvivesFaults_data()
{
    // "down", "unknown" and "no libcurl" are arranged by the test itself; the other values are
    // passed to the service as its fault.
    QTest::addColumn<QString>("fault");
    QTest::newRow("refused") << "down";
    QTest::newRow("host unknown") << "unknown";
    QTest::newRow("never answers") << "mute";
    QTest::newRow("HTTP 500") << "http500";
    QTest::newRow("too slow") << "slow";
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("64 MiB") << "huge";
    QTest::newRow("libcurl unusable") << "no libcurl";
}

void TestService::programSurvivesFaults()
{
    QFETCH(QString, fault);
    std::unique_ptr<ReferenceService> service;
    Sandbox sandbox;
    if (fault == "no libcurl") {
        // What the loader finds first under libcurl's name is no libcurl.
        const QString folder = sandbox.home() + "/lib";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(FAKE_STRIKEY, folder + "/libcurl.so.4"));
        // The loader searches this folder before the system's default ones.
        sandbox.setVariable("LD_LIBRARY_PATH", folder);
    }
    if (fault == "unknown") {
        sandbox.setServiceUrl("http://sorvant.invalid/et.php");
    } else if (fault != "down") {
        // For "no libcurl" the service runs without a fault, so its empty list of actions shows
        // that the program sent nothing.
        service = std::make_unique<ReferenceService>(QList<ReferenceService::Account> {account},
                                                     fault == "no libcurl" ? "none" : fault);
        QVERIFY(service->isRunning());
        sandbox.setServiceUrl(service->url());
    }
    sandbox.writeSettings(ReferenceService::settingsFor(account));
    Traylet program(sandbox);
    // Copied after the last setVariable call and handed over before the start, since QProcess
    // passes its environment on at launch.
    QProcessEnvironment environment = sandbox.environment();
    environment.insert("TRAYLET_REQUEST_TIMEOUT_MS", "800");
    program.process().setProcessEnvironment(environment);
    program.start();
    const WindowId window = x.waitForWindow(program.pid(), "Sorvant Traylet");
    QVERIFY(window);
    // Allows ten times the 800 ms request timeout, so "mute" can run into it before the balloon is
    // due.
    QTRY_VERIFY_WITH_TIMEOUT(x.balloonShown(program.pid()), 8000);
    // The service exists here, but is null for "down" and "unknown", hence the test of the pointer
    // in the other branch.
    if (fault == "no libcurl")
        QCOMPARE(service->actions(), QStringList {}); // nothing went out
    else if (service && fault != "mute")
        QCOMPARE(service->actions(), QStringList {"profile"}); // the chain stops at the failure
    QVERIFY(program.isRunning());
    QVERIFY(x.isViewable(window));

    // Nothing of the account is lost, and the program still ends cleanly.
    QCOMPARE(sandbox.storedPassword(), account.password);
    QSettings store(sandbox.settingsFile(), QSettings::IniFormat);
    QCOMPARE(store.value("Userid").toString(), account.userId);
    QCOMPARE(store.value("Playerid").toString(), account.playerId);
    x.requestClose(window);
    QVERIFY(program.waitForExit());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
