#include "desktop.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <signal.h>

// A real id Tech 3 engine (OpenArena on ioquake3, an SDL engine as ET: Legacy
// is) joined to a real dedicated server on 127.0.0.1 through a link: the
// binds must fire in its console, the hotkeys while it has the screen.
class TestEngine : public QObject, DesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void linkJoinsServerAndBindsFire();

private:
    static QByteArray readFile(const QString &path);
    QByteArray gameLog() const { return readFile(sandbox->stateHome() + "/Sorvant/Traylet/game.log"); }
    QByteArray serverLog() const { return readFile(serverHome.filePath("server.log")); }
    qint64 gameProcess() const;
    static bool hasEnded(qint64 pid);
    WindowId gameWindow();

    const QString client = QStringLiteral("/usr/games/openarena");
    const QString dedicated = QStringLiteral("/usr/games/openarena-server");
    QTemporaryDir serverHome;
    QProcess server;
    qint64 game = 0;
};

QByteArray TestEngine::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The game is the program's own child: the command runs the engine by exec.
qint64 TestEngine::gameProcess() const
{
    QDirIterator entries("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        bool number = false;
        const qint64 pid = entries.fileName().toLongLong(&number);
        if (number && pid != program->pid() && procStatus(pid, "PPid") == program->pid())
            return pid;
    }
    return 0;
}

// Gone, or a zombie its parent has not reaped yet.
bool TestEngine::hasEnded(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int name = stat.lastIndexOf(')');
    return name < 0 || stat.mid(name + 2, 1) == "Z" || stat.mid(name + 2, 1) == "X";
}

WindowId TestEngine::gameWindow()
{
    for (WindowId window : x.windowsOf(game)) {
        if (x.isViewable(window) && x.isManaged(window))
            return window;
    }
    return 0;
}

void TestEngine::initTestCase()
{
    REQUIRE_X_AND_TRAY(x);
    if (!QFileInfo(client).isExecutable() || !QFileInfo(dedicated).isExecutable())
        QSKIP("no OpenArena: tools/setup.sh installs openarena and openarena-server");
    QVERIFY(startService());

    // A free UDP port for the server, taken back at once.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.localPort());
    probe.close();
    QVERIFY(serverHome.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", serverHome.path());
    server.setProcessEnvironment(environment);
    server.setWorkingDirectory(serverHome.path());
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setStandardOutputFile(serverHome.filePath("server.log"));
    // A LAN server: no master server is told of it.
    server.start(dedicated,
                 {"+set", "dedicated", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port", port, "+set",
                  "sv_master1", "", "+map", "oa_dm1"});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(serverLog().contains("AAS initialized."), serverLog().right(2000).constData(), 60000);

    newSandbox();
    const QString config = sandbox->home() + "/.openarena/baseoa/autoexec.cfg";
    QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
    QVariantMap settings = accountSettings();
    settings["ETCommand"] = QString(client + " +set s_initsound 0");
    settings["CFGFile"] = config;
    sandbox->writeSettings(settings);
    newProgram();
    program->start();
    QVERIFY(x.waitForWindow(program->pid(), "Sorvant Traylet"));
    QVERIFY(x.waitForTrayIcon(program->pid()));
    QTRY_COMPARE(service->actions().size(), 4); // the start-up chain is done
    QTRY_VERIFY(QFile::exists(QFileInfo(config).absolutePath() + "/Sorvant.cfg"));
    server.setProperty("port", port);
}

void TestEngine::cleanupTestCase()
{
    if (game > 0)
        ::kill(pid_t(game), SIGKILL);
    if (server.state() != QProcess::NotRunning) {
        ::kill(pid_t(server.processId()), SIGTERM);
        if (!server.waitForFinished(10000))
            server.kill();
    }
    resetProgram();
}

void TestEngine::linkJoinsServerAndBindsFire()
{
    const WindowId window = x.waitForWindow(program->pid(), "Sorvant Traylet");
    QVERIFY(window);
    QVERIFY(xdo::run({"windowmove", QString::number(window), "160", "120"}));
    QTRY_COMPARE(x.geometry(window).topLeft(), QPoint(160, 120));
    const QRect before = x.geometry(window);

    QProcess opener;
    QProcessEnvironment environment = sandbox->environment();
    environment.remove("BROWSER");
    opener.setProcessEnvironment(environment);
    opener.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer joined;
    joined.start();
    opener.start("xdg-open", {"sorvant://server=127.0.0.1:" + server.property("port").toString() + "/"});
    QVERIFY(opener.waitForFinished(30000));
    QVERIFY2(opener.exitCode() == 0, opener.readAll().constData());
    QTRY_VERIFY_WITH_TIMEOUT(!x.isViewable(window), 10000);

    // Software GL on a loaded machine: joining may take a while.
    QTRY_VERIFY2_WITH_TIMEOUT(serverLog().contains("entered the game"), gameLog().right(3000).constData(), 180000);
    qInfo("the game joined the server %.1f s after the link", joined.elapsed() / 1000.0);
    QVERIFY(gameLog().contains("execing Sorvant.cfg"));
    game = gameProcess();
    QVERIFY(game > 0);
    QCOMPARE(readFile(QStringLiteral("/proc/%1/comm").arg(game)).trimmed(), QByteArray("ioquake3"));

    // Keys go to the game's window, as when it is played.
    WindowId screen = 0;
    QTRY_VERIFY_WITH_TIMEOUT((screen = gameWindow()) != 0, 30000);
    QVERIFY(xdo::run({"windowactivate", "--sync", QString::number(screen)}));
    QVERIFY(xdo::key("KP_Multiply"));
    QTRY_VERIFY_WITH_TIMEOUT(gameLog().contains("Your account is locked."), 30000);
    QVERIFY(xdo::key("KP_Divide"));
    QTRY_VERIFY_WITH_TIMEOUT(gameLog().contains("Your account is unlocked."), 30000);

    QVERIFY(xdo::key("ctrl+F7"));
    // The link checked the profile again; the order comes after that.
    QTRY_VERIFY(service->actions().contains(QStringLiteral("lock")));
    QTRY_VERIFY(service->accountLocked(account.userId));
    QVERIFY(!x.isViewable(window)); // still in the tray while the game runs

    // How the engine ends is its own affair (its shutdown with software GL
    // has hung on a loaded machine); what counts is the window once it has.
    QCOMPARE(::kill(pid_t(game), SIGTERM), 0);
    QElapsedTimer ending;
    ending.start();
    if (QTest::qWaitFor([this] { return hasEnded(game); }, 30000)) {
        qInfo("the engine ended %.1f s after SIGTERM", ending.elapsed() / 1000.0);
    } else {
        qInfo("the engine had not ended 30 s after SIGTERM: killed");
        QCOMPARE(::kill(pid_t(game), SIGKILL), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(x.isViewable(window) && x.isManaged(window), 30000);
    game = 0;
    QTRY_COMPARE(x.geometry(window).topLeft(), before.topLeft());
    QVERIFY(program->isRunning());
    QVERIFY(server.state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
