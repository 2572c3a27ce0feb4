/*
 * Fills a QtTest data table in which each row pairs the raw content of a settings store with the
 * values expected after loading it. A test calls the function from its data function and fetches
 * the columns by name. The rows cover missing keys, values of unexpected types and damaged text,
 * so together they spell out the loading rules. Nothing is loaded or compared here; that is left
 * to the test using the table.
 */
#ifndef TESTS_SUPPORT_STOREROWS_H
#define TESTS_SUPPORT_STOREROWS_H

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QtTest>

using Store = QMap<QString, QVariant>;
Q_DECLARE_METATYPE(Store)

// What a store holds as found at start, and what each value loads as: one
// table for the store's own test and the settings window's, which shows the
// same values in its fields.
inline void addStoreLoadingRows()
{
    // The rows below stream their values in exactly this column order, and QtTest checks each
    // value's type against its column at run time. A new column therefore needs a value in every
    // row.
    QTest::addColumn<Store>("store");
    QTest::addColumn<QStringList>("credentials"); // user, player, password as loaded
    QTest::addColumn<bool>("wantsBind");
    QTest::addColumn<QString>("cfgFile");
    QTest::addColumn<QString>("storedCfgFile"); // as the store names it, and the window's field shows it
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("showSettings");
    QTest::addColumn<bool>("hotkeySounds");

    // Credentials are compared as a list of exactly three, so "nothing loaded" is three empty
    // strings and not an empty list.
    const QStringList none {"", "", ""};
    QTest::newRow("empty store") << Store {} << none << false << ""
                                 << "" << QStringList {} << true << true;
    // A missing key voids the whole set: "u" and "p" are stored, yet all three are expected empty.
    QTest::newRow("two of three credentials") << Store {{"Userid", "u"}, {"Playerid", "p"}} << none << false << ""
                                              << "" << QStringList {} << true << true;
    QTest::newRow("all three credentials")
        << Store {{"Userid", "u"}, {"Playerid", "p"}, {"Password", "pw"}} << QStringList {"u", "p", "pw"} << false << ""
        << "" << QStringList {} << true << true;
    // Without CFGFile the path is built from the folder: "/games/et" gives
    // "/games/et/etmain/autoexec.cfg". The stored name stays empty and no bind is wanted.
    QTest::newRow("folder without config file")
        << Store {{"ETFolder", "/games/et"}} << none << false << "/games/et/etmain/autoexec.cfg"
        << "" << QStringList {} << true << true;
    // The presence of CFGFile, even when empty, is what turns wantsBind on; the path still comes
    // from the folder.
    QTest::newRow("empty config file with folder")
        << Store {{"ETFolder", "/games/et"}, {"CFGFile", ""}} << none << true << "/games/et/etmain/autoexec.cfg"
        << "" << QStringList {} << true << true;
    // A named config file wins over the one the folder would give, "/g/etmain/autoexec.cfg".
    QTest::newRow("config file") << Store {{"ETFolder", "/g"}, {"CFGFile", "/g/my.cfg"}} << none << true << "/g/my.cfg"
                                 << "/g/my.cfg" << QStringList {} << true << true;
    QTest::newRow("three arguments") << Store {{"ETArguments", QStringList {"+set", "fs_game", "etpro"}}} << none
                                     << false << ""
                                     << "" << QStringList {"+set", "fs_game", "etpro"} << true << true;
    QTest::newRow("show settings off") << Store {{"ShowSettings", false}} << none << false << ""
                                       << "" << QStringList {} << false << true;
    // Numbers load as their text, 42 as "42", and the text "false" switches the settings off. A
    // single string becomes a list of one, not split at its space. HotkeySounds as 42 is no
    // switch, so the sounds stay on.
    QTest::newRow("values of other types")
        << Store {{"ShowSettings", "false"}, {"ETArguments", "one piece"}, {"Userid", 42}, {"Playerid", 7},
                  {"Password", "x"},         {"HotkeySounds", 42}}
        << QStringList {"42", "7", "x"} << false << ""
        << "" << QStringList {"one piece"} << false << true;
    QTest::newRow("hotkey sounds off") << Store {{"HotkeySounds", false}} << none << false << ""
                                       << "" << QStringList {} << true << false;
    QTest::newRow("hotkey sounds off as text") << Store {{"HotkeySounds", "false"}} << none << false << ""
                                               << "" << QStringList {} << true << false;
    QTest::newRow("hotkey sounds on") << Store {{"HotkeySounds", true}} << none << false << ""
                                      << "" << QStringList {} << true << true;
    // A value that is no switch is no choice the player made: the sounds stay on.
    QTest::newRow("hotkey sounds as a number") << Store {{"HotkeySounds", 0}} << none << false << ""
                                               << "" << QStringList {} << true << true;
    QTest::newRow("hotkey sounds as other text") << Store {{"HotkeySounds", "no"}} << none << false << ""
                                                 << "" << QStringList {} << true << true;
    // Not even a list holding only "false" counts as the switch being off.
    QTest::newRow("hotkey sounds as a list")
        << Store {{"HotkeySounds", QStringList {"false", "false"}}} << none << false << ""
        << "" << QStringList {} << true << true;
    // All three keys are present here, so an unusable password empties only its own place and the
    // other two still load. Compare the row with a missing key, where all are dropped.
    QTest::newRow("password written as a list")
        << Store {{"Userid", "u"}, {"Playerid", "p"}, {"Password", QStringList {"demo", "password"}}}
        << QStringList {"u", "p", ""} << false << ""
        << "" << QStringList {} << true << true;
    // Line breaks and tabs split an argument, plain spaces do not: three stored entries become
    // five, and "one piece" stays whole.
    QTest::newRow("stored arguments with line breaks")
        << Store {{"ETArguments", QStringList {"+set\na", "b\t+connect", "one piece"}}} << none << false << ""
        << "" << QStringList {"+set", "a", "b", "+connect", "one piece"} << true << true;
    // Damaged texts: one holding a NUL reads as empty, whatever follows it. A
    // damaged config file reads as none: the binds never go to the current folder.
    QTest::newRow("config file of NUL bytes")
        << Store {{"ETFolder", "/g"}, {"CFGFile", QByteArray("\0\0\0", 3)}} << none << true << "/g/etmain/autoexec.cfg"
        << "" << QStringList {} << true << true;
    // The explicit lengths keep the bytes from the NUL on, which a plain literal would lose:
    // "/g/my.cfg" is 9 characters, the NUL and the "x" make 11. In the argument list the damaged
    // entry disappears altogether, leaving "+set" and "c".
    QTest::newRow("texts with a NUL inside")
        << Store {{"ETFolder", "/g"},
                  {"CFGFile", QString::fromLatin1("/g/my.cfg\0x", 11)},
                  {"Userid", QByteArray("u\0", 2)},
                  {"Playerid", "p"},
                  {"Password", "pw"},
                  {"ETArguments", QStringList {"+set", QString::fromLatin1("a\0b", 3), "c"}}}
        << QStringList {"", "p", "pw"} << true << "/g/etmain/autoexec.cfg"
        << "" << QStringList {"+set", "c"} << true << true;
}

#endif
