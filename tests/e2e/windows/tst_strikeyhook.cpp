// Strikey.dll on Windows (under Wine here): its low-level hook sees keys
// sent through SendInput as it sees the keyboard's, posts the window its
// messages and passes every key on.
#include "hooklib/strikey.h"
#include "hotkeys/hotkeyprotocol.h"
#include "hotkeys/hotkeys.h"
#include "hotkeys/virtualkeycodes.h"
#include "platform/hotkeymessage.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QWidget>
#include <QtTest>

#include <vector>
#include <windows.h>

#include <tlhelp32.h>
#include <wtsapi32.h>

namespace {

// Counts what reaches the window, as the program's window reads it: the
// module's messages and the keys themselves.
class Seen : public QWidget {
public:
    std::vector<UINT> messages;
    int keyDowns = 0;

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override
    {
        if (eventType == "windows_generic_MSG") {
            const MSG *msg = static_cast<const MSG *>(message);
            if (hotkey::isMessage(long(msg->message)))
                messages.push_back(msg->message);
            else if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)
                ++keyDowns;
        }
        return QWidget::nativeEvent(eventType, message, result);
    }
};

struct Key {
    WORD code;
    bool up;
};

void send(const std::vector<Key> &keys)
{
    std::vector<INPUT> inputs;
    for (const Key &key : keys) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key.code;
        input.ki.dwFlags = key.up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

int threadCount()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Key>)
Q_DECLARE_METATYPE(std::vector<UINT>)

class TestStrikeyHook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pressesFireTheirList_data();
    void pressesFireTheirList();
    void keysReachTheFocusedWindow();
    void releaseEndsTheThread();
    void newHookForgetsKeysHeld();
    void noWindowNoHook();
    void failedInstallIsTold();
    void sessionEventsLoseKeys_data();
    void sessionEventsLoseKeys();

private:
    using Install = void (*)(StrikeyWindow);
    using SetList = void (*)(int, const int *);
    using Release = void (*)();

    void install();
    // Waits for the marker press (Ctrl+F6, the Minimize list) to come back:
    // every key sent before it has been seen by then.
    void waitForMarker();

    QLibrary module;
    Install installHook = nullptr;
    SetList setLists[hotkey::ActionCount] = {};
    Release releaseHook = nullptr;
    Seen seen;
    HWND window = nullptr;
};

void TestStrikeyHook::initTestCase()
{
    module.setFileName(QStringLiteral(STRIKEY_MODULE));
    QVERIFY2(module.load(), qPrintable(module.errorString()));
    installHook = reinterpret_cast<Install>(module.resolve("InstallHook"));
    setLists[hotkey::Minimize] = reinterpret_cast<SetList>(module.resolve("SetHotKeysMin"));
    setLists[hotkey::Lock] = reinterpret_cast<SetList>(module.resolve("SetHotKeysPL"));
    setLists[hotkey::Unlock] = reinterpret_cast<SetList>(module.resolve("SetHotKeysPLU"));
    releaseHook = reinterpret_cast<Release>(module.resolve("ReleaseHook"));
    QVERIFY(installHook && releaseHook && setLists[0] && setLists[1] && setLists[2]);

    seen.resize(200, 100);
    seen.show();
    seen.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&seen));
    window = reinterpret_cast<HWND>(seen.winId());
}

void TestStrikeyHook::install()
{
    installHook(window);
    const int minimize[] = {vk::Control, vk::F6};
    const int lock[] = {vk::Control, vk::function(7)};
    const int unlock[] = {vk::Control, vk::Shift, vk::function(8)};
    setLists[hotkey::Minimize](2, minimize);
    setLists[hotkey::Lock](2, lock);
    setLists[hotkey::Unlock](3, unlock);
}

void TestStrikeyHook::waitForMarker()
{
    send({{VK_CONTROL, false}, {VK_F6, false}, {VK_F6, true}, {VK_CONTROL, true}});
    QTRY_VERIFY_WITH_TIMEOUT(!seen.messages.empty() && seen.messages.back() == UINT(hotkey::HotkeyMinimizeMessage),
                             30000);
    seen.messages.pop_back();
}

void TestStrikeyHook::cleanup()
{
    releaseHook();
    seen.messages.clear();
    seen.keyDowns = 0;
}

void TestStrikeyHook::pressesFireTheirList_data()
{
    QTest::addColumn<std::vector<Key>>("keys");
    QTest::addColumn<std::vector<UINT>>("messages");
    const UINT lock = hotkey::HotkeyLockMessage;
    const UINT unlock = hotkey::HotkeyUnlockMessage;
    QTest::newRow("left Control, auto-repeat fires once")
        << std::vector<Key> {{VK_LCONTROL, false}, {VK_F7, false}, {VK_F7, false},
                             {VK_F7, false},       {VK_F7, true},  {VK_LCONTROL, true}}
        << std::vector<UINT> {lock};
    QTest::newRow("right Control and right Shift")
        << std::vector<Key> {{VK_RCONTROL, false}, {VK_RSHIFT, false}, {VK_F8, false},
                             {VK_F8, true},        {VK_RSHIFT, true},  {VK_RCONTROL, true}}
        << std::vector<UINT> {unlock};
    QTest::newRow("a key of the list missing")
        << std::vector<Key> {{VK_SHIFT, false}, {VK_F8, false}, {VK_F8, true}, {VK_SHIFT, true}}
        << std::vector<UINT> {};
    QTest::newRow("the last key pressed again fires again")
        << std::vector<Key> {{VK_CONTROL, false}, {VK_F7, false}, {VK_F7, true},
                             {VK_F7, false},      {VK_F7, true},  {VK_CONTROL, true}}
        << std::vector<UINT> {lock, lock};
    QTest::newRow("released before the last key")
        << std::vector<Key> {{VK_CONTROL, false}, {VK_CONTROL, true}, {VK_F7, false}, {VK_F7, true}}
        << std::vector<UINT> {};
}

void TestStrikeyHook::pressesFireTheirList()
{
    QFETCH(std::vector<Key>, keys);
    QFETCH(std::vector<UINT>, messages);
    install();
    send(keys);
    waitForMarker();
    QCOMPARE(seen.messages, messages);
}

void TestStrikeyHook::keysReachTheFocusedWindow()
{
    install();
    send({{VK_CONTROL, false}, {VK_F7, false}, {VK_F7, true}, {VK_CONTROL, true}});
    waitForMarker();
    QCOMPARE(seen.messages, std::vector<UINT> {UINT(hotkey::HotkeyLockMessage)});
    // Control and F7, then the marker's Control and F6: nothing swallowed.
    QTRY_COMPARE_WITH_TIMEOUT(seen.keyDowns, 4, 30000);
}

void TestStrikeyHook::releaseEndsTheThread()
{
    const int before = threadCount();
    install();
    QCOMPARE(threadCount(), before + 1);
    releaseHook();
    QCOMPARE(threadCount(), before);
    // A second release, and lists set with no hook, are harmless.
    releaseHook();
    const int lock[] = {vk::Control, vk::function(7)};
    setLists[hotkey::Lock](2, lock);

    // Installed again, it works as the first time.
    install();
    send({{VK_CONTROL, false}, {VK_F7, false}, {VK_F7, true}, {VK_CONTROL, true}});
    waitForMarker();
    QCOMPARE(seen.messages, std::vector<UINT> {UINT(hotkey::HotkeyLockMessage)});
}

// A hook set anew (after a lock of the session, a resume, a game launch)
// forgets what the old one had down: a Control released where no hook saw
// it never joins a later F7.
void TestStrikeyHook::newHookForgetsKeysHeld()
{
    install();
    // Control stays down; the Minimize message says the hook has seen it.
    send({{VK_CONTROL, false}, {VK_F6, false}, {VK_F6, true}});
    QTRY_VERIFY_WITH_TIMEOUT(!seen.messages.empty(), 30000);
    seen.messages.clear();
    releaseHook();
    install();
    send({{VK_F7, false}, {VK_F7, true}, {VK_CONTROL, true}});
    waitForMarker();
    QCOMPARE(seen.messages, std::vector<UINT> {});
}

void TestStrikeyHook::noWindowNoHook()
{
    const int before = threadCount();
    SetLastError(ERROR_SUCCESS);
    installHook(nullptr);
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    installHook(reinterpret_cast<StrikeyWindow>(quintptr(0x7ffe)));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    QCOMPARE(threadCount(), before);

    // Set, and set again while set: both say so.
    SetLastError(ERROR_INVALID_PARAMETER);
    installHook(window);
    QCOMPARE(GetLastError(), DWORD(ERROR_SUCCESS));
    SetLastError(ERROR_INVALID_PARAMETER);
    installHook(window);
    QCOMPARE(GetLastError(), DWORD(ERROR_SUCCESS));
}

// The program reads the module's last error and says why there are no
// hotkeys, as for a missing module.
void TestStrikeyHook::failedInstallIsTold()
{
    Hotkeys hotkeys;
    QSignalSpy problems(&hotkeys, &Hotkeys::problemFound);
    hotkeys.start(quintptr(0x7ffe), QStringLiteral(STRIKEY_MODULE), true, {});
    QCOMPARE(problems.count(), 1);
    const QString text = problems.first().first().toString();
    QVERIFY2(text.startsWith(QLatin1String("Hotkeys do not work here (the keyboard hook Strikey.dll): "
                                           "the keyboard hook could not be set: ")),
             qPrintable(text));
    QVERIFY2(!text.endsWith(QLatin1String("..")), qPrintable(text));

    // A window it takes: nothing to say, and set anew without a word.
    Hotkeys working;
    QSignalSpy quiet(&working, &Hotkeys::problemFound);
    working.start(quintptr(window), QStringLiteral(STRIKEY_MODULE), true, {});
    working.renewHook();
    QCOMPARE(quiet.count(), 0);
}

// Which messages of the system mean that key releases may have gone unseen.
void TestStrikeyHook::sessionEventsLoseKeys_data()
{
    QTest::addColumn<uint>("message");
    QTest::addColumn<quintptr>("wParam");
    QTest::addColumn<bool>("lost");
    QTest::newRow("session locked") << uint(WM_WTSSESSION_CHANGE) << quintptr(WTS_SESSION_LOCK) << true;
    QTest::newRow("session unlocked") << uint(WM_WTSSESSION_CHANGE) << quintptr(WTS_SESSION_UNLOCK) << true;
    QTest::newRow("another session's console") << uint(WM_WTSSESSION_CHANGE) << quintptr(WTS_CONSOLE_CONNECT) << false;
    QTest::newRow("resumed") << uint(WM_POWERBROADCAST) << quintptr(PBT_APMRESUMEAUTOMATIC) << true;
    QTest::newRow("going to sleep") << uint(WM_POWERBROADCAST) << quintptr(PBT_APMSUSPEND) << false;
    QTest::newRow("a key") << uint(WM_KEYDOWN) << quintptr(VK_F7) << false;
}

void TestStrikeyHook::sessionEventsLoseKeys()
{
    QFETCH(uint, message);
    QFETCH(quintptr, wParam);
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    QTEST(platform::keyStateLost("windows_generic_MSG", &msg), "lost");
    QVERIFY(!platform::keyStateLost("xcb_generic_event_t", &msg));
}

QTEST_MAIN(TestStrikeyHook)
#include "tst_strikeyhook.moc"
