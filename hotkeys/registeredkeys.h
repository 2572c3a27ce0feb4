#ifndef REGISTEREDKEYS_H
#define REGISTEREDKEYS_H

#include "hotkeys/keylist.h"
#include "platform/result.h"

// Windows gives a low-level hook of a program with normal rights no key typed
// into a window of an elevated one (User Interface Privilege Isolation), but
// a hot key registered with RegisterHotKey still reaches it. While such a
// window is in front, the lists are registered instead.

// A process's rights as its token tells them.
enum class ProcessRights { Normal, Elevated };

// From the token's TokenElevation when it could be asked; a query refused
// with access denied means rights above this program's.
ProcessRights rightsFromToken(bool asked, bool elevated, bool accessDenied);

// Whether keys typed into the foreground window miss the hook. Started as
// administrator, this program sees every key.
bool keysOutOfReach(ProcessRights own, ProcessRights foreground);

// RegisterHotKey's modifier flags (the values are Windows').
namespace hotkeymod {
constexpr unsigned Alt = 0x1;
constexpr unsigned Control = 0x2;
constexpr unsigned Shift = 0x4;
constexpr unsigned Win = 0x8;
constexpr unsigned NoRepeat = 0x4000;
} // namespace hotkeymod

// A key list as RegisterHotKey takes it: modifiers and one other key.
struct RegisteredKey {
    unsigned modifiers = 0;
    int key = 0;
};

// The list as one registered hot key (MOD_NOREPEAT: a held key is one
// press), or why it cannot be one.
Result<RegisteredKey> registeredKey(const KeyList &list);

#endif
