#include "desktop.h"
#include "gnomedesktop.h"
#include "snidesktop.h"
#include "wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QtTest>

// The GNOME desktops themselves, before the program's own behaviour there is
// tested on them: the shell, its tray only through the AppIndicator
// extension, its notification service, and keys that reach an X11 window.
class TestGnome : public QObject, DesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void shellIsUp();
    void trayOnlyWithExtension();
    void notificationReachesShell();
    void keysAndWindowState();
    void trayHostAtRunTime();

private:
    qint64 ownerPid(const QString &name);
    QString ownerOf(const QString &name);
    // xev on the display: its window once GNOME has given it the focus.
    WindowId startKeyWatcher();

    QProcess keyWatcher;
    QByteArray keyWatcherOutput;
};

void TestGnome::initTestCase()
{
    if (!x.isOpen())
        QSKIP("no X display");
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
    QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME"), "not a GNOME desktop");
}

void TestGnome::cleanup()
{
    resetProgram();
    if (keyWatcher.state() != QProcess::NotRunning) {
        keyWatcher.kill();
        keyWatcher.waitForFinished();
    }
    keyWatcherOutput.clear();
}

QString TestGnome::ownerOf(const QString &name)
{
    return QDBusConnection::sessionBus().interface()->serviceOwner(name);
}

qint64 TestGnome::ownerPid(const QString &name)
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(name);
    return pid.isValid() ? qint64(pid.value()) : -1;
}

void TestGnome::shellIsUp()
{
    QVERIFY2(gnome::shellVersion().startsWith(QLatin1String("43.")), qPrintable(gnome::shellVersion()));
    // GNOME Shell is the window manager of the X display (XWayland's on Wayland).
    QVERIFY(x.waitForWindowManager());
    const bool wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    QCOMPARE(QFile::exists(qEnvironmentVariable("WAYLAND_DISPLAY")), wayland);
    QVERIFY(qEnvironmentVariableIntValue("TRAYLET_DESKTOP_START_MS") > 0);
}

void TestGnome::trayOnlyWithExtension()
{
    const bool wanted = qEnvironmentVariable("TRAYLET_APPINDICATOR") == QLatin1String("1");
    QCOMPARE(gnome::extensionState(gnome::appIndicatorExtension) == 1, wanted);
    QCOMPARE(gnome::statusNotifierWatcherPresent(), wanted);
    // The extension takes old XEmbed icons too; stock GNOME has no such tray either.
    if (wanted) {
        StatusNotifierHost host;
        QVERIFY2(host.hostRegistered(), qPrintable(host.lastError()));
        QVERIFY(x.waitForTrayHost());
    } else {
        QVERIFY(!x.trayHostPresent());
    }
}

void TestGnome::notificationReachesShell()
{
    // GNOME's service is a script of its own that hands each call on to the shell.
    const QString service = ownerOf(QStringLiteral("org.freedesktop.Notifications"));
    const QString shell = ownerOf(QStringLiteral("org.gnome.Shell"));
    QVERIFY(!service.isEmpty() && !shell.isEmpty() && service != shell);
    QFile commandLine(
        QStringLiteral("/proc/%1/cmdline").arg(ownerPid(QStringLiteral("org.freedesktop.Notifications"))));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QVERIFY(commandLine.readAll().contains("org.gnome.Shell.Notifications"));

    const QString summary = QStringLiteral("Fixture check %1").arg(QCoreApplication::applicationPid());
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify.setArguments({QStringLiteral("tst_gnome"), 0u, QString(), summary, QStringLiteral("body text"),
                         QStringList(), QVariantMap(), -1});
    const QDBusReply<uint> id = QDBusConnection::sessionBus().call(notify, QDBus::Block, 10000);
    QVERIFY2(id.isValid(), qPrintable(id.error().message()));
    QVERIFY(id.value() > 0);

    // In the log: ours, answered by the service, and the service's own call,
    // answered by the shell.
    const QString self = QDBusConnection::sessionBus().baseService();
    auto answered = [&](const QString &sender, const QString &by) {
        const QList<Notification> calls = notifyCalls();
        return std::any_of(calls.cbegin(), calls.cend(), [&](const Notification &n) {
            return n.summary == summary && n.sender == sender && n.answer == QLatin1String("return")
                && n.answeredBy == by;
        });
    };
    QVERIFY(waitUntil([&] { return answered(self, service); }, 10000));
    QVERIFY(waitUntil([&] { return answered(service, shell); }, 10000));
}

WindowId TestGnome::startKeyWatcher()
{
    keyWatcher.setProcessChannelMode(QProcess::MergedChannels);
    connect(&keyWatcher, &QProcess::readyRead, this, [this] { keyWatcherOutput += keyWatcher.readAll(); });
    keyWatcher.start(QStringLiteral("xev"), {QStringLiteral("-event"), QStringLiteral("keyboard")});
    if (!keyWatcher.waitForStarted())
        return 0;
    // xev names its window but not its process.
    WindowId window = 0;
    waitUntil(
        [&] {
            const QList<WindowId> all = x.allWindows();
            for (WindowId w : all) {
                if (x.title(w) == QLatin1String("Event Tester") && x.isManaged(w))
                    window = w;
            }
            return window != 0 && x.activeWindow() == window;
        },
        15000);
    return window;
}

void TestGnome::keysAndWindowState()
{
    const WindowId window = startKeyWatcher();
    QVERIFY2(window, "xev's window never got the focus");
    QVERIFY(x.isViewable(window));
    QVERIFY(!x.isHidden(window));
    QVERIFY(!x.geometry(window).isEmpty());

    GnomeKeyboard keyboard;
    QVERIFY2(keyboard.open(), qPrintable(keyboard.lastError()));
    QVERIFY2(keyboard.key(QStringLiteral("ctrl+shift+k")), qPrintable(keyboard.lastError()));
    // The letter arrives with both modifiers held (state 0x5: Shift and Control).
    QTRY_VERIFY_WITH_TIMEOUT(keyWatcherOutput.contains("state 0x5, keycode 45 (keysym 0x4b, K)"), 10000);
    QVERIFY(keyWatcherOutput.contains("keysym 0xffe3, Control_L"));

    // Mutter keeps a minimised window mapped: only its state tells.
    QVERIFY(xdo::minimize(window));
    QTRY_VERIFY_WITH_TIMEOUT(x.isHidden(window), 10000);
    QVERIFY(x.isViewable(window));
    QTRY_VERIFY_WITH_TIMEOUT(x.activeWindow() != window, 10000);
}

void TestGnome::trayHostAtRunTime()
{
    if (qEnvironmentVariable("TRAYLET_APPINDICATOR") == QLatin1String("1"))
        QSKIP("the extension is on from the start here");
    QVERIFY(!gnome::statusNotifierWatcherPresent());
    QString error;
    QVERIFY2(gnome::enableExtension(gnome::appIndicatorExtension, &error), qPrintable(error));
    StatusNotifierHost host;
    QVERIFY(waitUntil([&] { return gnome::statusNotifierWatcherPresent() && host.hostRegistered(); }, 15000));
    QCOMPARE(gnome::extensionState(gnome::appIndicatorExtension), 1);

    // Qt picks its tray kind at the start: the program, started now, is an item.
    QVERIFY(startService());
    newSandbox(accountSettings());
    newProgram();
    program->start();
    const StatusNotifierHost::Item item = host.waitForItem(program->pid(), 15000);
    QVERIFY2(item.isValid(), qPrintable(host.registeredItems().join(QLatin1Char(' '))));

    // Switched off again, GNOME has no watcher.
    QVERIFY2(gnome::disableExtension(gnome::appIndicatorExtension, &error), qPrintable(error));
    QVERIFY(waitUntil([&] { return !gnome::statusNotifierWatcherPresent(); }, 15000));
}

QTEST_GUILESS_MAIN(TestGnome)
#include "tst_gnome.moc"
