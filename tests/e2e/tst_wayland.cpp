#include "desktop.h"
#include "soundserver.h"
#include "waylanddesktop.h"

#include "platform/process.h"

#include <QtTest>

#include <memory>

// A Wayland session (headless sway with XWayland): the program picks XWayland
// for itself, where the hook module hears keys; run natively on Wayland, or
// without its module, it says once on stderr why there are no hotkeys.
// Keys come through the compositor (wtype), as a user's do.
class TestWayland : public QObject, DesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void platformsAndHotkeys_data();
    void platformsAndHotkeys();
    void hotkeySoundOnXWayland();

private:
    int orders() const;
    void writeGame(const QString &path) const;

    KeyboardGrab game;
    QString gameFolder;
};

void TestWayland::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("SWAYSOCK"))
        QSKIP("no sway session");
    QVERIFY(x.isOpen()); // XWayland
}

void TestWayland::init()
{
    QVERIFY(startService());
    newSandbox();
    gameFolder = sandbox->home() + "/Enemy Territory";
    QVERIFY(QDir().mkpath(gameFolder + "/etmain"));
    writeGame(gameFolder + "/etl." + platform::hostArchitecture());
    QVariantMap settings = accountSettings();
    settings["ETFolder"] = gameFolder;
    sandbox->writeSettings(settings);
}

void TestWayland::cleanup()
{
    game.release();
    resetProgram();
    service.reset();
}

void TestWayland::writeGame(const QString &path) const
{
    // Records the platform variable it was started with, then ends.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n"
               "echo \"${QT_QPA_PLATFORM-unset}\" > \"$(dirname \"$0\")/platform.tmp\"\n"
               "mv \"$(dirname \"$0\")/platform.tmp\" \"$(dirname \"$0\")/platform\"\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

int TestWayland::orders() const
{
    const QStringList actions = service->actions();
    return int(actions.count("lock") + actions.count("unlock"));
}

void TestWayland::platformsAndHotkeys_data()
{
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM as the user set it, "" for unset
    QTest::addColumn<bool>("module"); // the hook module lies beside the program
    QTest::addColumn<QString>("focus"); // "program": its window; "game": an X client holding the keyboard
    QTest::addColumn<QString>("shell"); // how sway holds the program's window
    QTest::addColumn<bool>("hotkeys");
    QTest::addColumn<QString>("notice"); // words of the stderr line on missing hotkeys; "-" for no line

    QTest::newRow("XWayland by itself, its window focused") << "" << true << "program"
                                                            << "xwayland" << true << "-";
    QTest::newRow("XWayland by itself, a game on XWayland focused") << "" << true << "game"
                                                                    << "xwayland" << true << "-";
    QTest::newRow("Wayland forced by the user") << "wayland" << true << "game"
                                                << "xdg_shell" << false << "Wayland";
    QTest::newRow("XWayland without the hook module") << "" << false << "program"
                                                      << "xwayland" << false << "hook module";
}

void TestWayland::platformsAndHotkeys()
{
    QFETCH(QString, platform);
    QFETCH(bool, module);
    QFETCH(QString, focus);
    QFETCH(QString, shell);
    QFETCH(bool, hotkeys);
    QFETCH(QString, notice);

    QString path = QStringLiteral(TRAYLET_PROGRAM);
    if (!module) {
        // A copy alone in a folder of its own: no module beside it or installed.
        path = sandbox->home() + "/bin/sorvant-traylet";
        QVERIFY(QDir().mkpath(sandbox->home() + "/bin"));
        QVERIFY(QFile::copy(QStringLiteral(TRAYLET_PROGRAM), path));
    }
    if (!platform.isEmpty())
        sandbox->setVariable("QT_QPA_PLATFORM", platform);
    newProgram(path);
    program->process().setProcessChannelMode(QProcess::SeparateChannels);
    program->start();

    const wl::View view = wl::waitForView(program->pid(), "Sorvant Traylet");
    QVERIFY(view.id);
    QCOMPARE(view.shell, shell);
    if (shell == "xwayland") {
        QCOMPARE(x.waitForWindow(program->pid(), "Sorvant Traylet"), view.window);
    } else {
        QCOMPARE(x.windowsOf(program->pid()).size(), 0);
        // Its launcher's name (a copy that is not installed: the link handler's entry).
        QCOMPARE(view.appId, QStringLiteral("sorvant-traylet"));
    }
    QTRY_COMPARE(service->actions().size(), 4); // the start-up chain is done

    if (focus == "game") {
        QVERIFY(game.take(5000));
        QTRY_VERIFY(wl::focused().shell == "xwayland" && wl::focused().id != view.id);
    } else {
        QVERIFY(wl::focus(view));
    }

    QVERIFY(wl::key("ctrl+F7"));
    if (hotkeys) {
        QTRY_VERIFY(service->accountLocked(account.userId));
        QCOMPARE(service->actions().last(), QStringLiteral("lock"));
        QVERIFY(wl::key("ctrl+F8"));
        QTRY_VERIFY(!service->accountLocked(account.userId));
        QCOMPARE(service->actions().last(), QStringLiteral("unlock"));
        QCOMPARE(orders(), 2);
    } else {
        QTest::qWait(800);
        QCOMPARE(orders(), 0);
        QVERIFY(!service->accountLocked(account.userId));
    }

    // The game gets the environment the program was started with, not the
    // platform the program chose for itself.
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {"sorvant://server=127.0.0.1:27960/"}, path), 0);
    QFile record(gameFolder + "/platform");
    QTRY_VERIFY(record.exists());
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(record.readAll()).trimmed(), platform.isEmpty() ? QString("unset") : platform);

    QVERIFY(program->isRunning());
    program->process().terminate();
    QVERIFY(program->waitForExit());
    QStringList lines;
    for (const QByteArray &line : program->process().readAllStandardError().split('\n')) {
        if (line.startsWith("sorvant-traylet: hotkeys"))
            lines << QString::fromUtf8(line);
    }
    if (notice == "-") {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(notice), qPrintable(lines.first()));
    }
}

void TestWayland::hotkeySoundOnXWayland()
{
    // The program's own PulseAudio server in its runtime folder, with a null sink recorded.
    SoundServer sound;
    QVERIFY2(sound.start(sandbox->home(), sandbox->runtimeDir()), qPrintable(sound.output()));
    SoundRecording recording;
    QVERIFY(recording.start(sound, sandbox->home() + "/sink.raw"));
    sandbox->setVariable("PULSE_SERVER", sound.socket());
    newProgram();
    program->start();
    const wl::View view = wl::waitForView(program->pid(), "Sorvant Traylet");
    QCOMPARE(view.shell, QStringLiteral("xwayland"));
    QTRY_COMPARE(service->actions().size(), 4);

    // A game on XWayland has the keyboard, as a fullscreen one would.
    QVERIFY(game.take(5000));
    QTRY_VERIFY(wl::focused().shell == "xwayland" && wl::focused().id != view.id);
    QCOMPARE(recording.rms(), 0.0);
    QVERIFY(wl::key("ctrl+F7"));
    QTRY_VERIFY(service->accountLocked(account.userId));
    QTRY_VERIFY_WITH_TIMEOUT(recording.rms() > SoundRecording::SilenceFloor, 20000);

    game.release();
    recording.stop();
    // Before the server: it must not outlive its folders, which go with the sandbox.
    program.reset();
    sound.stop();
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
