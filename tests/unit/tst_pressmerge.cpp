/*
 * Feeds sequences of presses to a PressMerge and compares its isEcho answers one by one. A data
 * row pairs a list of presses with the expected answers, one for each press and in the same order.
 * One PressMerge lives through a whole row, because an answer depends on the presses before it,
 * and the next row starts with a fresh one.
 */
#include "hotkeys/hotkeys.h"

#include <QtTest>

// One press that both back ends saw is one order: which message sequences
// (message, back end, time in ms) count as echoes.
class TestPressMerge : public QObject {
    Q_OBJECT

private slots:
    void echoes_data();
    void echoes();
};

namespace {

struct Press {
    int message;
    HotkeySource source;
    qint64 time;
};

constexpr auto M = HotkeySource::Module;
constexpr auto P = HotkeySource::Portal;

} // namespace

Q_DECLARE_METATYPE(QList<Press>)

void TestPressMerge::echoes_data()
{
    QTest::addColumn<QList<Press>>("presses");
    QTest::addColumn<QList<bool>>("echo");
    QTest::newRow("module then portal: one press")
        << QList<Press> {{1691, M, 1000}, {1691, P, 1040}} << QList<bool> {false, true};
    // 249 ms apart is still one press, while the 250 ms of the next row make two: the gap has to
    // stay below 250 ms.
    QTest::newRow("portal then module: one press")
        << QList<Press> {{1692, P, 0}, {1692, M, 249}} << QList<bool> {false, true};
    QTest::newRow("the other back end too late: two presses")
        << QList<Press> {{1691, M, 1000}, {1691, P, 1250}} << QList<bool> {false, false};
    QTest::newRow("same back end twice: two presses")
        << QList<Press> {{1691, M, 1000}, {1691, M, 1010}} << QList<bool> {false, false};
    QTest::newRow("another action from the other back end")
        << QList<Press> {{1691, M, 1000}, {1692, P, 1010}} << QList<bool> {false, false};
    // The third report comes from the same back end as the first, which alone would make it a new
    // press. It follows a recognised echo by 10 ms, though, and so still belongs to the first
    // press.
    QTest::newRow("an echo is not echoed again")
        << QList<Press> {{1691, M, 1000}, {1691, P, 1010}, {1691, M, 1020}} << QList<bool> {false, true, true};
    QTest::newRow("lock, unlock, lock through both back ends")
        << QList<Press> {{1691, M, 0}, {1691, P, 5}, {1692, M, 400}, {1692, P, 410}, {1691, P, 900}, {1691, M, 905}}
        << QList<bool> {false, true, false, true, false, true};
    QTest::newRow("the very first press at time 0") << QList<Press> {{1690, P, 0}} << QList<bool> {false};
}

void TestPressMerge::echoes()
{
    QFETCH(QList<Press>, presses);
    QFETCH(QList<bool>, echo);
    PressMerge merge;
    QList<bool> seen;
    for (const Press &press : presses)
        seen << merge.isEcho(press.message, press.source, press.time);
    QCOMPARE(seen, echo);
}

QTEST_GUILESS_MAIN(TestPressMerge)
#include "tst_pressmerge.moc"
