/*
 * Holds the decisions behind registered hot keys without calling the system: whether they are
 * needed, and what a key list becomes as modifiers plus one key.
 */
#include "hotkeys/registeredkeys.h"

#include "hotkeys/virtualkeycodes.h"

// A refused query counts as elevated; any other failure counts as normal.
ProcessRights rightsFromToken(bool asked, bool elevated, bool accessDenied)
{
    if (asked)
        return elevated ? ProcessRights::Elevated : ProcessRights::Normal;
    // A process gone meanwhile is no reason to register anything.
    return accessDenied ? ProcessRights::Elevated : ProcessRights::Normal;
}

bool keysOutOfReach(ProcessRights own, ProcessRights foreground)
{
    return own == ProcessRights::Normal && foreground == ProcessRights::Elevated;
}

namespace {

// Returns 0 for a key that is no modifier, which registeredKey uses as its test.
unsigned modifierFlag(int code)
{
    switch (vk::withoutSide(code)) {
    case vk::Control:
        return hotkeymod::Control;
    case vk::Shift:
        return hotkeymod::Shift;
    case vk::Menu:
        return hotkeymod::Alt;
    case vk::LWin:
    case vk::RWin:
        return hotkeymod::Win;
    }
    return 0;
}

} // namespace

// CTRL+F7 gives Control and NoRepeat with key 118. A list without a key, or with two different
// ones, fails with a text for the player.
Result<RegisteredKey> registeredKey(const KeyList &list)
{
    RegisteredKey registered;
    registered.modifiers = hotkeymod::NoRepeat;
    for (const auto &entry : list) {
        if (const unsigned flag = modifierFlag(entry.second)) {
            registered.modifiers |= flag;
            continue;
        }
        // Key 0 means none found yet; the same key listed twice is accepted.
        if (registered.key != 0 && registered.key != entry.second)
            return Failure(
                QStringLiteral("%1 has more than one key besides Ctrl, Shift, Alt and Win").arg(keyListText(list)));
        registered.key = entry.second;
    }
    if (registered.key == 0)
        return Failure(list.isEmpty()
                           ? QStringLiteral("the list is empty")
                           : QStringLiteral("%1 has no key besides Ctrl, Shift, Alt and Win").arg(keyListText(list)));
    return registered;
}
