/*
 * Builds key presses by hand and checks the code EditShortcuts::virtualKey reads from them, then
 * the label keyName gives that code. Each row sets Qt's key and the native code separately, which
 * shows which of the two decides.
 */
#include "hotkeys/keylist.h"
#include "settings/editshortcuts.h"

#include <QKeyEvent>
#include <QtTest>

// The shortcut editor's codes on Windows: the key event's own virtual-key
// code, the sided modifiers folded as the stored lists have them.
class TestWindowsKeys : public QObject {
    Q_OBJECT

private slots:
    void virtualKey_data();
    void virtualKey();
};

void TestWindowsKeys::virtualKey_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<quint32>("nativeVirtualKey");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");

    QTest::newRow("left Control") << int(Qt::Key_Control) << 162u << 17 << "CTRL";
    QTest::newRow("right Control") << int(Qt::Key_Control) << 163u << 17 << "CTRL";
    QTest::newRow("Control") << int(Qt::Key_Control) << 17u << 17 << "CTRL";
    QTest::newRow("left Shift") << int(Qt::Key_Shift) << 160u << 16 << "SHIFT";
    QTest::newRow("right Shift") << int(Qt::Key_Shift) << 161u << 16 << "SHIFT";
    QTest::newRow("left Alt") << int(Qt::Key_Alt) << 164u << 18 << "ALT";
    // Qt reports this key as AltGr, not Alt, yet it must fold to the same 18 as left Alt.
    QTest::newRow("right Alt") << int(Qt::Key_AltGr) << 165u << 18 << "ALT";
    QTest::newRow("F7") << int(Qt::Key_F7) << 118u << 118 << "F7";
    // Qt's key says Q and the native code says A (65): the native code wins.
    QTest::newRow("letter, whatever Qt's key") << int(Qt::Key_Q) << 65u << 65 << "A";
    QTest::newRow("keypad multiply") << int(Qt::Key_Asterisk) << 106u << 106 << "*";
    // A native code of 0 means none, so Qt's F8 is translated to 119, one above F7's 118.
    QTest::newRow("no native code: Qt's key decides") << int(Qt::Key_F8) << 0u << 119 << "F8";
}

void TestWindowsKeys::virtualKey()
{
    QFETCH(int, qtKey);
    QFETCH(quint32, nativeVirtualKey);
    QFETCH(int, code);
    QFETCH(QString, name);
    const QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, 0, nativeVirtualKey, 0);
    QCOMPARE(EditShortcuts::virtualKey(&press), code);
    QCOMPARE(keyName(code), name);
}

QTEST_GUILESS_MAIN(TestWindowsKeys)
#include "tst_windowskeys.moc"
