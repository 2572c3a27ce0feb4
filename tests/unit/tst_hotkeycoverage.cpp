/*
 * Passes combinations of session type and back end states to reportOf and compares the three
 * things it returns: whether the answer is final, the failures and the limit. The rows hold states
 * as plain ints; report() casts them back and builds both back ends with backEnd(). Only a failed
 * one gets a reason, so the table's texts show where that reason ends up.
 */
#include "hotkeys/hotkeycoverage.h"

#include <QtTest>

// What the player reads of the hotkey back ends: a failure only when nothing
// carries the hotkeys, and the X11-only limit on a Wayland session.
class TestHotkeyCoverage : public QObject {
    Q_OBJECT

private slots:
    void report_data();
    void report();
};

namespace {

using State = HotkeyCoverage::State;

// The values stand in the order of BackEnd's fields: state, name, reason.
HotkeyCoverage::BackEnd backEnd(const char *name, State state, const char *reason = "")
{
    return {state, QLatin1String(name), QLatin1String(reason)};
}

} // namespace

void TestHotkeyCoverage::report_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<int>("module");
    QTest::addColumn<int>("portal");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QString>("limit");

    const QString noPortal = QStringLiteral("Hotkeys reach Sorvant Traylet only while the game or another X11 "
                                            "program has the focus: this desktop offers no GlobalShortcuts portal.");
    // On X11 the module alone is enough, and an unused portal is not worth a word.
    QTest::newRow("X11, module works") << false << int(State::Works) << int(State::Unused) << true << QStringList()
                                       << QString();
    // The sentence is put together from the back end's name and its reason, with the full stop
    // added.
    QTest::newRow("X11, module fails") << false << int(State::Failed) << int(State::Unused) << true
                                       << QStringList {"Hotkeys do not work here (the module): no display."}
                                       << QString();
    // While the portal is pending the report is not settled, and the limit is held back because
    // the portal may still lift it.
    QTest::newRow("Wayland, portal not answered yet")
        << true << int(State::Works) << int(State::Pending) << false << QStringList() << QString();
    QTest::newRow("Wayland, no portal, module on XWayland")
        << true << int(State::Works) << int(State::Unused) << true << QStringList() << noPortal;
    // A working module keeps the portal's refusal out of the failures; its reason goes into the
    // limit instead.
    QTest::newRow("Wayland, portal refuses, module on XWayland")
        << true << int(State::Works) << int(State::Failed) << true << QStringList()
        << QStringLiteral("Hotkeys reach Sorvant Traylet only while the game or another X11 program has the focus: "
                          "the portal refused them (answer 2).");
    QTest::newRow("Wayland, portal and module")
        << true << int(State::Works) << int(State::Works) << true << QStringList() << QString();
    // One working back end is enough, so the module's failure is not mentioned.
    QTest::newRow("Wayland native, portal works, module failed")
        << true << int(State::Failed) << int(State::Works) << true << QStringList() << QString();
    QTest::newRow("Wayland native, portal only")
        << true << int(State::Unused) << int(State::Works) << true << QStringList() << QString();
    // With nothing working there is one failure for each back end, the module's first, and no
    // limit, as there is no reach left to describe.
    QTest::newRow("Wayland, both fail") << true << int(State::Failed) << int(State::Failed) << true
                                        << QStringList {"Hotkeys do not work here (the module): no display.",
                                                        "Hotkeys do not work here (the portal): answer 2."}
                                        << QString();
}

void TestHotkeyCoverage::report()
{
    QFETCH(bool, wayland);
    QFETCH(int, module);
    QFETCH(int, portal);
    HotkeyCoverage coverage;
    coverage.waylandSession = wayland;
    coverage.module = backEnd("the module", State(module), State(module) == State::Failed ? "no display" : "");
    coverage.portal = backEnd("the portal", State(portal), State(portal) == State::Failed ? "answer 2" : "");
    const HotkeyReport report = reportOf(coverage);
    QTEST(report.settled, "settled");
    QTEST(report.failures, "failures");
    QTEST(report.limit, "limit");
}

QTEST_GUILESS_MAIN(TestHotkeyCoverage)
#include "tst_hotkeycoverage.moc"
