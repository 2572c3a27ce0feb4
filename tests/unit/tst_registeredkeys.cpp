/*
 * Checks two decisions about registered hot keys without registering one. The first chains
 * rightsFromToken and keysOutOfReach: the raw answers about a process become rights, which are
 * then weighed against our own. The second turns a KeyList into a RegisteredKey, that is modifier
 * bits and one key code, or into a problem text.
 */
#include "hotkeys/registeredkeys.h"
#include "hotkeys/virtualkeycodes.h"

#include <QtTest>

// Which windows in front the hook cannot see into, from the token's answers,
// and which key lists can be registered hot keys instead.
class TestRegisteredKeys : public QObject {
    Q_OBJECT

private slots:
    void outOfReach_data();
    void outOfReach();
    void registered_data();
    void registered();
};

// Qt needs the type declared as a metatype before it can be a column of the test table.
Q_DECLARE_METATYPE(ProcessRights)

void TestRegisteredKeys::outOfReach_data()
{
    QTest::addColumn<ProcessRights>("own");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<bool>("accessDenied");
    QTest::addColumn<bool>("outOfReach");

    const auto normal = ProcessRights::Normal;
    const auto elevated = ProcessRights::Elevated;
    QTest::newRow("normal window in front") << normal << true << false << false << false;
    QTest::newRow("elevated window in front") << normal << true << true << false << true;
    // Asking failed in this row and the next; the access denial alone tells them apart. Denied
    // counts as rights above ours, any other failure as within reach.
    QTest::newRow("token refused: rights above ours") << normal << false << false << true << true;
    QTest::newRow("process gone meanwhile") << normal << false << false << false << false;
    QTest::newRow("started as administrator, elevated in front") << elevated << true << true << false << false;
    // The same refusal as above, but with elevated rights of our own nothing is out of reach.
    QTest::newRow("started as administrator, token refused") << elevated << false << false << true << false;
}

void TestRegisteredKeys::outOfReach()
{
    QFETCH(ProcessRights, own);
    QFETCH(bool, asked);
    QFETCH(bool, elevated);
    QFETCH(bool, accessDenied);
    QFETCH(bool, outOfReach);
    QCOMPARE(keysOutOfReach(own, rightsFromToken(asked, elevated, accessDenied)), outOfReach);
}

void TestRegisteredKeys::registered_data()
{
    QTest::addColumn<KeyList>("list");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("modifiers"); // besides MOD_NOREPEAT
    QTest::addColumn<int>("key");

    using namespace hotkeymod;
    const auto key = [](const char *name, int code) { return qMakePair(QString::fromLatin1(name), code); };
    const auto ctrl = key("CTRL", vk::Control), shift = key("SHIFT", vk::Shift), alt = key("ALT", vk::Menu);
    const auto f7 = key("F7", vk::function(7)), f8 = key("F8", vk::function(8));
    QTest::newRow("Ctrl+F7") << KeyList {ctrl, f7} << true << Control << vk::function(7);
    // The order of the list does not matter: modifiers are collected as bits wherever they stand.
    QTest::newRow("key before its modifiers") << KeyList {f7, shift, alt} << true << (Shift | Alt) << vk::function(7);
    // Left and right variants end up as the same modifier bit, so LCTRL gives Control and RWIN
    // gives Win.
    QTest::newRow("sided Control and Win") << KeyList {key("LCTRL", vk::LControl), key("RWIN", vk::RWin), f8} << true
                                           << (Control | Win) << vk::function(8);
    // The u is needed: the column holds uint, and Qt Test insists on the exact type.
    QTest::newRow("one key alone") << KeyList {f8} << true << 0u << vk::function(8);
    QTest::newRow("two keys besides modifiers") << KeyList {ctrl, f7, f8} << false << 0u << 0;
    QTest::newRow("modifiers only") << KeyList {ctrl, shift} << false << 0u << 0;
    QTest::newRow("empty") << KeyList {} << false << 0u << 0;
}

void TestRegisteredKeys::registered()
{
    QFETCH(KeyList, list);
    QFETCH(bool, ok);
    QFETCH(uint, modifiers);
    QFETCH(int, key);
    const Result<RegisteredKey> registered = registeredKey(list);
    QCOMPARE(registered.ok(), ok);
    // A refused list has no value to look at, so the check ends with its problem text.
    if (!ok) {
        QVERIFY(!registered.problem().isEmpty());
        return;
    }
    // Held down, a registered key must not fire again and again.
    QCOMPARE(registered.value().modifiers, modifiers | hotkeymod::NoRepeat);
    QCOMPARE(registered.value().key, key);
}

QTEST_GUILESS_MAIN(TestRegisteredKeys)
#include "tst_registeredkeys.moc"
