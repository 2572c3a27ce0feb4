#include "desktop.h"
#include "soundserver.h"

#include <QtTest>

#include <memory>

// The outcome of a hotkey order, heard: real key presses through the real
// hook module to the reference service, and what the program plays recorded
// from a PulseAudio null sink of the test's own.
class TestHotkeySounds : public QObject, DesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void outcomePlays_data();
    void outcomePlays();
    void playsNone_data();
    void playsNone();
    void noSoundServer();

private:
    // The service (with its fault), the sandbox with these settings, and with
    // a sound server the recording of its sink; then the program, its
    // start-up chain done.
    void startAll(const QString &fault, const QVariantMap &settings, bool withSound);
    int requests(const QString &action) const { return int(service->actions().count(action)); }

    std::unique_ptr<SoundServer> sound;
    std::unique_ptr<SoundRecording> recording;
};

void TestHotkeySounds::initTestCase()
{
    REQUIRE_X_AND_TRAY(x);
    for (const char *tool : {"pulseaudio", "pactl", "parec", "sox"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing: run tools/setup.sh").arg(QLatin1String(tool))));
}

void TestHotkeySounds::cleanup()
{
    xdo::run({"keyup", "ctrl", "F6", "F7", "F8"});
    recording.reset();
    program.reset();
    sound.reset();
    // The sound server's folders go with the sandbox, after it.
    resetProgram();
    service.reset();
}

void TestHotkeySounds::startAll(const QString &fault, const QVariantMap &settings, bool withSound)
{
    service = std::make_unique<ReferenceService>(QList<ReferenceService::Account> {account}, fault);
    QVERIFY(service->isRunning());
    newSandbox(settings);
    // A server of the machine's must not stand in for a missing one of the test's.
    sandbox->setVariable(QStringLiteral("PULSE_SERVER"), QDir(sandbox->runtimeDir()).filePath("pulse/native"));
    if (withSound) {
        sound = std::make_unique<SoundServer>();
        QVERIFY2(sound->start(sandbox->home(), sandbox->runtimeDir()), qPrintable(sound->output()));
        recording = std::make_unique<SoundRecording>();
        QVERIFY(recording->start(*sound, QDir(sandbox->home()).filePath("sink.raw")));
    }
    newProgram();
    program->start();
    QVERIFY(x.waitForWindow(program->pid(), "Sorvant Traylet"));
    QTRY_COMPARE_WITH_TIMEOUT(service->actions().size(), fault == QLatin1String("none") ? 4 : 1, 15000);
    // The chain's answers play nothing.
    if (recording)
        QCOMPARE(recording->rms(), 0.0);
}

void TestHotkeySounds::outcomePlays_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("action");
    QTest::newRow("lock confirmed, while a game holds the keyboard") << "none"
                                                                     << "ctrl+F7"
                                                                     << "lock";
    QTest::newRow("lock refused") << "http500"
                                  << "ctrl+F7"
                                  << "lock";
    QTest::newRow("unlock refused") << "http500"
                                    << "ctrl+F8"
                                    << "unlock";
}

void TestHotkeySounds::outcomePlays()
{
    QFETCH(QString, fault);
    QFETCH(QString, keys);
    QFETCH(QString, action);
    startAll(fault, accountSettings(), true);
    KeyboardGrab game;
    QVERIFY(game.take(5000));

    QVERIFY(xdo::key(keys));
    QTRY_COMPARE_WITH_TIMEOUT(requests(action), 1, 15000);
    if (fault == QLatin1String("none"))
        QTRY_VERIFY(service->accountLocked(account.userId));
    QTRY_VERIFY_WITH_TIMEOUT(recording->rms() > SoundRecording::SilenceFloor, 20000);
    game.release();
}

void TestHotkeySounds::playsNone_data()
{
    QTest::addColumn<bool>("soundsOn");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("action");
    QTest::newRow("sounds off, lock confirmed") << false << "ctrl+F7"
                                                << "lock";
    QTest::newRow("Minimize sends no order") << true << "ctrl+F6"
                                             << "";
}

void TestHotkeySounds::playsNone()
{
    QFETCH(bool, soundsOn);
    QFETCH(QString, keys);
    QFETCH(QString, action);
    QVariantMap settings = accountSettings();
    if (!soundsOn)
        settings.insert(QStringLiteral("HotkeySounds"), false);
    startAll(QStringLiteral("none"), settings, true);

    QVERIFY(xdo::key(keys));
    // Minimize shows nothing in this program: the press itself is the last event.
    if (!action.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(service->accountLocked(account.userId), 15000);
    // Silence has no event: once the outcome is known, a sound would begin
    // within a few milliseconds. Two seconds leave a loaded machine room.
    QTest::qWait(2000);
    QCOMPARE(recording->rms(), 0.0);
    QVERIFY(program->isRunning());
}

void TestHotkeySounds::noSoundServer()
{
    startAll(QStringLiteral("none"), accountSettings(), false);
    QVERIFY(xdo::key("ctrl+F7"));
    QTRY_VERIFY_WITH_TIMEOUT(service->accountLocked(account.userId), 15000);
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += program->output()).contains("no sound is played"), 15000);
    // The program keeps answering: the next order is sent as the first was.
    QVERIFY(xdo::key("ctrl+F8"));
    QTRY_VERIFY_WITH_TIMEOUT(!service->accountLocked(account.userId), 15000);
    QCOMPARE(requests("lock") + requests("unlock"), 2);
    QVERIFY(program->isRunning());
    program->process().terminate();
    QVERIFY(program->waitForExit());
    output += program->output();
    QCOMPARE(output.count("no sound is played"), 1);
}

QTEST_GUILESS_MAIN(TestHotkeySounds)
#include "tst_hotkeysounds.moc"
