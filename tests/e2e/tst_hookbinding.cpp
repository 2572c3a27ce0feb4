#include "app/mainwindow.h"
#include "desktop.h"
#include "hotkeys/layoutkeys.h"
#include "platform/x11.h"
#include "settings/editshortcuts.h"
#include "tests/support/testhome.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLibrary>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include <memory>

// The window's side of the hook module, against a recording stand-in: what it
// hands over and when, and what the three messages do.
class TestHookBinding : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this and cleanup() around every test and every data row, so each layout row
    // starts with fresh settings and empty records.
    void init();
    void cleanup();
    void listsHandedOverAtStart();
    void okHandsThemAgainCancelDoesNot();
    void messages();
    void moduleWithoutRelease();
    void listsReachTheModuleWhole();
    void layoutKeys_data();
    void layoutKeys();
    void captureTakesMnemonicKeys_data();
    void captureTakesMnemonicKeys();

private:
    QString calls(const QString &module = QStringLiteral(FAKE_STRIKEY)) const;

    // Serves on both sides: the service is started with this account, and settingsFor() turns it
    // into the settings the window signs in with.
    const ReferenceService::Account account {"player1", "p-17", "secret", "Fritz", "31.5"};
    // Members are destroyed in reverse order, so even without cleanup() the window goes before its
    // home, and both go before the service.
    std::unique_ptr<ReferenceService> service;
    std::unique_ptr<TestHome> home;
    std::unique_ptr<MainWindow> window;
};

// Resolving by file name reaches the same loaded library the window uses, so the text read here is
// what the window's calls left. A missing symbol gives "?", which no expected record equals, so a
// failed lookup can't pass for an empty record.
QString TestHookBinding::calls(const QString &module) const
{
    using Calls = const char *(*)();
    auto get = reinterpret_cast<Calls>(QLibrary::resolve(module, "FakeStrikeyCalls"));
    return get ? QString::fromLatin1(get()) : QStringLiteral("?");
}

void TestHookBinding::initTestCase()
{
    service = std::make_unique<ReferenceService>(QList<ReferenceService::Account> {account});
    // The address has to be in the environment before a test builds a window.
    qputenv("TRAYLET_SERVICE_URL", service->url().toUtf8());
}

void TestHookBinding::init()
{
    home = std::make_unique<TestHome>();
    using Clear = void (*)();
    // A library loaded through QLibrary::resolve() stays loaded between tests, so its record would
    // otherwise carry over into the next one.
    for (const char *module : {FAKE_STRIKEY, FAKE_STRIKEY_NORELEASE})
        reinterpret_cast<Clear>(QLibrary::resolve(module, "FakeStrikeyClear"))();
}

void TestHookBinding::cleanup()
{
    // The window goes first, while the home it was working with still exists.
    window.reset();
    home.reset();
    // The keyboard state and the layout belong to the X display, not to this process's objects: a
    // Ctrl left down or a French layout would change what the next test's key presses mean.
    xdo::run({"keyup", "ctrl"});
    QProcess::execute("setxkbmap", {"us"});
}

namespace {

// False when setxkbmap could not be run or refused the layout, since execute() reports both as
// something other than 0.
bool setLayout(const QString &layout)
{
    if (QProcess::execute("setxkbmap", {layout}) != 0)
        return false;
    QTest::qWait(100); // Qt takes in the new keymap from its own events
    return true;
}

} // namespace

void TestHookBinding::listsHandedOverAtStart()
{
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY));
    // Nothing was stored, so these are the default lists. Each line gives a count and then that
    // many key codes: "2 17 118" is two keys, 17 (Ctrl) and 118 (F7). The hook is installed before
    // the first list is handed over.
    QCOMPARE(calls(),
             QStringLiteral("InstallHook\nSetHotKeysMin 2 17 117\nSetHotKeysPL 2 17 118\n"
                            "SetHotKeysPLU 2 17 119\n"));
    // Destroying the window must release the hook, as the last call of all. The record can still
    // be read afterwards because the library stays loaded.
    window.reset();
    QVERIFY(calls().endsWith("ReleaseHook\n"));
}

void TestHookBinding::okHandsThemAgainCancelDoesNot()
{
    // An empty list stored before the window is built must reach the module as a count of 0 with
    // no codes, not as the default keys.
    QSettings().setValue("Unlock", QStringList {});
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY));
    auto editor = window->findChild<EditShortcuts *>();
    auto buttons = editor->findChild<QDialogButtonBox *>("buttonBox");
    // Drops the calls made at the start, so that what follows in the record comes from the editor
    // alone.
    reinterpret_cast<void (*)()>(QLibrary::resolve(FAKE_STRIKEY, "FakeStrikeyClear"))();

    editor->show();
    buttons->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(calls(), QString());
    editor->show();
    buttons->button(QDialogButtonBox::Ok)->click();
    // OK hands over all three lists, though none was edited, and does not install the hook a
    // second time.
    QCOMPARE(calls(), QStringLiteral("SetHotKeysMin 2 17 117\nSetHotKeysPL 2 17 118\nSetHotKeysPLU 0\n"));
    QVERIFY(!editor->isVisible());
}

void TestHookBinding::messages()
{
    QSettings().setValue("ShowSettings", false);
    // Iterating a QMap gives values alone; the std::map copy gives the key and value pairs this
    // loop unpacks.
    for (const auto &[key, value] : ReferenceService::settingsFor(account).toStdMap())
        QSettings().setValue(key, value);
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const int before = service->actions().size();
    using Send = int (*)(int);
    auto sendMessage = reinterpret_cast<Send>(QLibrary::resolve(FAKE_STRIKEY, "FakeStrikeySend"));

    QVERIFY(sendMessage(1690));
    // That nothing happens can't be polled for, so a fixed time is allowed for a wrong request to
    // show up.
    QTest::qWait(300);
    QCOMPARE(service->actions().size(), before);
    QVERIFY(sendMessage(1691));
    // Two messages in a row must give two requests: they are neither merged nor treated as a
    // toggle.
    QVERIFY(sendMessage(1691));
    QTRY_COMPARE(service->actions().mid(before), (QStringList {"lock", "lock"}));
    QVERIFY(sendMessage(1692));
    QTRY_COMPARE(service->actions().mid(before), (QStringList {"lock", "lock", "unlock"}));
    QVERIFY(sendMessage(1693)); // not ours: left to Qt
    QTest::qWait(300);
    QCOMPARE(service->actions().size(), before + 3);
}

void TestHookBinding::moduleWithoutRelease()
{
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY_NORELEASE));
    QVERIFY(calls(FAKE_STRIKEY_NORELEASE).startsWith("InstallHook\nSetHotKeysMin 2 17 117\n"));
    window.reset(); // the release is skipped, nothing breaks
    // The record is cleared before each test, so a release call found here could have come from
    // this window alone.
    QVERIFY(!calls(FAKE_STRIKEY_NORELEASE).contains("ReleaseHook"));
}

// The module gets each key of a list once; a stored list longer than it
// takes is refused whole, never cut to fewer keys than were chosen.
void TestHookBinding::listsReachTheModuleWhole()
{
    QStringList distinct, heldLong, held;
    // 300 different codes are too long in any case. 300 repeats of Ctrl plus F7 make 301 stored
    // entries and are refused too, though they name two keys: the stored length counts, not the
    // distinct keys. 200 repeats plus F8 make 201 entries, which pass and shrink to "2 17 119".
    for (int i = 0; i < 300; ++i) {
        distinct << QStringLiteral("A,%1").arg(i);
        heldLong << QStringLiteral("CTRL,17");
        if (i < 200)
            held << QStringLiteral("CTRL,17");
    }
    QSettings().setValue("Minimize", distinct);
    QSettings().setValue("Lock", heldLong << "F7,118");
    QSettings().setValue("Unlock", held << "F8,119");
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY));
    QCOMPARE(calls(), QStringLiteral("InstallHook\nSetHotKeysMin 0\nSetHotKeysPL 0\nSetHotKeysPLU 2 17 119\n"));
}

void TestHookBinding::layoutKeys_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("key"); // a keysym on the key's first level, as xdotool names it
    // The form is name,code. The name is what the editor's table shows, the code is what the
    // module is given.
    QTest::addColumn<QString>("stored"); // what the editor stores for it
    QTest::addColumn<QString>("other"); // a key of the same layout that must not fire it

    QTest::newRow("us minus") << "us"
                              << "minus"
                              << "-,189"
                              << "equal";
    QTest::newRow("us 7") << "us"
                          << "7"
                          << "7,55"
                          << "8";
    // On a US keyboard # is Shift+3, but here it has a key of its own, which must not be taken for
    // the 3 key.
    QTest::newRow("gb numbersign is not 3") << "gb"
                                            << "numbersign"
                                            << "\\,220"
                                            << "3";
    QTest::newRow("gb 3") << "gb"
                          << "3"
                          << "3,51"
                          << "numbersign";
    // The French digit row gives symbols without Shift, yet its keys are stored by their digits.
    QTest::newRow("fr ampersand is 1") << "fr"
                                       << "ampersand"
                                       << "1,49"
                                       << "egrave";
    QTest::newRow("fr agrave is 0") << "fr"
                                    << "agrave"
                                    << "0,48"
                                    << "parenright";
    QTest::newRow("fr parenleft is 5") << "fr"
                                       << "parenleft"
                                       << "5,53"
                                       << "ccedilla";
    QTest::newRow("fr parenright") << "fr"
                                   << "parenright"
                                   << "-,189"
                                   << "minus";
    QTest::newRow("fr ugrave") << "fr"
                               << "ugrave"
                               << "',222"
                               << "apostrophe";
    // French M sits on the US semicolon key and keeps its letter code 77, as the next row shows.
    // The comma key, where US has M, therefore takes the 186 left free, and no code is used twice.
    QTest::newRow("fr comma: where US has M") << "fr"
                                              << "comma"
                                              << ";,186"
                                              << "m";
    QTest::newRow("fr m") << "fr"
                          << "m"
                          << "M,77"
                          << "comma";
    QTest::newRow("fr semicolon") << "fr"
                                  << "semicolon"
                                  << "<,188"
                                  << "comma";
    QTest::newRow("fr a") << "fr"
                          << "a"
                          << "A,65"
                          << "q";
    // Letters follow the layout, not the position: Z and Y trade places here, and each must keep
    // its own code.
    QTest::newRow("de z") << "de"
                          << "z"
                          << "Z,90"
                          << "y";
    QTest::newRow("de y") << "de"
                          << "y"
                          << "Y,89"
                          << "z";
    QTest::newRow("de ssharp") << "de"
                               << "ssharp"
                               << "-,189"
                               << "minus";
    QTest::newRow("de udiaeresis") << "de"
                                   << "udiaeresis"
                                   << "[,219"
                                   << "plus";
    QTest::newRow("de odiaeresis") << "de"
                                   << "odiaeresis"
                                   << ";,186"
                                   << "adiaeresis";
    QTest::newRow("de adiaeresis") << "de"
                                   << "adiaeresis"
                                   << "',222"
                                   << "numbersign";
    QTest::newRow("be ampersand is 1") << "be"
                                       << "ampersand"
                                       << "1,49"
                                       << "egrave";
    QTest::newRow("be comma: where US has M") << "be"
                                              << "comma"
                                              << ";,186"
                                              << "m";
    // Belgian and French differ on this key: the French 6 key gives a minus sign instead.
    QTest::newRow("be section is 6") << "be"
                                     << "section"
                                     << "6,54"
                                     << "parenleft";
}

void TestHookBinding::layoutKeys()
{
    QFETCH(QString, layout);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, other);

    // Started under another layout: the player changes it mid-run, and both
    // the editor and the module follow.
    QVERIFY(setLayout(layout == "us" ? "fr" : "us"));
    QSettings().setValue("ShowSettings", false);
    for (const auto &[name, value] : ReferenceService::settingsFor(account).toStdMap())
        QSettings().setValue(name, value);
    const QString module = QFileInfo(QStringLiteral(TRAYLET_PROGRAM)).absolutePath() + "/libStrikey.so";
    window = std::make_unique<MainWindow>(nullptr, module);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(setLayout(layout));

    // Every letter and digit once, and no two character keys share a code.
    int codes[KeycodeCount];
    QVERIFY(layoutVirtualKeys(platform::x11::display(), codes));
    QMap<int, int> keysOf;
    // X keycodes start at 8. The loop counts how many keys carry each digit, letter or punctuation
    // code; other codes are left out.
    for (int keycode = 8; keycode < KeycodeCount; ++keycode) {
        const int code = codes[keycode];
        if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 186 && code <= 226))
            ++keysOf[code];
    }
    for (int code : keysOf.keys())
        QVERIFY2(keysOf.value(code) == 1, qPrintable(QString::number(code)));
    // Ten digits, 26 letters and 12 codes from the range 186 to 226: 48 different codes on each
    // layout tested.
    QCOMPARE(keysOf.keys().count(), 10 + 26 + 12);

    auto editor = window->findChild<EditShortcuts *>();
    auto table = editor->findChild<QTableWidget *>("tableWidget");
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    // Row 1 holds the Lock keys, as the setting read back below shows. Return on the cell starts
    // the capture, and a second Return ends it.
    table->setCurrentCell(1, 1);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Insert key combination"));
    QVERIFY(xdo::key("ctrl+" + key));
    // The part before the last comma: "-,189" gives "-", so the cell must read "CTRL+-".
    const QString name = stored.left(stored.lastIndexOf(','));
    QTRY_COMPARE(table->item(1, 1)->text(), "CTRL+" + name);
    QVERIFY(xdo::key("Return"));
    auto ok = editor->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
    // click() does nothing on a disabled button, so the test waits until the capture has given OK
    // back.
    QTRY_VERIFY(ok->isEnabled());
    ok->click();
    QCOMPARE(QSettings().value("Lock").toStringList(), (QStringList {"CTRL,17", stored}));

    const int before = int(service->actions().count("lock"));
    // The wrong key goes first, with time for a false lock to arrive; the count must not move
    // until the chosen key is pressed.
    QVERIFY(xdo::key("ctrl+" + other));
    QTest::qWait(500);
    QCOMPARE(int(service->actions().count("lock")), before);
    QVERIFY(xdo::key("ctrl+" + key));
    QTRY_COMPARE(int(service->actions().count("lock")), before + 1);
}

// While a capture runs, these combinations must be recorded as shortcuts. Taken as mnemonics, they
// would press Cancel or OK and close the editor.
void TestHookBinding::captureTakesMnemonicKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("Alt+C, the mnemonic of &Cancel") << "alt+c" << QStringList {"ALT,18", "C,67"};
    QTest::newRow("Alt+O, the mnemonic of &OK") << "alt+o" << QStringList {"ALT,18", "O,79"};
}

void TestHookBinding::captureTakesMnemonicKeys()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, stored);
    window = std::make_unique<MainWindow>(nullptr, QStringLiteral(FAKE_STRIKEY));
    auto editor = window->findChild<EditShortcuts *>();
    auto table = editor->findChild<QTableWidget *>("tableWidget");
    auto buttons = editor->findChild<QDialogButtonBox *>("buttonBox");
    // The GNOME-family theme this test runs under gives the buttons mnemonics.
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("&Cancel"));
    QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("&OK"));
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    // Set up before the keys are sent, and fired by accepting as well as rejecting, so it catches
    // the dialog closing by either button.
    QSignalSpy finished(editor, &QDialog::finished);
    table->setCurrentCell(0, 1);
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(xdo::key(keys));
    // Joins the names of the two stored entries: "ALT,18" and "C,67" give "ALT+C".
    QTRY_COMPARE(table->item(0, 1)->text(), stored.at(0).section(',', 0, 0) + "+" + stored.at(1).section(',', 0, 0));
    QVERIFY(xdo::key("Return"));
    QTRY_VERIFY(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(editor->isVisible());
    QCOMPARE(finished.count(), 0);
    buttons->button(QDialogButtonBox::Ok)->click();
    // Row 0 is stored under Minimize, and not before OK is clicked.
    QCOMPARE(QSettings().value("Minimize").toStringList(), stored);
}

int main(int argc, char **argv)
{
    // A GNOME-family desktop: Qt's theme then puts mnemonics on standard buttons.
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    // Qt picks its platform theme while this object is built, so the variable above must already
    // be set.
    QApplication app(argc, argv);
    TestHookBinding test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hookbinding.moc"
