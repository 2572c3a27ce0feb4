#include "winefixture.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// ET.exe through the real Wine: a small Windows program built in the test
// tree records its command line and working folder. One fresh prefix for
// the whole run, made by the first launch: it takes most of the time.
class TestWine : public QObject, DesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void launchThroughWine_data();
    void launchThroughWine();

private:
    QStringList recorded() const { return recordedLaunch(gameFolder); }
    QProcessEnvironment wineEnvironment() const;

    const QStringList userArguments {"+set", "name", "Fritz Walter", "+set", "fs_game", "etmain"};
    QString gameFolder;
    WindowId window = 0;
};

void TestWine::initTestCase()
{
    if (!x.isOpen())
        QSKIP("no X display");
    if (QStringLiteral(WINDOWS_GAME).isEmpty() || !QFileInfo::exists(QStringLiteral(WINDOWS_GAME)))
        QSKIP("no Windows test program: x86_64-w64-mingw32-gcc is missing (tools/setup.sh installs it)");
    if (QStandardPaths::findExecutable("wine").isEmpty())
        QSKIP("no wine on PATH (tools/setup.sh installs it)");
    QVERIFY(x.waitForTrayHost());
    QVERIFY(startService());

    newSandbox();
    // A blank in the folder's path, which Wine must carry across as Z:\...
    gameFolder = sandbox->home() + "/Enemy Territory";
    QVERIFY(QDir().mkpath(gameFolder));
    QVERIFY(QFile::copy(QStringLiteral(WINDOWS_GAME), gameFolder + "/ET.exe"));
    sandbox->setVariable("WINEPREFIX", sandbox->home() + "/wine-prefix");
    sandbox->setVariable("WINEDEBUG", "-all");
    // No Mono or Gecko installer dialogs while the prefix is made.
    sandbox->setVariable("WINEDLLOVERRIDES", "mscoree,mshtml=");

    QVariantMap settings = accountSettings();
    settings["ETFolder"] = gameFolder;
    settings["ETArguments"] = userArguments;
    sandbox->writeSettings(settings);
    newProgram();
    program->start();
    window = x.waitForWindow(program->pid(), "Sorvant Traylet");
    QVERIFY(window);
    QVERIFY(x.waitForTrayIcon(program->pid()));
    QTRY_VERIFY(service->actions().size() >= 1);
}

QProcessEnvironment TestWine::wineEnvironment() const
{
    return sandbox->environment();
}

void TestWine::cleanupTestCase()
{
    program.reset();
    if (sandbox) {
        // Ends whatever still runs in this run's prefix, and only there.
        QProcess server;
        server.setProcessEnvironment(wineEnvironment());
        server.start("wineserver", {"-k"});
        server.waitForFinished(10000);
    }
    sandbox.reset();
}

void TestWine::launchThroughWine_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("link") << "link" << QStringList {"+set",    "name",   "Fritz Walter", "+set",
                                                    "fs_game", "etmain", "+connect",     "127.0.0.1:27960"};
    QTest::newRow("Launch ET") << "button" << userArguments;
}

void TestWine::launchThroughWine()
{
    QFETCH(QString, how);
    QFETCH(QStringList, arguments);
    QFile::remove(gameFolder + "/launch.txt");
    QFile::remove(gameFolder + "/quit");

    QElapsedTimer timer;
    timer.start();
    if (how == "link") {
        QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960"}), 0);
    } else {
        const QRect area = x.geometry(window);
        QVERIFY(xdo::click(QRect(area.x() + 230, area.y() + 200, 4, 4)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!x.isViewable(window), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!recorded().isEmpty(), 120000);
    qInfo("%s: ET.exe ran %.1f s after the launch", qPrintable(how), timer.elapsed() / 1000.0);
    QVERIFY(!x.isViewable(window)); // hidden while the game runs

    const QStringList lines = recorded();
    QCOMPARE(lines.value(0), "Z:" + QString(gameFolder).replace('/', '\\'));
    QStringList received;
    for (const QString &line : lines.mid(2))
        received << line.mid(1, line.size() - 2);
    QVERIFY2(received.value(0).endsWith("\\ET.exe"), qPrintable(lines.value(1)));
    QCOMPARE(received.mid(1), arguments);

    QFile quit(gameFolder + "/quit");
    QVERIFY(quit.open(QIODevice::WriteOnly));
    quit.close();
    QTRY_VERIFY_WITH_TIMEOUT(x.isViewable(window) && x.isManaged(window), 30000);
    QVERIFY(program->isRunning());
}

QTEST_GUILESS_MAIN(TestWine)
#include "tst_wine.moc"
