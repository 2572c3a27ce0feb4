#include "hotkeys/portalshortcuts.h"

#include <QtTest>

// Stored key lists (Windows virtual-key codes) as triggers of the desktop's
// shortcut syntax: modifiers in a fixed order, then one key by its keysym name.
class TestPortalTrigger : public QObject {
    Q_OBJECT

private slots:
    void triggers_data();
    void triggers();
};

void TestPortalTrigger::triggers_data()
{
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("trigger");
    const QList<QPair<QList<int>, QString>> rows {
        {{17, 117}, "CTRL+F6"},
        {{17, 118}, "CTRL+F7"},
        {{17, 119}, "CTRL+F8"},
        // Pressed in any order, printed in the desktops' order.
        {{119, 17}, "CTRL+F8"},
        {{16, 18, 17, 65}, "CTRL+ALT+SHIFT+a"},
        {{91, 76}, "LOGO+l"},
        {{92, 76}, "LOGO+l"},
        {{17, 17, 48}, "CTRL+0"},
        {{18, 90}, "ALT+z"},
        {{135}, "F24"},
        {{17, 96}, "CTRL+KP_0"},
        {{17, 105}, "CTRL+KP_9"},
        {{17, 107}, "CTRL+KP_Add"},
        {{17, 33}, "CTRL+Page_Up"},
        {{17, 32}, "CTRL+space"},
        {{17, 13}, "CTRL+Return"},
        {{17, 27}, "CTRL+Escape"},
        {{17, 186}, "CTRL+semicolon"},
        {{17, 188}, "CTRL+comma"},
        {{17, 192}, "CTRL+grave"},
        {{17, 222}, "CTRL+apostrophe"},
        {{46}, "Delete"},
        // No trigger: the desktop then lets the player choose.
        {{}, ""},
        {{17}, ""},
        {{17, 16}, ""},
        {{17, 117, 118}, ""}, // two keys
        {{17, 226}, ""}, // the second backslash key has no keysym of its own
        {{17, 0}, ""},
        {{17, 256}, ""},
        {{17, -1}, ""},
    };
    for (const auto &row : rows) {
        QStringList codes;
        for (int code : row.first)
            codes << QString::number(code);
        QTest::addRow("%s", qPrintable(codes.join(QLatin1Char(' ')))) << row.first << row.second;
    }
}

void TestPortalTrigger::triggers()
{
    QFETCH(QList<int>, codes);
    QFETCH(QString, trigger);
    KeyList list;
    for (int code : codes)
        list << qMakePair(keyName(code), code);
    QCOMPARE(portalTrigger(list), trigger);
}

QTEST_GUILESS_MAIN(TestPortalTrigger)
#include "tst_portaltrigger.moc"
