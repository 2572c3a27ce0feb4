#include "hotkeys/keylist.h"
#include "hotkeys/virtualkeys.h"

#include <QtTest>

class TestKeyList : public QObject {
    Q_OBJECT

private slots:
    void keyNames_data();
    void keyNames();
    void namedCodesAreExactlyTheseRanges();
    void virtualKeys_data();
    void virtualKeys();
    void storedForm_data();
    void storedForm();
    void watchedCodes_data();
    void watchedCodes();
    void roundTrip();
    void defaults();
};

void TestKeyList::keyNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    // An empty name means the code has none. The rows -1 and 256 lie just outside the range 0 to
    // 255 and must give an empty name as well.
    const QList<QPair<int, QString>> rows {
        {17, "CTRL"},     {117, "F6"},       {188, "<"},  {226, "\\ (2)"}, {37, ""},      {92, ""},     {255, ""},
        {8, "BACKSPACE"}, {13, "ENTER"},     {48, "0"},   {57, "9"},       {65, "A"},     {90, "Z"},    {96, "KP_INS"},
        {106, "*"},       {111, "KP_SLASH"}, {112, "F1"}, {123, "F12"},    {124, ""},     {192, "`"},   {220, "\\"},
        {222, "'"},       {27, ""},          {-1, ""},    {256, ""},       {101, "KP_5"}, {91, "WIN1"}, {93, "WIN2"}};
    for (const auto &row : rows)
        QTest::addRow("%d", row.first) << row.first << row.second;
}

void TestKeyList::keyNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(keyName(code), name);
}

void TestKeyList::namedCodesAreExactlyTheseRanges()
{
    // Codes are gathered in ascending order and QCOMPARE compares position by position, so the
    // expected list below must stay ascending too.
    QList<int> named;
    for (int code = 0; code < 256; ++code) {
        const QString name = keyName(code);
        if (!name.isEmpty())
            named << code;
        // The comma parts name from code in the stored form, so a name holding one could not be
        // read back whole.
        QVERIFY2(!name.contains(','), qPrintable(name)); // every name fits the stored form
        for (QChar c : name)
            QVERIFY(c.unicode() < 128);
    }
    QList<int> expected {8, 9, 13, 16, 17, 18, 19, 20, 32, 33, 34, 35, 36, 45, 46};
    for (int c = 48; c <= 57; ++c)
        expected << c;
    for (int c = 65; c <= 90; ++c)
        expected << c;
    expected << 91 << 93;
    for (int c = 96; c <= 107; ++c)
        expected << c;
    // 108 and 110 are left out: they must have no name.
    expected << 109 << 111;
    for (int c = 112; c <= 123; ++c)
        expected << c;
    expected << 186 << 187 << 188 << 189 << 190 << 191 << 192 << 219 << 220 << 221 << 222 << 226;
    QCOMPARE(named, expected);
}

void TestKeyList::virtualKeys_data()
{
    QTest::addColumn<qulonglong>("keysym");
    QTest::addColumn<int>("code");
    // Left and right Control share code 17, so a list with CTRL does not tell the two sides apart.
    QTest::newRow("Control_L") << 0xffe3ull << 17;
    QTest::newRow("Control_R") << 0xffe4ull << 17;
    QTest::newRow("F6") << 0xffc3ull << 117;
    QTest::newRow("F7") << 0xffc4ull << 118;
    QTest::newRow("F12") << 0xffc9ull << 123;
    QTest::newRow("a") << 0x61ull << 65;
    QTest::newRow("A") << 0x41ull << 65;
    QTest::newRow("7") << 0x37ull << 55;
    // 0 stands for "no key" in these rows.
    QTest::newRow("ampersand: a shifted US symbol names no key") << 0x26ull << 0;
    QTest::newRow("numbersign: a shifted US symbol names no key") << 0x23ull << 0;
    QTest::newRow("parenleft: a shifted US symbol names no key") << 0x28ull << 0;
    // The same keypad key sends one of two keysyms depending on Num Lock; both must give 96 or a
    // hotkey would depend on that state.
    QTest::newRow("KP_0") << 0xffb0ull << 96;
    QTest::newRow("KP_Insert, Num Lock off") << 0xff9eull << 96;
    QTest::newRow("KP_Multiply") << 0xffaaull << 106;
    QTest::newRow("KP_Divide") << 0xffafull << 111;
    // Escape has a code although keyNames() expects no name for 27. Such a key is stored as ",27",
    // which is why an empty name must survive in the stored form.
    QTest::newRow("Escape") << 0xff1bull << 27;
    QTest::newRow("Left") << 0xff51ull << 37;
    QTest::newRow("comma") << 0x2cull << 188;
    QTest::newRow("less: the ISO key is known by its place") << 0x3cull << 0;
    QTest::newRow("unknown") << 0x1234567ull << 0;
}

void TestKeyList::virtualKeys()
{
    QFETCH(qulonglong, keysym);
    QFETCH(int, code);
    QCOMPARE(virtualKeyFromKeysym(keysym), code);
}

void TestKeyList::storedForm_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<KeyList>("list");
    QTest::newRow("default") << QVariant(QStringList {"CTRL,17", "F6,117"}) << KeyList {{"CTRL", 17}, {"F6", 117}};
    QTest::newRow("no comma") << QVariant(QStringList {"CTRL"}) << KeyList {{"CTRL", 0}};
    QTest::newRow("four parts") << QVariant(QStringList {"A,65,B,66"}) << KeyList {{"B", 66}};
    QTest::newRow("leading comma") << QVariant(QStringList {",27"}) << KeyList {{"", 27}};
    QTest::newRow("not a number") << QVariant(QStringList {"CTRL,x"}) << KeyList {{"CTRL", 0}};
    QTest::newRow("empty string") << QVariant(QStringList {""}) << KeyList {{"", 0}};
    QTest::newRow("empty list") << QVariant(QStringList {}) << KeyList {};
    QTest::newRow("single string") << QVariant(QString("ALT,18")) << KeyList {{"ALT", 18}};
    QTest::newRow("negative code") << QVariant(QStringList {"X,-5"}) << KeyList {{"X", -5}};
    // A list longer than the hook takes is refused whole: cut, Ctrl held
    // long in the editor would leave a list that Ctrl alone completes.
    QStringList longest;
    for (int i = 1; i < hotkey::MaxListKeys; ++i)
        longest << QStringLiteral("CTRL,17");
    longest << QStringLiteral("F7,118");
    KeyList longestList(hotkey::MaxListKeys - 1, {QStringLiteral("CTRL"), 17});
    longestList << qMakePair(QStringLiteral("F7"), 118);
    QTest::newRow("as long as the hook takes") << QVariant(longest) << longestList;
    QStringList tooLong = longest;
    for (int i = hotkey::MaxListKeys; i < 300; ++i)
        tooLong.prepend(QStringLiteral("CTRL,17"));
    QTest::newRow("longer than the hook takes") << QVariant(tooLong) << KeyList {};
}

void TestKeyList::storedForm()
{
    QFETCH(QVariant, stored);
    QFETCH(KeyList, list);
    QCOMPARE(fromStoredForm(stored), list);
}

void TestKeyList::watchedCodes_data()
{
    QTest::addColumn<KeyList>("list");
    QTest::addColumn<QVector<int>>("codes");
    QTest::newRow("default") << defaultKeyList(1) << QVector<int> {17, 118};
    QTest::newRow("repeats add no key") << KeyList {{"CTRL", 17}, {"CTRL", 17}, {"", 27}, {"CTRL", 17}, {"F7", 118}}
                                        << QVector<int> {17, 27, 118};
    QTest::newRow("empty") << KeyList {} << QVector<int> {};
}

void TestKeyList::watchedCodes()
{
    QFETCH(KeyList, list);
    QFETCH(QVector<int>, codes);
    QCOMPARE(::watchedCodes(list), codes);
}

void TestKeyList::roundTrip()
{
    // Order, repeated keys, nameless keys and negative codes must all come back unchanged.
    const KeyList list {{"CTRL", 17}, {"", 27}, {"CTRL", 17}, {"\\ (2)", 226}, {"X", -5}};
    // The leading :: is needed because the test slot storedForm() hides the function of that name.
    QCOMPARE(::storedForm(list), (QStringList {"CTRL,17", ",27", "CTRL,17", "\\ (2),226", "X,-5"}));
    QCOMPARE(fromStoredForm(::storedForm(list)), list);
}

void TestKeyList::defaults()
{
    // Default list n is Control with F6 moved on by n: 0 gives code 117, 1 gives 118 and 2 gives
    // 119.
    QCOMPARE(keyListText(defaultKeyList(0)), QStringLiteral("CTRL+F6"));
    QCOMPARE(defaultKeyList(1), (KeyList {{"CTRL", 17}, {"F7", 118}}));
    QCOMPARE(defaultKeyList(2), (KeyList {{"CTRL", 17}, {"F8", 119}}));
    QCOMPARE(keyListText(KeyList {{"", 27}}), QString());
    // Names are joined with "+", and a nameless key still takes its place, hence the trailing
    // sign.
    QCOMPARE(keyListText(KeyList {{"CTRL", 17}, {"", 27}}), QStringLiteral("CTRL+"));
}

QTEST_GUILESS_MAIN(TestKeyList)
#include "tst_keylist.moc"
