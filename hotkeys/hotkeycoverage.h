#ifndef HOTKEYS_HOTKEYCOVERAGE_H
#define HOTKEYS_HOTKEYCOVERAGE_H

#include <QString>
#include <QStringList>

// Which hotkey back ends carry the orders, and what the player is told of
// it: a back end that failed is named as failed only when no other one
// carries the hotkeys; on a Wayland session where only the hook module (on
// XWayland) carries them, the player learns that they reach the program
// only while an X11 window has the focus.
struct HotkeyCoverage {
    enum State { Unused, Pending, Works, Failed };
    struct BackEnd {
        State state = Unused;
        QString name; // as messages name it
        QString reason; // why it failed
    };
    BackEnd module;
    BackEnd portal;
    bool waylandSession = false;
};

struct HotkeyReport {
    // False while a back end has not answered yet: nothing is told then.
    bool settled = true;
    // "Hotkeys do not work here (…): …." for each failed back end, when none carries them.
    QStringList failures;
    // Said when only the hook module carries them on a Wayland session.
    QString limit;
};

HotkeyReport reportOf(const HotkeyCoverage &coverage);

#endif
