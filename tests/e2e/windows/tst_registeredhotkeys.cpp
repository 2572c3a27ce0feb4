// While a window of an elevated program is in front, the hook sees none of
// its keys on a real Windows: the key lists become registered hot keys for
// that time, and only then. Wine has no elevation: a stand-in for the
// token's answer makes this test's own windows "elevated" when asked to.
// Nor does Wine 8 send EVENT_SYSTEM_FOREGROUND: the windows come to the
// front for real, and the test then tells Hotkeys as the system's event
// would. Keys go in through SendInput.
#include "hotkeys/hotkeyprotocol.h"
#include "hotkeys/hotkeys.h"
#include "hotkeys/virtualkeycodes.h"
#include "platform/hotkeymessage.h"

#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <vector>
#include <windows.h>

namespace {

bool frontElevated = false;

ProcessRights standInRights(quint32)
{
    return frontElevated ? ProcessRights::Elevated : ProcessRights::Normal;
}

// A window as the program's reads its messages: hook messages and WM_HOTKEY
// both go to Hotkeys::take.
class Front : public QWidget {
public:
    Hotkeys *hotkeys = nullptr;
    // Marker keys seen by either window: the one with the keyboard may lag
    // behind the one Qt calls active, and either shows the keys were read.
    static inline int markers = 0;

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (eventType == "windows_generic_MSG" && msg->message == WM_KEYDOWN && msg->wParam == 'M')
            ++markers;
        if (hotkeys) {
            const long number = platform::clientMessageNumber(eventType, message, hotkey::MessageAtom);
            if (hotkey::isMessage(number) && hotkeys->take(int(number), HotkeySource::Module))
                return true;
            const long registered = platform::registeredHotkeyNumber(eventType, message);
            if (hotkey::isMessage(registered) && hotkeys->take(int(registered), HotkeySource::Registered))
                return true;
        }
        return QWidget::nativeEvent(eventType, message, result);
    }
};

void press(std::vector<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (int up = 0; up < 2; ++up) {
        for (size_t i = 0; i < keys.size(); ++i) {
            INPUT input = {};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = up ? keys.at(keys.size() - 1 - i) : keys.at(i);
            input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(input);
        }
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Whether a hot key is registered by anyone: the system says so to one who tries.
bool taken(UINT modifiers, UINT key)
{
    constexpr int ProbeId = 0xBFFF;
    if (!RegisterHotKey(nullptr, ProbeId, modifiers, key))
        return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED;
    UnregisterHotKey(nullptr, ProbeId);
    return false;
}

KeyList keys(std::initializer_list<int> codes)
{
    KeyList list;
    for (const int code : codes)
        list.append({keyName(code), code});
    return list;
}

} // namespace

class TestRegisteredHotkeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void registeredOnlyWhileElevatedInFront_data();
    void registeredOnlyWhileElevatedInFront();
    void unreachableListsToldOncePerGame();

private:
    void bringToFront(Front &window, bool elevated);
    // Sends the marker key and waits until a window has it: what was sent
    // before has been dealt with.
    void waitForMarker();

    Front main;
    Front other;
    Hotkeys *hotkeys = nullptr;
};

void TestRegisteredHotkeys::initTestCase()
{
    for (Front *window : {&main, &other}) {
        window->resize(200, 100);
        window->show();
    }
}

void TestRegisteredHotkeys::init()
{
    hotkeys = new Hotkeys;
    hotkeys->setRightsProbe(&standInRights);
    main.hotkeys = other.hotkeys = hotkeys;
    bringToFront(main, false);
}

void TestRegisteredHotkeys::cleanup()
{
    delete hotkeys;
    hotkeys = nullptr;
    main.hotkeys = other.hotkeys = nullptr;
}

void TestRegisteredHotkeys::bringToFront(Front &window, bool elevated)
{
    frontElevated = elevated;
    window.activateWindow();
    window.raise();
    QVERIFY(QTest::qWaitForWindowActive(&window, 30000));
    hotkeys->foregroundChanged(GetCurrentProcessId());
}

void TestRegisteredHotkeys::waitForMarker()
{
    const int before = Front::markers;
    press({'M'});
    QTRY_VERIFY_WITH_TIMEOUT(Front::markers > before, 30000);
}

void TestRegisteredHotkeys::registeredOnlyWhileElevatedInFront_data()
{
    QTest::addColumn<QString>("module");
    QTest::newRow("with the hook module, which Wine lets see the keys") << QStringLiteral(STRIKEY_MODULE);
    QTest::newRow("without a hook module") << QStringLiteral("C:\\nowhere\\Strikey.dll");
}

void TestRegisteredHotkeys::registeredOnlyWhileElevatedInFront()
{
    QFETCH(QString, module);
    const bool hooked = module == QLatin1String(STRIKEY_MODULE);
    const QVector<KeyList> lists = {keys({vk::Control, vk::F6}), keys({vk::Control, vk::function(7)}),
                                    keys({vk::Control, vk::Shift, vk::function(8)})};
    hotkeys->start(quintptr(main.winId()), module, false, lists);
    QSignalSpy locks(hotkeys, &Hotkeys::lockPressed);
    QSignalSpy unlocks(hotkeys, &Hotkeys::unlockPressed);
    QVERIFY(!taken(MOD_CONTROL, VK_F7));

    bringToFront(other, true);
    QVERIFY(taken(MOD_CONTROL, VK_F7));
    QVERIFY(taken(MOD_CONTROL | MOD_SHIFT, VK_F8));
    press({VK_CONTROL, VK_F7});
    waitForMarker();
    // One press, one order: the hook's message and WM_HOTKEY are one.
    QTRY_COMPARE_WITH_TIMEOUT(locks.size(), 1, 30000);

    // A window of normal rights: the keys are every program's again.
    bringToFront(main, false);
    QVERIFY(!taken(MOD_CONTROL, VK_F7));
    QVERIFY(!taken(MOD_CONTROL | MOD_SHIFT, VK_F8));
    press({VK_CONTROL, VK_SHIFT, VK_F8});
    waitForMarker();
    QCOMPARE(unlocks.size(), hooked ? 1 : 0);
    QCOMPARE(locks.size(), 1);

    // Let go of with the hotkeys.
    bringToFront(other, true);
    QVERIFY(taken(MOD_CONTROL, VK_F7));
    hotkeys->release();
    QVERIFY(!taken(MOD_CONTROL, VK_F7));
}

void TestRegisteredHotkeys::unreachableListsToldOncePerGame()
{
    // Unlock's keys belong to another program already.
    QVERIFY(RegisterHotKey(nullptr, 1, MOD_CONTROL, VK_F9));
    const QVector<KeyList> lists = {KeyList {}, keys({vk::Control, vk::function(7), vk::function(8)}),
                                    keys({vk::Control, vk::function(9)})};
    hotkeys->start(quintptr(main.winId()), QStringLiteral("C:\\nowhere\\Strikey.dll"), false, lists);
    QSignalSpy told(hotkeys, &Hotkeys::elevatedUnreachable);

    bringToFront(other, true);
    QCOMPARE(told.size(), 1);
    const QString text = told.at(0).at(0).toString();
    QVERIFY2(text.startsWith("Hotkeys cannot see keys typed into a game that runs as administrator"), qPrintable(text));
    QVERIFY2(text.contains("Lock: CTRL+F7+F8 has more than one key"), qPrintable(text));
    QVERIFY2(text.contains("Unlock: CTRL+F9 is taken by another program"), qPrintable(text));
    QVERIFY2(text.endsWith("start Sorvant Traylet as administrator."), qPrintable(text));
    QVERIFY2(!text.contains("Minimize"), qPrintable(text));

    // Back and forth within one game: said once.
    bringToFront(main, false);
    bringToFront(other, true);
    waitForMarker();
    QCOMPARE(told.size(), 1);

    // The next game hears it again.
    bringToFront(main, false);
    hotkeys->gameStarted();
    bringToFront(other, true);
    QCOMPARE(told.size(), 2);
    UnregisterHotKey(nullptr, 1);
}

QTEST_MAIN(TestRegisteredHotkeys)
#include "tst_registeredhotkeys.moc"
