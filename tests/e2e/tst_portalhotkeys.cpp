#include "app/mainwindow.h"
#include "desktop.h"
#include "platform/globalshortcuts.h"
#include "settings/editshortcuts.h"
#include "tests/support/testhome.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include <linux/input-event-codes.h>

#include <memory>

#include <signal.h>

// Hotkeys on a KDE Wayland session, through the GlobalShortcuts portal: key
// presses made by KWin's fake-input protocol, orders seen by the reference
// service, the desktop's assignments seen in the shortcut editor.
class TestPortalHotkeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pressSendsOrder_data();
    void pressSendsOrder();
    void editorShowsWhatTheDesktopGave_data();
    void editorShowsWhatTheDesktopGave();
    void portalThatComesBack_data();
    void portalThatComesBack();

private:
    const ReferenceService::Account account {"player1", "p-17", "secret", "Fritz", "31.5"};
    std::unique_ptr<ReferenceService> service;
};

namespace {

// Holds the keys in order, then lets them go, through KWin's fake input.
bool press(const QList<int> &keys)
{
    QStringList codes;
    for (int key : keys)
        codes << QString::number(key);
    return QProcess::execute(QStringLiteral(FAKE_KEY), codes) == 0;
}

const QList<int> CtrlF7 {KEY_LEFTCTRL, KEY_F7};
const QList<int> CtrlF8 {KEY_LEFTCTRL, KEY_F8};

KeyList keys(int modifier, int key)
{
    return {{keyName(modifier), modifier}, {keyName(key), key}};
}

} // namespace

void TestPortalHotkeys::initTestCase()
{
    if (qEnvironmentVariable("TRAYLET_DESKTOP") != QLatin1String("kde"))
        QSKIP("runs on the KDE Wayland desktop only");
    QVERIFY2(qstrlen(FAKE_KEY) > 0, "fake-key was not built: tools/setup.sh installs what it needs");
    QVERIFY(platform::GlobalShortcuts::offered());
}

void TestPortalHotkeys::init()
{
    service = std::make_unique<ReferenceService>(QList<ReferenceService::Account> {account});
    QVERIFY(service->isRunning());
}

void TestPortalHotkeys::cleanup()
{
    service.reset();
}

void TestPortalHotkeys::pressSendsOrder_data()
{
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, "" for the program's own choice (XWayland)
    QTest::addColumn<bool>("game"); // an X client on XWayland holds the keyboard, as a fullscreen game does
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("orders");
    // Each press is followed by Ctrl+F8: what the first sent comes before its unlock.
    // On XWayland both back ends listen; one press is one order all the same.
    QTest::newRow("Ctrl+F8 on the Wayland platform")
        << "wayland" << false << CtrlF8 << QStringList {"unlock", "unlock"};
    QTest::newRow("Ctrl+F8 on XWayland") << "" << false << CtrlF8 << QStringList {"unlock", "unlock"};
    // KWin fires no shortcut while an XWayland client holds the keyboard: the
    // keys go to that client, where only the hook module sees them.
    QTest::newRow("Ctrl+F8 while a game holds the keyboard, on XWayland")
        << "" << true << CtrlF8 << QStringList {"unlock", "unlock"};
    QTest::newRow("Ctrl+F8 while a game holds the keyboard, on Wayland")
        << "wayland" << true << CtrlF8 << QStringList {};
    QTest::newRow("Ctrl+F7 is KWin's own") << "wayland" << false << CtrlF7 << QStringList {"unlock"};
}

void TestPortalHotkeys::pressSendsOrder()
{
    QFETCH(QString, platform);
    QFETCH(bool, game);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, orders);
    Sandbox sandbox;
    sandbox.writeSettings(ReferenceService::settingsFor(account));
    sandbox.setServiceUrl(service->url());
    if (!platform.isEmpty())
        sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), platform);
    Traylet program(sandbox);
    program.start();
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += program.output()).contains("sorvant-traylet: hotkeys the desktop gave:"),
                             15000);
    const QByteArray backEnds = platform.isEmpty()
        ? "sorvant-traylet: hotkeys through the desktop's GlobalShortcuts portal and, while an X client holds "
          "the keyboard, the XInput 2 hook module\n"
        : "sorvant-traylet: hotkeys through the desktop's GlobalShortcuts portal\n";
    QVERIFY2(output.contains(backEnds), output.constData());
    QVERIFY2(!output.contains("hotkeys do not work"), output.constData());
    QVERIFY2(output.contains("hotkeys the desktop gave: Minimize Ctrl+F6, Lock none, Unlock Ctrl+F8\n"),
             output.constData());
    QTRY_COMPARE(service->actions().size(), 4); // the start-up chain is done
    const int before = int(service->actions().size());
    KeyboardGrab grabber;
    if (game)
        QVERIFY(grabber.take(10000));

    QVERIFY(press(keys));
    QVERIFY(press(CtrlF8));
    if (orders.isEmpty())
        QTest::qWait(1000);
    QTRY_COMPARE(service->actions().mid(before).count("unlock"), orders.count("unlock"));
    QCOMPARE(service->actions().mid(before), orders);
    QVERIFY(program.isRunning());
    if (game) {
        QVERIFY(grabber.isHeld()); // the grab lasted through the presses
        grabber.release();
    }
}

void TestPortalHotkeys::editorShowsWhatTheDesktopGave_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<KeyList>("combination");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("orders");
    // KDE keeps what it once gave an action: a combination asked for later is
    // shown as changed or refused, and the keys that work are the ones shown.
    QTest::newRow("Lock to a free Ctrl+F11")
        << 1 << keys(17, 122) << "CTRL+F11"
        << "none"
        << "Lock: the desktop refused CTRL+F11" << QList<int> {KEY_LEFTCTRL, KEY_F11} << QStringList {"unlock"};
    QTest::newRow("Unlock to Ctrl+F9") << 2 << keys(17, 120) << "CTRL+F9"
                                       << "Ctrl+F8"
                                       << "Unlock: the desktop gave Ctrl+F8 instead of CTRL+F9" << CtrlF8
                                       << QStringList {"unlock", "unlock"};
    QTest::newRow("Minimize to Ctrl+M") << 0 << keys(17, 77) << "CTRL+m"
                                        << "Ctrl+F6"
                                        << "Minimize: the desktop gave Ctrl+F6 instead of CTRL+m"
                                        << QList<int> {KEY_LEFTCTRL, KEY_M} << QStringList {"unlock"};
}

void TestPortalHotkeys::editorShowsWhatTheDesktopGave()
{
    QFETCH(int, action);
    QFETCH(KeyList, combination);
    QFETCH(QString, asked);
    QFETCH(QString, given);
    QFETCH(QString, note);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, orders);

    TestHome home;
    qputenv("TRAYLET_SERVICE_URL", service->url().toUtf8());
    for (const auto &[key, value] : ReferenceService::settingsFor(account).toStdMap())
        QSettings().setValue(key, value);

    MainWindow window;
    window.startOrConnect();
    // The portal is asked without holding up the window.
    QTRY_VERIFY(window.findChild<platform::GlobalShortcuts *>());
    auto portal = window.findChild<platform::GlobalShortcuts *>();
    auto editor = window.findChild<EditShortcuts *>();
    auto table = editor->findChild<QTableWidget *>("tableWidget");
    auto shown = [table](int row) {
        return table->columnCount() > 2 && table->item(row, 2) ? table->item(row, 2)->text() : QString();
    };
    auto noteText = [editor] {
        auto label = editor->findChild<QLabel *>("desktopNote");
        return label ? label->text() : QString();
    };
    // At start: the defaults, Ctrl+F7 refused since KWin holds it.
    QTRY_VERIFY_WITH_TIMEOUT(portal->bound(), 15000);
    QCOMPARE((QStringList {shown(0), shown(1), shown(2)}), (QStringList {"Ctrl+F6", "none", "Ctrl+F8"}));
    QCOMPARE(portal->assigned(), (QStringList {"Ctrl+F6", "", "Ctrl+F8"}));
    QVERIFY2(noteText().contains("Lock: the desktop refused CTRL+F7"), qPrintable(noteText()));
    QTRY_COMPARE(service->actions().size(), 4);
    const int before = int(service->actions().size());

    // OK with a changed list binds again; the desktop's answer is what the editor shows.
    editor->show();
    editor->shortcuts[action] = combination;
    editor->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(portal->requested().at(action), asked);
    QCOMPARE(shown(action), QStringLiteral("(asking the desktop)"));
    QTRY_VERIFY_WITH_TIMEOUT(portal->bound(), 15000);
    QCOMPARE(shown(action), given);
    QVERIFY2(noteText().contains(note), qPrintable(noteText()));

    // The combination asked for, then Ctrl+F8 as a marker: only the keys shown work.
    QVERIFY(press(keys));
    QVERIFY(press(CtrlF8));
    QTRY_COMPARE(service->actions().mid(before).count("unlock"), orders.count("unlock"));
    QCOMPARE(service->actions().mid(before), orders);
}

void TestPortalHotkeys::portalThatComesBack_data()
{
    QTest::addColumn<QStringList>("ended"); // bus names whose processes end, as in a crash or an upgrade
    QTest::addColumn<QByteArray>("given"); // what the desktop gives the new session
    QTest::addColumn<QStringList>("orders"); // sent by Ctrl+F8 then
    QTest::newRow("front and back end") << QStringList {"org.freedesktop.portal.Desktop",
                                                        "org.freedesktop.impl.portal.desktop.kde"}
                                        << QByteArray("Minimize Ctrl+F6, Lock none, Unlock Ctrl+F8")
                                        << QStringList {"unlock"};
    // KDE's back end keeps the dead front end's session and its keys: the
    // program's new session gets none, and says so.
    QTest::newRow("front end alone") << QStringList {"org.freedesktop.portal.Desktop"}
                                     << QByteArray("Minimize none, Lock none, Unlock none") << QStringList {};
}

void TestPortalHotkeys::portalThatComesBack()
{
    QFETCH(QStringList, ended);
    QFETCH(QByteArray, given);
    QFETCH(QStringList, orders);
    Sandbox sandbox;
    sandbox.writeSettings(ReferenceService::settingsFor(account));
    sandbox.setServiceUrl(service->url());
    sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    Traylet program(sandbox);
    program.start();
    QByteArray output;
    const QByteArray gave = "sorvant-traylet: hotkeys the desktop gave: ";
    QTRY_VERIFY_WITH_TIMEOUT((output += program.output()).count(gave) == 1, 15000);
    QVERIFY2(output.contains(QByteArray(gave + "Minimize Ctrl+F6, Lock none, Unlock Ctrl+F8\n")), output.constData());
    QTRY_COMPARE(service->actions().size(), 4);
    const int before = int(service->actions().size());

    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    for (const QString &name : ended) {
        const uint pid = bus->servicePid(name);
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QTRY_VERIFY(!bus->isServiceRegistered(name));
    }
    // The bus starts the portal again for the program's new session.
    QTRY_VERIFY2_WITH_TIMEOUT((output += program.output()).count(gave) == 2, output.constData(), 15000);
    QVERIFY2(output.endsWith(QByteArray(gave + given + "\n")), output.constData());
    QVERIFY2(!output.contains("hotkeys do not work"), output.constData());

    QVERIFY(press(CtrlF8));
    if (orders.isEmpty())
        QTest::qWait(1000);
    QTRY_COMPARE(service->actions().mid(before), orders);
}

int main(int argc, char **argv)
{
    // The window in this process runs as a native Wayland client.
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    // The program's identity, which locates its store, before the first window sets it.
    QCoreApplication::setOrganizationName(QStringLiteral("Sorvant"));
    QCoreApplication::setApplicationName(QStringLiteral("Traylet"));
    TestPortalHotkeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portalhotkeys.moc"
