#ifndef HOTKEYPROTOCOL_H
#define HOTKEYPROTOCOL_H

// What the keyboard-hook module and the program agree on. Plain C++: the
// module includes it too.

namespace hotkey {

// The key lists the module watches, in the order of its SetHotKeys exports.
enum Action { Minimize = 0, Lock = 1, Unlock = 2 };
constexpr int ActionCount = 3;

// The most entries a key list may hold, repeats counted. The editor takes no
// more, and a longer stored list is refused whole: cut, it could fire on
// fewer keys than the player chose.
constexpr int MaxListKeys = 256;

// When all keys of an action's list are down, the module sends the program's
// window a client message of type MessageAtom, format 32, whose first long is
// the action's message number.
enum Message { HotkeyMinimizeMessage = 1690, HotkeyLockMessage = 1691, HotkeyUnlockMessage = 1692 };
constexpr const char MessageAtom[] = "STRIKEY_HOTKEY";

constexpr int messageOf(Action action)
{
    return HotkeyMinimizeMessage + action;
}

constexpr bool isMessage(long number)
{
    return number >= HotkeyMinimizeMessage && number <= HotkeyUnlockMessage;
}

} // namespace hotkey

#endif
