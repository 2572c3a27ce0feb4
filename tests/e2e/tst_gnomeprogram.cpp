#include "desktop.h"
#include "gnomedesktop.h"
#include "snidesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtTest>

#include <algorithm>

// The program as a GNOME player meets it, on Wayland (the program on
// XWayland) and on X11, with and without the AppIndicator extension: what
// the desktop lacks is said once, the launcher brings the window back, and
// the window comes back after a game from wherever it went.
class TestGnomeProgram : public QObject, DesktopFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hotkeysWhileAnX11WindowHasFocus();
    void noticesOncePerDesktop();
    void launcherBringsWindowBack();
    void windowBackAfterGame();
    void trayItemAndToggleWindow();
    void trayThatAppearsLater();
    void windowNamesItsLauncher();

private:
    bool withExtension() const { return qEnvironmentVariable("TRAYLET_APPINDICATOR") == QLatin1String("1"); }
    bool onWayland() const { return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"); }
    WindowId startProgram(const QStringList &arguments = {});
    // The program's notifications with this title, as GNOME's service took them.
    int notified(const QString &title) const;
    // Shown, not minimised, and given the focus.
    bool isBack(WindowId window);
    bool minimise(WindowId window);
    // A stand-in game in the sandbox that runs until its folder holds "quit".
    QString standInGame();

    WindowId window = 0;
};

void TestGnomeProgram::initTestCase()
{
    if (!x.isOpen())
        QSKIP("no X display");
    QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME"), "not a GNOME desktop");
    QVERIFY(startService());
}

void TestGnomeProgram::init()
{
    QVariantMap settings = accountSettings();
    settings.insert(QStringLiteral("ShowSettings"), false);
    newSandbox(settings);
    newProgram();
}

void TestGnomeProgram::cleanup()
{
    // A stand-in game left running ends with its folder's "quit".
    QFile quit(sandbox->home() + QStringLiteral("/et/quit"));
    if (QFileInfo(quit).dir().exists() && quit.open(QIODevice::WriteOnly))
        quit.close();
    resetProgram();
    window = 0;
}

WindowId TestGnomeProgram::startProgram(const QStringList &arguments)
{
    program->start(arguments);
    window = x.waitForWindow(program->pid(), QStringLiteral("Sorvant Traylet"), 15000);
    // Placed and given the focus by the shell before a test moves it on.
    if (window && !QTest::qWaitFor([&] { return x.activeWindow() == window; }, 15000))
        return 0;
    return window;
}

int TestGnomeProgram::notified(const QString &title) const
{
    // GNOME's service hands each call on to the shell: only the calls it took count.
    const QString service =
        QDBusConnection::sessionBus().interface()->serviceOwner(QStringLiteral("org.freedesktop.Notifications"));
    const QList<Notification> calls = notifyCalls();
    return int(std::count_if(calls.cbegin(), calls.cend(), [&](const Notification &call) {
        return call.appName == QLatin1String("Traylet") && call.summary == title
            && call.answer == QLatin1String("return") && call.answeredBy == service;
    }));
}

bool TestGnomeProgram::isBack(WindowId window)
{
    return x.isViewable(window) && x.isManaged(window) && !x.isHidden(window) && x.activeWindow() == window;
}

bool TestGnomeProgram::minimise(WindowId window)
{
    // Mutter keeps a minimised window mapped: its state tells, or, with a
    // tray, the program's withdrawing it.
    return xdo::minimize(window) && QTest::qWaitFor([&] { return x.isHidden(window) || !x.isManaged(window); }, 15000);
}

QString TestGnomeProgram::standInGame()
{
    sandbox->addStandInWine();
    const QString folder = sandbox->home() + QStringLiteral("/et");
    QDir().mkpath(folder);
    QFile game(folder + QStringLiteral("/ET.exe"));
    if (!game.open(QIODevice::WriteOnly))
        return QString();
    game.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n"
               "while [ ! -e \"$(dirname \"$0\")/quit\" ]; do sleep 0.05; done\n");
    game.close();
    game.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

void TestGnomeProgram::noticesOncePerDesktop()
{
    const int trayBefore = notified(QStringLiteral("No tray"));
    const int hotkeysBefore = notified(QStringLiteral("Hotkeys"));
    QVERIFY(startProgram());
    // GNOME 43 has no GlobalShortcuts portal: on Wayland the hook module on
    // XWayland carries the hotkeys, and only while an X11 window has the focus.
    QByteArray output;
    if (onWayland()) {
        QVERIFY(QTest::qWaitFor([&] { return notified(QStringLiteral("Hotkeys")) == hotkeysBefore + 1; }, 15000));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return (output += program->output())
                             .contains("Hotkeys reach Sorvant Traylet only while the game or another X11 program "
                                       "has the focus: this desktop offers no GlobalShortcuts portal.");
                     },
                     15000),
                 output.constData());
    }
    if (!withExtension())
        QVERIFY(QTest::qWaitFor([&] { return notified(QStringLiteral("No tray")) == trayBefore + 1; }, 15000));

    // The next start on the same desktop says nothing of it again.
    program.reset();
    newProgram();
    const int actions = int(service->actions().size());
    QVERIFY(startProgram());
    // Once the start-up requests are answered, its notices would have gone out.
    QVERIFY(QTest::qWaitFor([&] { return service->actions().size() >= actions + 4; }, 15000));
    if (onWayland())
        QVERIFY(QTest::qWaitFor([&] { return (output = program->output()).contains("Hotkeys reach"); }, 15000));
    const int hotkeysAfter = notified(QStringLiteral("Hotkeys"));
    const int trayAfter = notified(QStringLiteral("No tray"));
    QCOMPARE(hotkeysAfter, hotkeysBefore + (onWayland() ? 1 : 0));
    QCOMPARE(trayAfter, trayBefore + (withExtension() ? 0 : 1));

    // Another kind of desktop is told again.
    program.reset();
    sandbox->setVariable(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME-Classic:GNOME"));
    newProgram();
    QVERIFY(startProgram());
    if (!withExtension())
        QVERIFY(QTest::qWaitFor([&] { return notified(QStringLiteral("No tray")) == trayAfter + 1; }, 15000));
    if (onWayland())
        QVERIFY(QTest::qWaitFor([&] { return notified(QStringLiteral("Hotkeys")) == hotkeysAfter + 1; }, 15000));
}

void TestGnomeProgram::launcherBringsWindowBack()
{
    QVERIFY(startProgram());
    const QPoint place = x.geometry(window).topLeft();
    for (int round = 0; round < 2; ++round) {
        // Away to the tray, or minimised where there is none.
        QVERIFY(minimise(window));
        QVERIFY(QTest::qWaitFor([&] { return x.activeWindow() != window; }, 15000));
        QCOMPARE(Traylet::runOnce(sandbox->environment()), 0);
        QVERIFY2(QTest::qWaitFor([&] { return isBack(window); }, 15000), program->output().constData());
        QCOMPARE(x.geometry(window).topLeft(), place);
        QVERIFY(program->isRunning());
    }
}

void TestGnomeProgram::windowBackAfterGame()
{
    const QString folder = standInGame();
    QVERIFY(!folder.isEmpty());
    sandbox->writeSettings({{"ShowSettings", false}, {"ETFolder", folder}});
    newProgram(); // with the stand-in Wine on its path
    QVERIFY(startProgram());
    const QPoint place = x.geometry(window).topLeft();
    QCOMPARE(Traylet::runOnce(sandbox->environment(), {QStringLiteral("sorvant://server=127.0.0.1:27960/")}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("/started")), 15000);
    // In the tray with the extension, minimised without it.
    QVERIFY(QTest::qWaitFor([&] { return withExtension() ? !x.isManaged(window) : x.isHidden(window); }, 15000));

    QFile quit(folder + QStringLiteral("/quit"));
    QVERIFY(quit.open(QIODevice::WriteOnly));
    quit.close();
    QVERIFY2(QTest::qWaitFor([&] { return isBack(window); }, 15000), program->output().constData());
    QCOMPARE(x.geometry(window).topLeft(), place);
}

void TestGnomeProgram::trayItemAndToggleWindow()
{
    if (!withExtension())
        QSKIP("a tray needs the AppIndicator extension");
    QVERIFY(startProgram());
    StatusNotifierHost host;
    const StatusNotifierHost::Item item = host.waitForItem(program->pid(), 15000);
    QVERIFY2(item.isValid(), qPrintable(host.registeredItems().join(QLatin1Char(' '))));
    const QPoint place = x.geometry(window).topLeft();

    QVERIFY2(host.clickMenuEntry(item, QStringLiteral("Toggle Window")), qPrintable(host.lastError()));
    QVERIFY(QTest::qWaitFor([&] { return !x.isViewable(window) && !x.isManaged(window); }, 15000));
    QVERIFY2(host.clickMenuEntry(item, QStringLiteral("Toggle Window")), qPrintable(host.lastError()));
    QVERIFY(QTest::qWaitFor([&] { return isBack(window); }, 15000));
    QCOMPARE(x.geometry(window).topLeft(), place);
}

void TestGnomeProgram::trayThatAppearsLater()
{
    if (withExtension())
        QSKIP("the extension is on from the start here");
    const int trayBefore = notified(QStringLiteral("No tray"));
    QVERIFY(startProgram());
    QVERIFY(QTest::qWaitFor([&] { return notified(QStringLiteral("No tray")) == trayBefore + 1; }, 15000));

    QString error;
    QVERIFY2(gnome::enableExtension(gnome::appIndicatorExtension, &error), qPrintable(error));
    // Qt chose its kind of icon at the start: it shows an XEmbed icon once a tray takes one.
    const WindowId icon = x.waitForTrayIcon(program->pid(), 15000);
    const bool embedded = icon && QTest::qWaitFor([&] { return x.isInsideTray(icon); }, 15000);
    // Minimising now sends the window to that tray.
    if (embedded) {
        QVERIFY(xdo::minimize(window));
        QVERIFY(QTest::qWaitFor([&] { return !x.isManaged(window); }, 15000));
    }
    QVERIFY2(gnome::disableExtension(gnome::appIndicatorExtension, &error), qPrintable(error));
    QVERIFY2(embedded, "the program's icon never went into the tray that appeared");
    // Nothing more was said of it.
    QCOMPARE(notified(QStringLiteral("No tray")), trayBefore + 1);
}

void TestGnomeProgram::hotkeysWhileAnX11WindowHasFocus()
{
    const int before = int(service->actions().size());
    QVERIFY(startProgram());
    QTRY_COMPARE_WITH_TIMEOUT(service->actions().size(), before + 4, 15000); // the start-up chain is done
    GnomeKeyboard keyboard;
    QVERIFY2(keyboard.open(), qPrintable(keyboard.lastError()));
    // The program's own window is an X11 one: through the compositor, the keys reach the hook.
    QVERIFY(x.activeWindow() == window);
    // Active is not yet focused: on a loaded desktop the shell hands XWayland
    // the keyboard a moment later, and a press before that reaches no X
    // program. Ctrl seen down on the X side shows the keys go there.
    const auto onXSide = [this] { return x.keyIsDown("Control_L"); };
    QVERIFY2(keyboard.key(QStringLiteral("ctrl+F7"), onXSide), qPrintable(keyboard.lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(service->actions().mid(before).contains(QStringLiteral("lock")), 15000);
    QVERIFY2(keyboard.key(QStringLiteral("ctrl+F8"), onXSide), qPrintable(keyboard.lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(service->actions().mid(before).contains(QStringLiteral("unlock")), 15000);
}

void TestGnomeProgram::windowNamesItsLauncher()
{
    QVERIFY(startProgram());
    // A copy that is not installed: GNOME on X11 finds the entry by the
    // window's class, the link handler's, which names the program's own icon.
    QCOMPARE(x.textProperty(window, "WM_CLASS").section(QChar(0), 0, 0), QStringLiteral("sorvant-traylet"));
    QFile entry(sandbox->dataHome() + QStringLiteral("/applications/sorvant-traylet.desktop"));
    QVERIFY(QTest::qWaitFor([&] { return entry.exists(); }, 15000));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    const int start = text.indexOf("\nIcon=") + 6;
    const QString icon = QString::fromUtf8(text.mid(start, text.indexOf('\n', start) - start));
    QVERIFY2(QDir::isAbsolutePath(icon), qPrintable(icon));
    QVERIFY(!QImage(icon).isNull());
}

QTEST_GUILESS_MAIN(TestGnomeProgram)
#include "tst_gnomeprogram.moc"
