/*
 * Turns the states of the two hotkey back ends into what the player should be told. It first looks
 * whether an answer is still awaited and whether either back end works, then builds failure
 * sentences and the Wayland limit from that.
 */
#include "hotkeys/hotkeycoverage.h"

HotkeyReport reportOf(const HotkeyCoverage &coverage)
{
    HotkeyReport report;
    const HotkeyCoverage::BackEnd *const backEnds[] = {&coverage.module, &coverage.portal};
    bool carried = false;
    for (const HotkeyCoverage::BackEnd *backEnd : backEnds) {
        if (backEnd->state == HotkeyCoverage::Pending)
            report.settled = false;
        carried = carried || backEnd->state == HotkeyCoverage::Works;
    }
    // Leaves failures and limit empty while either back end is pending, since its answer could
    // still change both.
    if (!report.settled)
        return report;
    for (const HotkeyCoverage::BackEnd *backEnd : backEnds) {
        // With the module Failed and the portal Works, carried is true and no failure is listed;
        // with the portal Unused, the module's failure is.
        if (backEnd->state == HotkeyCoverage::Failed && !carried)
            report.failures << QStringLiteral("Hotkeys do not work here (%1): %2.").arg(backEnd->name, backEnd->reason);
    }
    // XWayland hands an X client only the keys typed while an X window has the focus.
    if (coverage.waylandSession && coverage.module.state == HotkeyCoverage::Works
        && coverage.portal.state != HotkeyCoverage::Works) {
        report.limit = QStringLiteral("Hotkeys reach Sorvant Traylet only while the game or another X11 program has "
                                      "the focus: ");
        // Pending has already returned and Works is excluded above, so the other case here is
        // Unused.
        report.limit += coverage.portal.state == HotkeyCoverage::Failed
            ? QStringLiteral("%1 refused them (%2).").arg(coverage.portal.name, coverage.portal.reason)
            : QStringLiteral("this desktop offers no GlobalShortcuts portal.");
    }
    return report;
}
