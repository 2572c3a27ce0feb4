// Strikey.dll on Windows (under Wine here): its low-level hook sees keys
// sent through SendInput as it sees the keyboard's, posts the window its
// messages and passes every key on.
#include "hooklib/strikey.h"
#include "hotkeys/hotkeyprotocol.h"
#include "hotkeys/virtualkeycodes.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QWidget>
#include <QtTest>

#include <vector>
#include <windows.h>

#include <tlhelp32.h>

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
    void noWindowNoHook();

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

void TestStrikeyHook::noWindowNoHook()
{
    const int before = threadCount();
    installHook(nullptr);
    installHook(reinterpret_cast<StrikeyWindow>(quintptr(0x7ffe)));
    QCOMPARE(threadCount(), before);
}

QTEST_MAIN(TestStrikeyHook)
#include "tst_strikeyhook.moc"
