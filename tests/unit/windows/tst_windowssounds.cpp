#include "app/ordersounds.h"
#include "platform/sound.h"
#include "platform/windows/soundcall.h"

#include <QtTest>

#include <windows.h>

#include <mmsystem.h>

// What a hotkey order's outcome hands to PlaySoundW: the alias of the
// player's sound scheme, asynchronous, and no default sound in its place.
class TestWindowsSounds : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void outcomeToSystem_data();
    void outcomeToSystem();
};

namespace {

struct Call {
    QString alias;
    unsigned long flags;
};
QVector<Call> calls;

int record(const wchar_t *alias, unsigned long flags)
{
    calls.append({QString::fromWCharArray(alias), flags});
    return TRUE;
}

} // namespace

void TestWindowsSounds::cleanup()
{
    platform::setSystemSoundCall(nullptr);
    calls.clear();
}

void TestWindowsSounds::outcomeToSystem_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("alias"); // "" for none
    QTest::newRow("lock confirmed") << int(RequestLock) << int(OrderOutcome::Locked) << "SystemAsterisk";
    QTest::newRow("unlock confirmed") << int(RequestUnlock) << int(OrderOutcome::Unlocked) << "SystemAsterisk";
    QTest::newRow("lock failed") << int(RequestLock) << int(OrderOutcome::Failed) << "SystemHand";
    QTest::newRow("unlock failed") << int(RequestUnlock) << int(OrderOutcome::Failed) << "SystemHand";
}

void TestWindowsSounds::outcomeToSystem()
{
    QFETCH(int, kind);
    QFETCH(int, outcome);
    QFETCH(QString, alias);
    platform::setSystemSoundCall(record);
    OrderSounds sounds;
    sounds.orderSent(RequestKind(kind), true);
    sounds.answered(RequestKind(kind), OrderOutcome(outcome), true);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).alias, alias);
    QCOMPARE(calls.at(0).flags, (unsigned long)(SND_ALIAS | SND_ASYNC | SND_NODEFAULT));

    // The same outcome of an order from elsewhere, or with the sounds off, reaches no one.
    sounds.orderSent(RequestKind(kind), false);
    sounds.answered(RequestKind(kind), OrderOutcome(outcome), true);
    sounds.orderSent(RequestKind(kind), true);
    sounds.answered(RequestKind(kind), OrderOutcome(outcome), false);
    QCOMPARE(calls.size(), 1);
}

QTEST_GUILESS_MAIN(TestWindowsSounds)
#include "tst_windowssounds.moc"
