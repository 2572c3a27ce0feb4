#include "hooklib/keystate.h"

#include <QtTest>

// The hook modules' key table: which presses fire a list, and how a list is
// kept from firing on a key whose release no hook saw.
class TestKeyState : public QObject {
    Q_OBJECT

private slots:
    void init();
    void confirm_data();
    void confirm();
    void clearForgetsEveryKey();

private:
    KeyState keys;
};

namespace {

// The system's own idea of which keys are down, for confirm().
bool systemDown[vk::CodeCount];

bool isSystemDown(int code)
{
    return systemDown[code];
}

} // namespace

void TestKeyState::init()
{
    keys = KeyState();
    const int lock[] = {vk::Control, vk::function(7)};
    const int unlock[] = {vk::Control, vk::Shift, vk::function(8)};
    keys.setList(hotkey::Lock, 2, lock);
    keys.setList(hotkey::Unlock, 3, unlock);
    std::fill(std::begin(systemDown), std::end(systemDown), false);
}

void TestKeyState::confirm_data()
{
    QTest::addColumn<QList<int>>("held"); // pressed before, as the table saw them
    QTest::addColumn<QList<int>>("reallyDown"); // as the system has them
    QTest::addColumn<int>("pressed");
    QTest::addColumn<bool>("fires");
    const int control = vk::Control;
    const int shift = vk::Shift;
    QTest::newRow("Control held, F7") << QList<int> {control} << QList<int> {control} << vk::function(7) << true;
    QTest::newRow("Control released unseen, F7") << QList<int> {control} << QList<int> {} << vk::function(7) << false;
    QTest::newRow("Shift released unseen, Control+Shift+F8")
        << QList<int> {control, shift} << QList<int> {control} << vk::function(8) << false;
    QTest::newRow("both held, Control+Shift+F8")
        << QList<int> {control, shift} << QList<int> {control, shift} << vk::function(8) << true;
}

void TestKeyState::confirm()
{
    QFETCH(QList<int>, held);
    QFETCH(QList<int>, reallyDown);
    QFETCH(int, pressed);
    QFETCH(bool, fires);
    for (int code : held)
        QCOMPARE(keys.change(code, true), 0u);
    for (int code : reallyDown)
        systemDown[code] = true;
    const unsigned fired = keys.change(pressed, true);
    QVERIFY(fired != 0);
    QCOMPARE(keys.confirm(fired, pressed, isSystemDown) != 0, fires);
    if (fires)
        return;
    // The key the system has up is up in the table too: pressed again for
    // real, the list fires as it should.
    QCOMPARE(keys.change(pressed, false), 0u);
    for (int code : held) {
        if (!reallyDown.contains(code)) {
            QVERIFY(keys.change(code, true) == 0u);
            systemDown[code] = true;
        }
    }
    const unsigned again = keys.change(pressed, true);
    QVERIFY(again != 0);
    QVERIFY(keys.confirm(again, pressed, isSystemDown) != 0);
}

void TestKeyState::clearForgetsEveryKey()
{
    QCOMPARE(keys.change(vk::Control, true), 0u);
    keys.clear();
    // Control is no longer down here: F7 alone fires nothing.
    QCOMPARE(keys.change(vk::function(7), true), 0u);
    QCOMPARE(keys.change(vk::function(7), false), 0u);
    QCOMPARE(keys.change(vk::Control, true), 0u);
    QVERIFY(keys.change(vk::function(7), true) != 0u);
}

QTEST_GUILESS_MAIN(TestKeyState)
#include "tst_keystate.moc"
