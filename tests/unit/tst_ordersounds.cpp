#include "app/ordersounds.h"

#include <QtTest>

// Which outcome plays which sound, and which orders play none. The player
// is the seam: on Linux libcanberra stands behind it, on Windows PlaySoundW.
class TestOrderSounds : public QObject {
    Q_OBJECT

private slots:
    void sounds_data();
    void sounds();
};

namespace {

RequestKind kindNamed(const QString &name)
{
    if (name == QLatin1String("lock"))
        return RequestLock;
    if (name == QLatin1String("unlock"))
        return RequestUnlock;
    if (name == QLatin1String("profile"))
        return RequestProfile;
    return RequestStatus;
}

OrderOutcome outcomeNamed(const QString &name)
{
    if (name == QLatin1String("locked"))
        return OrderOutcome::Locked;
    if (name == QLatin1String("unlocked"))
        return OrderOutcome::Unlocked;
    if (name == QLatin1String("failed"))
        return OrderOutcome::Failed;
    return OrderOutcome::None;
}

QString soundName(platform::Sound sound)
{
    switch (sound) {
    case platform::Sound::Locked:
        return QStringLiteral("Locked");
    case platform::Sound::Unlocked:
        return QStringLiteral("Unlocked");
    case platform::Sound::Failed:
        return QStringLiteral("Failed");
    }
    return QStringLiteral("?");
}

} // namespace

void TestOrderSounds::sounds_data()
{
    // Steps: "hotkey <kind>" or "send <kind>" sends; "answer <kind> <outcome>"
    // answers with the sounds wanted, "answer <kind> <outcome> off" without.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("played");

    QTest::newRow("hotkey lock confirmed")
        << QStringList {"hotkey lock", "answer lock locked"} << QStringList {"Locked"};
    QTest::newRow("hotkey unlock confirmed")
        << QStringList {"hotkey unlock", "answer unlock unlocked"} << QStringList {"Unlocked"};
    QTest::newRow("hotkey lock failed") << QStringList {"hotkey lock", "answer lock failed"} << QStringList {"Failed"};
    QTest::newRow("hotkey unlock failed")
        << QStringList {"hotkey unlock", "answer unlock failed"} << QStringList {"Failed"};
    QTest::newRow("order not from a hotkey") << QStringList {"send lock", "answer lock locked"} << QStringList {};
    QTest::newRow("sounds off") << QStringList {"hotkey lock", "answer lock locked off"} << QStringList {};
    QTest::newRow("sounds off, failure") << QStringList {"hotkey unlock", "answer unlock failed off"} << QStringList {};
    QTest::newRow("the chain's answers between")
        << QStringList {"hotkey lock", "send profile", "answer profile none", "answer lock locked"}
        << QStringList {"Locked"};
    QTest::newRow("a later order not from a hotkey")
        << QStringList {"hotkey lock", "send lock", "answer lock locked"} << QStringList {};
    QTest::newRow("superseded by the other hotkey")
        << QStringList {"hotkey lock", "hotkey unlock", "answer unlock unlocked"} << QStringList {"Unlocked"};
    QTest::newRow("an answer of the other kind")
        << QStringList {"hotkey lock", "answer unlock unlocked"} << QStringList {};
    QTest::newRow("one answer, one sound")
        << QStringList {"hotkey lock", "answer lock locked", "answer lock locked"} << QStringList {"Locked"};
    QTest::newRow("each press its sound")
        << QStringList {"hotkey lock",        "answer lock failed", "hotkey lock",
                        "answer lock locked", "hotkey unlock",      "answer unlock unlocked"}
        << QStringList {"Failed", "Locked", "Unlocked"};
    QTest::newRow("an answer without an order") << QStringList {"answer lock locked"} << QStringList {};
}

void TestOrderSounds::sounds()
{
    QFETCH(QStringList, steps);
    QStringList played;
    OrderSounds sounds([&played](platform::Sound sound) { played << soundName(sound); });
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.at(0) == QLatin1String("answer"))
            sounds.answered(kindNamed(words.at(1)), outcomeNamed(words.at(2)), words.size() < 4);
        else
            sounds.orderSent(kindNamed(words.at(1)), words.at(0) == QLatin1String("hotkey"));
    }
    QTEST(played, "played");
}

QTEST_GUILESS_MAIN(TestOrderSounds)
#include "tst_ordersounds.moc"
