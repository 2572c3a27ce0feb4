#ifndef APP_ORDERSOUNDS_H
#define APP_ORDERSOUNDS_H

#include "platform/sound.h"
#include "service/answer.h"
#include "service/requestkind.h"

#include <functional>

// The sound a hotkey order's outcome plays: the player pressed it inside a
// game, where nothing the program shows can be seen. Orders from anywhere
// else play nothing, and neither do the other requests' answers.
class OrderSounds {
public:
    using Player = std::function<void(platform::Sound)>;
    explicit OrderSounds(Player player = platform::playSound);

    // An order went out; a newer one supersedes the one before, whose
    // answer is dropped.
    void orderSent(RequestKind kind, bool byHotkey);
    // An answer arrived, read as outcome; played when it answers the
    // hotkey order last sent and the player wants the sounds.
    void answered(RequestKind kind, OrderOutcome outcome, bool wanted);

private:
    Player m_player;
    RequestKind m_order = RequestNone;
    bool m_byHotkey = false;
};

#endif
