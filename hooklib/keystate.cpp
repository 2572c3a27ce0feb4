/*
 * Tracks which keys are down and reports, as one bit per action, the key lists that a press
 * completes. Its caller passes each press to change, and may pass the bits that come back through
 * confirm before acting on them.
 */
#include "keystate.h"

#include <algorithm>
#include <iterator>

void KeyState::setList(hotkey::Action action, int count, const int *codes)
{
    // A null pointer or a count of zero or less leaves the list empty, and change never fires an
    // empty list.
    std::vector<int> list;
    if (codes && count > 0)
        list.assign(codes, codes + count);
    lists[action].swap(list);
}

unsigned KeyState::confirm(unsigned fired, int pressedCode, bool (*isDown)(int code))
{
    for (int action = 0; action < hotkey::ActionCount; ++action) {
        if (!(fired & (1u << action)))
            continue;
        for (int code : lists[action]) {
            if (code == pressedCode || isDown(code))
                continue;
            // The loop goes on after a mismatch, so one pass marks up every stale key of the list.
            // The index is in range because change fires only lists whose codes it has checked.
            down[code] = false;
            fired &= ~(1u << action);
        }
    }
    return fired;
}

void KeyState::clear()
{
    std::fill(std::begin(down), std::end(down), false);
}

unsigned KeyState::change(int code, bool pressed)
{
    if (code <= 0 || code >= vk::CodeCount)
        return 0;
    const bool wasDown = down[code];
    down[code] = pressed;
    // Only the step from up to down can fire, so auto-repeat of a held key gives 0.
    if (!pressed || wasDown)
        return 0;
    unsigned fired = 0;
    for (int action = 0; action < hotkey::ActionCount; ++action) {
        const std::vector<int> &list = lists[action];
        if (list.empty() || std::find(list.begin(), list.end(), code) == list.end())
            continue;
        if (std::all_of(list.begin(), list.end(), [this](int c) { return c > 0 && c < vk::CodeCount && down[c]; }))
            fired |= 1u << action;
    }
    return fired;
}
