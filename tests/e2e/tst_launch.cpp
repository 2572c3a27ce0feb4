#include "desktop.h"

#include "game/gameprogram.h"
#include "platform/process.h"

#include <QtTest>

#include <memory>
#include <signal.h>
#include <sys/stat.h>

// The game, links and the link handler, with stand-in games that record how
// they were started and run until the test lets them end, and a stand-in
// "wine" first on PATH.
class TestLaunch : public QObject, DesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void launchButtonHidesWindowUntilGameEnds();
    void linkThroughSecondStart();
    void linkThroughXdgOpenAndGio_data();
    void linkThroughXdgOpenAndGio();
    void craftedLinksLaunchNothing_data();
    void craftedLinksLaunchNothing();
    void linkNeverBecomesQtOption_data();
    void linkNeverBecomesQtOption();
    void toggleWindowAndExitLeaveGameRunning();
    void gamePrograms_data();
    void gamePrograms();
    void noGameProgram_data();
    void noGameProgram();
    void secondLinkWhileGameRuns();
    void vanishedGameIsSaidAtLaunch();
    void handlerEntryAndOtherDefaultsKept();
    void handlerFollowsTheCopyStartedLast();
    void bindsWrittenWhenTheOptionIsOn();
    void gameFaults_data();
    void gameFaults();
    void floodAfterTheProgramEnded();
    void logPlaces_data();
    void logPlaces();
    void secondGameFailsWhileTheFirstWrites();

private:
    struct Launch {
        qint64 pid = 0;
        QString program;
        QString cwd;
        QString environment; // QT_XCB_GL_INTEGRATION|QT_EXCLUDE_GENERIC_BEARER|TRAYLET_TEST_MARK
        QString descriptors; // the open descriptors of a program the game starts
        QStringList arguments;
    };
    QList<Launch> launches() const;
    void writeGame(const QString &path) const;
    QString gameLog() const { return sandbox->stateHome() + "/Sorvant/Traylet/game.log"; }
    void startProgram(const QString &program = QStringLiteral(TRAYLET_PROGRAM));
    void endGames();
    // The stand-ins still running from the game folder (their command names it).
    QList<qint64> gamesRunning() const;
    QRect launchButton() const;
    void clickTrayEntry(const QStringList &keys);

    const QStringList userArguments {"+set", "fs_game", "etmain", "+connect", "10.0.0.1"};
    QString gameFolder;
    WindowId window = 0;
    WindowId icon = 0;
};

void TestLaunch::initTestCase()
{
    REQUIRE_X_AND_TRAY(x);
    QVERIFY(startService());
}

void TestLaunch::init()
{
    newSandbox();
    gameFolder = sandbox->home() + "/Enemy Territory";
    QVERIFY(QDir().mkpath(gameFolder + "/etmain"));
    writeGame(gameFolder + "/ET.exe");
    sandbox->addStandInWine();
    sandbox->setVariable("TRAYLET_TEST_MARK", "from the start");

    QVariantMap settings = accountSettings();
    settings["ETFolder"] = gameFolder;
    settings["ETArguments"] = userArguments;
    sandbox->writeSettings(settings);
    newProgram();
}

void TestLaunch::cleanup()
{
    endGames();
    resetProgram();
    window = icon = 0;
}

void TestLaunch::endGames()
{
    if (gameFolder.isEmpty())
        return;
    QFile quit(gameFolder + "/quit");
    quit.open(QIODevice::WriteOnly);
    quit.close();
    for (const Launch &launch : launches())
        QTRY_VERIFY(::kill(pid_t(launch.pid), 0) != 0);
    // Each stand-in waits for "quit" in its folder: gone with the sandbox
    // before it looked, it would wait there for good.
    QTRY_VERIFY_WITH_TIMEOUT(gamesRunning().isEmpty(), 30000);
}

QList<qint64> TestLaunch::gamesRunning() const
{
    const QByteArray script = QFile::encodeName(gameFolder + "/ET.exe");
    QList<qint64> running;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile command("/proc/" + entry + "/cmdline");
        if (number && command.open(QIODevice::ReadOnly) && command.readAll().split('\0').contains(script))
            running << pid;
    }
    return running;
}

void TestLaunch::writeGame(const QString &path) const
{
    // Records go to the game folder whatever folder the stand-in lies in.
    QFile game(path);
    QVERIFY(game.open(QIODevice::WriteOnly));
    game.write(
        "#!/bin/sh\n"
        "folder='"
        + gameFolder.toUtf8()
        + "'\n"
          "record=\"$folder/launch-$$\"\n"
          "{ echo \"$$\"; echo \"$0\"; pwd\n"
          "  echo \"${QT_XCB_GL_INTEGRATION-unset}|${QT_EXCLUDE_GENERIC_BEARER-unset}|${TRAYLET_TEST_MARK-unset}\"\n"
          "  echo $(ls /proc/self/fd)\n"
          "  for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$record.tmp\"\n"
          "mv \"$record.tmp\" \"$record\"\n"
          "while [ ! -e \"$folder/quit\" ]; do sleep 0.05; done\n");
    game.close();
    QVERIFY(game.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QList<TestLaunch::Launch> TestLaunch::launches() const
{
    QList<Launch> out;
    for (const QString &name : QDir(gameFolder).entryList({"launch-*"}, QDir::Files, QDir::Name)) {
        if (name.endsWith(".tmp"))
            continue;
        QFile file(gameFolder + "/" + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        Launch launch;
        launch.pid = lines.value(0).toLongLong();
        launch.program = lines.value(1);
        launch.cwd = lines.value(2);
        launch.environment = lines.value(3);
        launch.descriptors = lines.value(4);
        for (const QString &line : lines.mid(5))
            launch.arguments << line.mid(1, line.size() - 2);
        out << launch;
    }
    return out;
}

void TestLaunch::startProgram(const QString &path)
{
    newProgram(path);
    program->start();
    window = x.waitForWindow(program->pid(), "Sorvant Traylet");
    QVERIFY(window);
    icon = x.waitForTrayIcon(program->pid());
    QVERIFY(icon);
    // The start-up check has run: the launch button is enabled by then.
    QTRY_VERIFY(service->actions().size() >= 1);
    QTest::qWait(300);
}

QRect TestLaunch::launchButton() const
{
    // The "Launch ET" button sits in the middle of the fixed-size window.
    const QRect area = const_cast<XSession &>(x).geometry(window);
    return QRect(area.x() + 230, area.y() + 200, 4, 4);
}

void TestLaunch::clickTrayEntry(const QStringList &keys)
{
    QVERIFY(x.openTrayMenu(program->pid(), icon));
    for (const QString &key : keys)
        QVERIFY(xdo::key(key));
}

void TestLaunch::launchButtonHidesWindowUntilGameEnds()
{
    startProgram();
    // Where the player left the window is where it comes back after the game.
    const QPoint placed = x.geometry(window).topLeft();
    QVERIFY(xdo::run({"windowmove", QString::number(window), "120", "140"}));
    QTRY_VERIFY(x.geometry(window).topLeft() != placed);
    const QPoint place = x.geometry(window).topLeft();
    QVERIFY(xdo::click(launchButton()));
    QTRY_COMPARE(launches().size(), 1);
    const Launch game = launches().first();
    QCOMPARE(game.arguments, userArguments); // untouched, "+connect" pair and all
    QCOMPARE(game.cwd, gameFolder);
    QCOMPARE(game.program, gameFolder + "/ET.exe");
    QCOMPARE(sandbox->wineRuns(),
             (QList<QStringList> {QStringList {gameFolder, gameFolder + "/ET.exe"} + userArguments}));
    // The environment the program was started with, not what it set for itself.
    QCOMPARE(game.environment, QString("unset|unset|from the start"));
    // Nothing of the program's beyond 0-2; 3 is the listing's own.
    QCOMPARE(game.descriptors, QString("0 1 2 3"));
    QVERIFY(QFileInfo::exists(gameLog()));
    // The log's folder is the user's alone (owner bits only, 0700).
    QCOMPARE(int(QFileInfo(QFileInfo(gameLog()).path()).permissions() & 0x7077), 0x7000);
    QTRY_VERIFY(!x.isViewable(window) && !x.isManaged(window));

    endGames();
    QTRY_VERIFY(x.isViewable(window) && x.isManaged(window));
    QTRY_COMPARE(x.geometry(window).topLeft(), place);
    QVERIFY(program->isRunning());
}

void TestLaunch::linkThroughSecondStart()
{
    startProgram();
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960/"}), 0);
    QTRY_COMPARE(launches().size(), 1);
    QCOMPARE(launches().first().arguments, (QStringList {"+set", "fs_game", "etmain", "+connect", "127.0.0.1:27960/"}));
    QCOMPARE(launches().first().cwd, gameFolder);
    QTRY_VERIFY(!x.isViewable(window));
    endGames();
    QTRY_VERIFY(x.isViewable(window));
}

void TestLaunch::linkThroughXdgOpenAndGio_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("folder"); // of a copy of the program under home; "" for the build's
    QTest::newRow("xdg-open") << QStringList {"xdg-open"} << "";
    QTest::newRow("gio open") << QStringList {"gio", "open"} << "";
    QTest::newRow("xdg-open, copy in a folder with a blank") << QStringList {"xdg-open"} << "my games/ET tools";
    QTest::newRow("gio open, copy in a folder with a blank") << QStringList {"gio", "open"} << "my games/ET tools";
}

void TestLaunch::linkThroughXdgOpenAndGio()
{
    QFETCH(QStringList, command);
    QFETCH(QString, folder);
    if (folder.isEmpty()) {
        startProgram();
    } else {
        const QString copy = sandbox->home() + "/" + folder + "/sorvant-traylet";
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        QVERIFY(QFile::copy(QStringLiteral(TRAYLET_PROGRAM), copy));
        startProgram(copy);
        // The handler reaches the copy through a symlink of plain characters.
        QFile entry(sandbox->dataHome() + "/applications/sorvant-traylet.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString link = sandbox->dataHome() + "/Sorvant/Traylet/sorvant-traylet";
        QVERIFY(entry.readAll().contains(QFile::encodeName("\nExec=" + link + " %u\n")));
        QCOMPARE(QFileInfo(link).symLinkTarget(), copy);
    }
    QProcess opener;
    QProcessEnvironment environment = sandbox->environment();
    environment.remove("BROWSER");
    opener.setProcessEnvironment(environment);
    opener.setProcessChannelMode(QProcess::MergedChannels);
    opener.start(command.first(), command.mid(1) << "sorvant://server=127.0.0.1:27960/");
    QVERIFY(opener.waitForFinished(15000));
    QVERIFY2(opener.exitCode() == 0, opener.readAll().constData());
    QTRY_COMPARE(launches().size(), 1);
    QCOMPARE(launches().first().arguments.mid(3), (QStringList {"+connect", "127.0.0.1:27960/"}));
}

void TestLaunch::craftedLinksLaunchNothing_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("semicolon") << "sorvant://server=1.2.3.4;quit";
    QTest::newRow("plus") << "sorvant://server=1.2.3.4+exec+x";
    QTest::newRow("blank") << "sorvant://server=1.2.3.4 +exec x";
    QTest::newRow("quote") << "sorvant://server=1.2.3.4\"";
    QTest::newRow("command substitution") << "sorvant://server=$(touch${IFS}pwned)";
    QTest::newRow("capitals") << "sorvant://SERVER=1.2.3.4";
}

void TestLaunch::craftedLinksLaunchNothing()
{
    QFETCH(QString, link);
    startProgram();
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {link}), 0);
    QTest::qWait(1000);
    QCOMPARE(launches().size(), 0);
    QVERIFY(x.isViewable(window));
    QVERIFY(!QFile::exists(gameFolder + "/pwned") && !QFile::exists(sandbox->home() + "/pwned"));
}

void TestLaunch::linkNeverBecomesQtOption_data()
{
    // "%plugins": a folder whose "marker" platform plugin leaves a file when
    // loaded; "%stylesheet": a FIFO no one writes, on which reading would hang.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("optionsTaken");
    const QStringList plugin = {"-platformpluginpath", "%plugins", "-platform", "marker"};
    QTest::newRow("no link: Qt's own options are kept") << plugin << true;
    QTest::newRow("link cut at a quote") << QStringList {"sorvant://server=1.2.3.4\""} + plugin << false;
    QTest::newRow("link after the options") << plugin + QStringList {"sorvant://x"} << false;
    QTest::newRow("link with Windows' dash") << QStringList {"-sorvant://server=1.2.3.4\""} + plugin << false;
    QTest::newRow("style sheet") << QStringList {"sorvant://x\"", "-stylesheet", "%stylesheet"} + plugin << false;
    QTest::newRow("platform") << QStringList {"sorvant://x\"", "-platform", "offscreen"} << false;
}

// A starter that splits a link at a quote hands the program more arguments:
// with a link among them, Qt gets none.
void TestLaunch::linkNeverBecomesQtOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, optionsTaken);
    const QString marker = sandbox->home() + "/plugin-loaded";
    const QString stylesheet = sandbox->home() + "/style.qss";
    QCOMPARE(::mkfifo(QFile::encodeName(stylesheet).constData(), 0600), 0);
    arguments.replaceInStrings("%plugins", QStringLiteral(MARKER_PLUGINS));
    arguments.replaceInStrings("%stylesheet", stylesheet);
    sandbox->setVariable("TRAYLET_PLUGIN_MARKER", marker);
    newProgram();
    program->start(arguments);
    if (optionsTaken) {
        // Qt loads the plugin, which is no platform: the program ends.
        QVERIFY(program->waitForExit(60000));
        QVERIFY(QFile::exists(marker));
        return;
    }
    window = x.waitForWindow(program->pid(), "Sorvant Traylet");
    QVERIFY(window);
    // The link is refused, or names no server: said, and nothing launched.
    QTRY_VERIFY_WITH_TIMEOUT(x.balloonShown(program->pid()), 30000);
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(launches().size(), 0);
}

void TestLaunch::toggleWindowAndExitLeaveGameRunning()
{
    startProgram();
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960/"}), 0);
    QTRY_COMPARE(launches().size(), 1);
    const qint64 game = launches().first().pid;
    QTRY_VERIFY(!x.isViewable(window));

    clickTrayEntry({"Down", "Return"}); // "Toggle Window"
    QTRY_VERIFY(x.isViewable(window));
    QTest::qWait(300);
    QCOMPARE(::kill(pid_t(game), 0), 0);

    clickTrayEntry({"Up", "Return"}); // "Exit"
    QVERIFY(program->waitForExit());
    QCOMPARE(program->exitCode(), 0);
    QTest::qWait(300);
    QCOMPARE(::kill(pid_t(game), 0), 0); // the game goes on without us
}

void TestLaunch::gamePrograms_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("program"); // under "<g>" the game folder, "<h>" the home folder
    QTest::addColumn<QStringList>("leading"); // arguments before the game's own
    QTest::addColumn<bool>("throughWine");
    const QString engine = "etl." + platform::hostArchitecture();
    QTest::newRow("native engine beside ET.exe") << "native"
                                                 << "<g>/" + engine << QStringList() << false;
    QTest::newRow("ET.exe through wine") << "wine"
                                         << "<g>/ET.exe" << QStringList() << true;
    QTest::newRow("command with a quoted argument and a blank")
        << "command"
        << "<h>/my tools/launcher" << QStringList {"--name", "Fritz Walter"} << false;
}

void TestLaunch::gamePrograms()
{
    QFETCH(QString, setup);
    QFETCH(QString, program);
    QFETCH(QStringList, leading);
    QFETCH(bool, throughWine);
    program.replace("<g>", gameFolder).replace("<h>", sandbox->home());
    if (setup != "wine")
        writeGame(gameFolder + "/etl." + platform::hostArchitecture());
    if (setup == "command") {
        QVERIFY(QDir().mkpath(sandbox->home() + "/my tools"));
        writeGame(program);
        sandbox->writeSettings({{"ETCommand", QString("\"" + program + "\" --name \"Fritz Walter\"")}});
    }
    startProgram();
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960/"}), 0);
    QTRY_COMPARE(launches().size(), 1);
    const QStringList gameArguments {"+set", "fs_game", "etmain", "+connect", "127.0.0.1:27960/"};
    const Launch game = launches().first();
    QCOMPARE(game.program, program);
    QCOMPARE(game.arguments, leading + gameArguments);
    QCOMPARE(game.cwd, gameFolder);
    QList<QStringList> wineRuns;
    if (throughWine)
        wineRuns << QStringList {gameFolder, program} + gameArguments;
    QCOMPARE(sandbox->wineRuns(), wineRuns);
    QTRY_VERIFY(!x.isViewable(window));
    endGames();
    QTRY_VERIFY(x.isViewable(window) && x.isManaged(window));
}

void TestLaunch::noGameProgram_data()
{
    QTest::addColumn<QString>("missing");
    QTest::newRow("nothing found") << "game";
    QTest::newRow("Wine missing") << "wine";
    QTest::newRow("command with an unclosed quote") << "quote";
}

void TestLaunch::noGameProgram()
{
    QFETCH(QString, missing);
    if (missing == "game") {
        QVERIFY(QFile::remove(gameFolder + "/ET.exe"));
    } else if (missing == "quote") {
        // The player's command, miscopied: ET.exe is there, but it was not what they asked for.
        sandbox->writeSettings({{"ETCommand", "\"/home/me/my launcher/et --profile"}});
    } else {
        // No wine anywhere on the program's PATH.
        QVERIFY(QFile::remove(sandbox->home() + "/bin/wine"));
        sandbox->setPath(sandbox->home() + "/bin");
        newProgram();
    }
    startProgram();
    // "Launch ET" is disabled: a click starts nothing and says nothing.
    QVERIFY(xdo::click(launchButton()));
    QTest::qWait(500);
    QVERIFY(!x.balloonShown(program->pid()));
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960/"}), 0);
    QTRY_VERIFY(x.balloonShown(program->pid()));
    QVERIFY(x.isViewable(window));
    QCOMPARE(launches().size(), 0);
    QCOMPARE(sandbox->wineRuns().size(), 0);
    QVERIFY(!QFileInfo::exists(gameLog()));
}

void TestLaunch::secondLinkWhileGameRuns()
{
    startProgram();
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960/"}), 0);
    QTRY_COMPARE(launches().size(), 1);
    const qint64 first = launches().first().pid;
    QTRY_VERIFY(!x.isViewable(window));

    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=10.1.1.1:27960/"}), 0);
    QTRY_VERIFY(x.balloonShown(program->pid()));
    QTest::qWait(500);
    QCOMPARE(launches().size(), 1);
    QCOMPARE(::kill(pid_t(first), 0), 0); // left alone
    QVERIFY(!x.isViewable(window));

    // By hand it is the player's choice: "Launch ET" starts another copy.
    clickTrayEntry({"Down", "Return"}); // "Toggle Window"
    QTRY_VERIFY(x.isViewable(window));
    QTest::qWait(300);
    QVERIFY(xdo::click(launchButton()));
    QTRY_COMPARE(launches().size(), 2);
    QCOMPARE(::kill(pid_t(first), 0), 0);
}

void TestLaunch::vanishedGameIsSaidAtLaunch()
{
    startProgram();
    QVERIFY(QFile::remove(gameFolder + "/ET.exe"));
    // Looked for again at the launch: nothing starts, the window never leaves.
    QVERIFY(xdo::click(launchButton()));
    QTRY_VERIFY(x.balloonShown(program->pid()));
    QVERIFY(x.isViewable(window) && x.isManaged(window));
    QCOMPARE(sandbox->wineRuns().size(), 0);
    QVERIFY(program->isRunning());
}

void TestLaunch::handlerEntryAndOtherDefaultsKept()
{
    const QString list = sandbox->configHome() + "/mimeapps.list";
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/sorvant=old.desktop;\n\n"
               "[Added Associations]\nimage/png=viewer.desktop;\n");
    file.close();
    startProgram();

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray("[Default Applications]\ntext/html=firefox.desktop;\n"
                        "x-scheme-handler/sorvant=sorvant-traylet.desktop;\n\n"
                        "[Added Associations]\nimage/png=viewer.desktop;\n"));
    file.close();
    const QString entry = sandbox->dataHome() + "/applications/sorvant-traylet.desktop";
    QProcess validate;
    validate.start("desktop-file-validate", {entry});
    QVERIFY(validate.waitForFinished());
    QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());

    // A forwarding start writes nothing.
    QVERIFY(QFile::remove(entry));
    QCOMPARE(Traylet::runOnce(sandbox->environment()), 0);
    QVERIFY(!QFile::exists(entry));
}

void TestLaunch::handlerFollowsTheCopyStartedLast()
{
    // A copy in a folder whose name holds a blank and a double quote.
    const QString folder = sandbox->home() + "/my \"games\" dir";
    QVERIFY(QDir().mkpath(folder));
    const QString copy = folder + "/sorvant-traylet";
    QVERIFY(QFile::copy(QStringLiteral(TRAYLET_PROGRAM), copy));
    startProgram(copy);

    // GLib's launcher, as desktops use it; the generic xdg-open is tried with
    // a path of this kind in linkThroughXdgOpenAndGio.
    QProcess opener;
    opener.setProcessEnvironment(sandbox->environment());
    opener.start("gio", {"open", "sorvant://server=127.0.0.1:27960/"});
    QVERIFY(opener.waitForFinished(15000));
    QCOMPARE(opener.exitCode(), 0);
    QTRY_COMPARE(launches().size(), 1);
    QCOMPARE(launches().first().arguments.mid(3), (QStringList {"+connect", "127.0.0.1:27960/"}));
}

void TestLaunch::bindsWrittenWhenTheOptionIsOn()
{
    const QString config = gameFolder + "/etmain/autoexec.cfg";
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("seta name \"Fritz\"");
    file.close();
    sandbox->writeSettings({{"CFGFile", config}});
    startProgram();
    QTRY_VERIFY(QFile::exists(gameFolder + "/etmain/Sorvant.cfg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray("seta name \"Fritz\"\n//Execute sorvant binds, please do not remove\n"
                        "exec Sorvant.cfg\n"));
}

void TestLaunch::gameFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("started"); // the game ran, if only for a moment
    QTest::addColumn<bool>("told"); // the user got a balloon
    QTest::newRow("command not found") << "no command" << false << true;
    QTest::newRow("ET.exe exits at once with an error") << "exits" << true << true;
    QTest::newRow("configuration folder missing") << "no config folder" << true << true;
}

void TestLaunch::gameFaults()
{
    QFETCH(QString, fault);
    QFETCH(bool, started);
    QFETCH(bool, told);
    const QString game = gameFolder + "/ET.exe";
    const QString config = gameFolder + "/gone/autoexec.cfg";
    if (fault == "no command") {
        sandbox->writeSettings({{"ETCommand", QString(sandbox->home() + "/missing/etl")}});
    } else if (fault == "exits") {
        QFile script(game);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\necho 'no renderer' >&2\nexit 3\n");
    } else {
        sandbox->writeSettings({{"CFGFile", config}});
    }

    startProgram();
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960/"}), 0);
    if (started)
        QTRY_VERIFY(!launches().isEmpty() || QFile::exists(gameFolder + "/ran"));
    if (told)
        QTRY_VERIFY2(x.balloonShown(program->pid()), program->output().constData());
    if (fault != "no config folder") {
        // The game is over at once: the window is back where the user can reach it.
        QTRY_VERIFY(x.isViewable(window) && x.isManaged(window));
    }
    if (fault == "exits") {
        // Its output, both streams, waits in the log that names the last line.
        QFile log(gameLog());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("no renderer\n"));
    }
    QVERIFY(program->isRunning());
    QCOMPARE(launches().isEmpty() && !QFile::exists(gameFolder + "/ran"), !started);
    // The binds writer made no folder and wrote nothing outside the game's folders.
    QVERIFY(!QFileInfo::exists(gameFolder + "/gone"));
    QVERIFY(!QFile::exists(gameFolder + "/etmain/Sorvant.cfg"));
    QCOMPARE(QSettings(sandbox->settingsFile(), QSettings::IniFormat).value("ETFolder").toString(), gameFolder);
}

// A game that writes without end (Wine's fixme: lines) once the program has
// gone: its log stays within 8 MiB, the game is never stopped, and the log
// ends with the game's last line.
void TestLaunch::floodAfterTheProgramEnded()
{
    QFile script(gameFolder + "/ET.exe");
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\n"
                 "cd \"$(dirname \"$0\")\"\n"
                 "echo $$ > pid.tmp; mv pid.tmp pid\n"
                 "while [ ! -e flood ]; do sleep 0.05; done\n"
                 "yes 'fixme:d3d:wined3d_guess_card No card selected' | head -c 52428800\n"
                 "echo 'last line of the game'\n"
                 "touch flooded\n"
                 "while [ ! -e quit ]; do sleep 0.05; done\n");
    script.close();
    startProgram();
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960/"}), 0);
    QTRY_VERIFY(QFile::exists(gameFolder + "/pid"));
    QFile pidFile(gameFolder + "/pid");
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t game = pid_t(pidFile.readAll().trimmed().toInt());
    const QString folder = sandbox->stateHome() + "/Sorvant/Traylet";
    const QStringList logs = QDir(folder).entryList({"game-*.log"}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    const QString log = folder + "/" + logs.first();

    QTRY_VERIFY(!x.isViewable(window));
    clickTrayEntry({"Up", "Return"}); // "Exit"
    QVERIFY(program->waitForExit());
    QCOMPARE(program->exitCode(), 0);
    QElapsedTimer clock;
    clock.start();
    QFile flood(gameFolder + "/flood");
    QVERIFY(flood.open(QIODevice::WriteOnly));
    flood.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(gameFolder + "/flooded"), 60000);
    const auto lastLine = [&] {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly) || file.size() < 64)
            return QByteArray();
        file.seek(file.size() - 64);
        return file.readAll();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(lastLine().endsWith("last line of the game\n"), lastLine().constData(), 10000);
    qInfo("50 MiB written in %lld ms; log %lld bytes", clock.elapsed(), QFileInfo(log).size());
    QVERIFY(QFileInfo(log).size() <= 8 * 1024 * 1024);
    QCOMPARE(QFileInfo(folder + "/game.log").size(), QFileInfo(log).size());
    // The game runs on, neither stopped nor signalled.
    QCOMPARE(::kill(game, 0), 0);
    char state = 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(game));
    QVERIFY(stat.open(QIODevice::ReadOnly));
    state = stat.readAll().split(')').last().trimmed().at(0);
    QVERIFY2(state == 'S' || state == 'R', &state);
    endGames();
}

void TestLaunch::logPlaces_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("game.log a link to a file of the player's") << "link";
    QTest::newRow("game.log a FIFO") << "fifo";
    QTest::newRow("the logs' folder a link elsewhere") << "folder";
}

// Whatever lies where the logs go, the game starts; nothing is written
// through a link; a folder that is not the user's own 0700 one keeps no log
// and a balloon says so.
void TestLaunch::logPlaces()
{
    QFETCH(QString, fault);
    const QString folder = sandbox->stateHome() + "/Sorvant/Traylet";
    const QString elsewhere = sandbox->home() + "/elsewhere";
    const QString bashrc = sandbox->home() + "/.bashrc";
    QVERIFY(QDir().mkpath(elsewhere));
    QFile file(bashrc);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("export KEEP=1\n");
    file.close();
    if (fault == "folder") {
        QVERIFY(QDir().mkpath(sandbox->stateHome() + "/Sorvant"));
        QVERIFY(QFile::link(elsewhere, folder));
    } else {
        QVERIFY(QDir().mkpath(folder));
        if (fault == "link")
            QVERIFY(QFile::link(bashrc, folder + "/game.log"));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(folder + "/game.log").constData(), 0600), 0);
    }
    QFile script(gameFolder + "/ET.exe");
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho 'the game speaks'\ntouch ran\n"
                 "while [ ! -e quit ]; do sleep 0.05; done\n");
    script.close();
    startProgram();
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960/"}), 0);
    QTRY_VERIFY(QFile::exists(gameFolder + "/ran"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("export KEEP=1\n"));
    if (fault == "folder") {
        QTRY_VERIFY(x.balloonShown(program->pid()));
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList());
    } else {
        QVERIFY(!QFileInfo(gameLog()).isSymLink());
        QVERIFY(QFileInfo(gameLog()).isFile());
        const auto logged = [this] {
            QFile log(gameLog());
            return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        };
        QTRY_COMPARE(logged(), QByteArray("the game speaks\n"));
    }
    QVERIFY(program->isRunning());
}

// An earlier game still writing when a second one fails at once: each has
// its own log, the first is never emptied under it, and the failing one's
// log holds only its own line (what its balloon names).
void TestLaunch::secondGameFailsWhileTheFirstWrites()
{
    QFile first(gameFolder + "/ET.exe");
    QVERIFY(first.open(QIODevice::WriteOnly | QIODevice::Truncate));
    first.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
                "if [ -e second ]; then echo 'second game: no renderer' >&2; exit 3; fi\n"
                "touch second; n=0\n"
                "while [ ! -e quit ]; do n=$((n+1)); echo \"first game line $n\"; sleep 0.01; done\n");
    first.close();
    startProgram();
    QVERIFY(xdo::click(launchButton()));
    QTRY_VERIFY(QFile::exists(gameFolder + "/second"));
    const QString folder = sandbox->stateHome() + "/Sorvant/Traylet";
    QTRY_COMPARE(QDir(folder).entryList({"game-*.log"}, QDir::Files).size(), 1);
    const QString firstLog = folder + "/" + QDir(folder).entryList({"game-*.log"}, QDir::Files).first();
    QTRY_VERIFY(QFileInfo(firstLog).size() > 100);

    clickTrayEntry({"Down", "Return"}); // "Toggle Window"
    QTRY_VERIFY(x.isViewable(window));
    QTest::qWait(300);
    const qint64 before = QFileInfo(firstLog).size();
    QVERIFY(xdo::click(launchButton()));
    QTRY_VERIFY(x.balloonShown(program->pid()));
    QTRY_COMPARE(QDir(folder).entryList({"game-*.log"}, QDir::Files).size(), 2);
    const QString secondLog = folder + "/" + QDir(folder).entryList({"game-*.log"}, QDir::Files, QDir::Name).last();
    QFile log(secondLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("second game: no renderer\n"));
    QCOMPARE(lastOutputLine(secondLog), QStringLiteral("second game: no renderer"));
    // The first goes on in its own file, from its first line, with no hole.
    QTRY_VERIFY(QFileInfo(firstLog).size() > before);
    QFile older(firstLog);
    QVERIFY(older.open(QIODevice::ReadOnly));
    const QByteArray text = older.readAll();
    QVERIFY(text.startsWith("first game line 1\n"));
    QVERIFY(!text.contains('\0'));
}

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
