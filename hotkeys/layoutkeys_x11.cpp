/*
 * Builds the table from X key codes to virtual-key codes for the current layout, working on a
 * keymap fetched on each call. The first pass over the keys settles keys that type no character,
 * digits and letters, and notes which key carries each of them. The second gives the remaining
 * character keys a code by their place on the keyboard, which needs the finished carrier table.
 * The last removes duplicates among character keys, letting digits and letters claim before
 * punctuation.
 */
#include "hotkeys/layoutkeys.h"

#include "hotkeys/virtualkeycodes.h"
#include "hotkeys/virtualkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBstr.h>

#include <cstring>

namespace {

struct Place {
    // Four characters and the closing null.
    char name[5];
    int code;
};

// Key names of the XKB keycodes files: the place of a key on the keyboard,
// with the code that place has on a US keyboard.
const Place UsPlaces[] = {
    {"TLDE", vk::Oem3}, {"AE01", '1'},          {"AE02", '2'},           {"AE03", '3'},        {"AE04", '4'},
    {"AE05", '5'},      {"AE06", '6'},          {"AE07", '7'},           {"AE08", '8'},        {"AE09", '9'},
    {"AE10", '0'},      {"AE11", vk::OemMinus}, {"AE12", vk::OemPlus},   {"AD01", 'Q'},        {"AD02", 'W'},
    {"AD03", 'E'},      {"AD04", 'R'},          {"AD05", 'T'},           {"AD06", 'Y'},        {"AD07", 'U'},
    {"AD08", 'I'},      {"AD09", 'O'},          {"AD10", 'P'},           {"AD11", vk::Oem4},   {"AD12", vk::Oem6},
    {"BKSL", vk::Oem5}, {"AC12", vk::Oem5},     {"AC01", 'A'},           {"AC02", 'S'},        {"AC03", 'D'},
    {"AC04", 'F'},      {"AC05", 'G'},          {"AC06", 'H'},           {"AC07", 'J'},        {"AC08", 'K'},
    {"AC09", 'L'},      {"AC10", vk::Oem1},     {"AC11", vk::Oem7},      {"LSGT", vk::Oem102}, {"AB01", 'Z'},
    {"AB02", 'X'},      {"AB03", 'C'},          {"AB04", 'V'},           {"AB05", 'B'},        {"AB06", 'N'},
    {"AB07", 'M'},      {"AB08", vk::OemComma}, {"AB09", vk::OemPeriod}, {"AB10", vk::Oem2},
};

// Returns 0 both for a place not in the table and when the server gave no key names.
int usPlace(const XkbDescRec *xkb, int keycode)
{
    if (!xkb->names || !xkb->names->keys)
        return 0;
    const char *name = xkb->names->keys[keycode].name;
    for (const Place &place : UsPlaces) {
        // The length limit is needed: an XKB key name of full length has no closing null.
        if (std::strncmp(place.name, name, XkbKeyNameLength) == 0)
            return place.code;
    }
    return 0;
}

bool isCharacter(KeySym keysym)
{
    // Dead keys are character keys too: they sit where punctuation sits.
    return (keysym > 0x20 && keysym < 0xfd00) || (keysym >= 0xfe50 && keysym <= 0xfe8f);
}

bool isLetterOrDigitCode(int code)
{
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z');
}

} // namespace

bool layoutVirtualKeys(Display *display, int codes[KeycodeCount])
{
    // Cleared before the first return, so a failed call leaves no old codes behind.
    std::memset(codes, 0, sizeof(int) * KeycodeCount);
    if (!display)
        return false;
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return false;
    XkbGetNames(display, XkbKeyNamesMask, xkb);

    const int first = xkb->min_key_code;
    // As an int: clang finds the bound always true for an 8-bit key code.
    const int maxKeyCode = xkb->max_key_code;
    // The arrays hold KeycodeCount entries, so the last index is capped at 255.
    const int last = maxKeyCode < KeycodeCount ? maxKeyCode : KeycodeCount - 1;
    bool character[KeycodeCount] = {};
    bool punctuation[KeycodeCount] = {};
    // Which key carries each letter and digit in this layout.
    int carrier[128] = {};
    for (int key = first; key <= last; ++key) {
        if (XkbKeyNumGroups(xkb, key) == 0)
            continue;
        const KeySym unshifted = XkbKeySymEntry(xkb, key, 0, 0);
        if (!isCharacter(unshifted)) {
            codes[key] = virtualKeyFromKeysym(unshifted);
            continue;
        }
        character[key] = true;
        const int width = XkbKeyGroupWidth(xkb, key, 0);
        int digit = 0;
        // All levels are searched: the AZERTY key that types "&" carries 1 only with Shift, and
        // still becomes '1'.
        for (int level = 0; level < width && !digit; ++level) {
            const KeySym keysym = XkbKeySymEntry(xkb, key, level, 0);
            if (keysym >= '0' && keysym <= '9')
                digit = int(keysym);
        }
        int letter = 0;
        // Only the unshifted and shifted levels count, so a letter reached through a third level
        // does not claim the key.
        for (int level = 0; level < width && level < 2 && !letter; ++level)
            letter = letterOrDigitKey(XkbKeySymEntry(xkb, key, level, 0));
        codes[key] = digit ? digit : letter;
        // The first key in key code order is kept as carrier. Key code 0 can mean "none", as X key
        // codes start at 8.
        if (codes[key] && !carrier[codes[key]])
            carrier[codes[key]] = key;
        punctuation[key] = codes[key] == 0;
    }

    for (int key = first; key <= last; ++key) {
        if (!punctuation[key])
            continue;
        int code = usPlace(xkb, key);
        // When no key carries the US letter, as on a Cyrillic layout, the condition fails and the
        // key keeps the code of its place.
        if (isLetterOrDigitCode(code) && carrier[code]) {
            // Its US letter moved elsewhere (AZERTY's M): take that key's US place.
            const int moved = usPlace(xkb, carrier[code]);
            // On AZERTY the comma key sits at AB07, the US M; M itself sits at AC10, so the comma
            // key gets vk::Oem1. If the carrier's own place is a letter or digit too, the key gets
            // no code, since that code is not free for punctuation.
            code = isLetterOrDigitCode(moved) ? 0 : moved;
        } else if (code == 0 && !(xkb->names && xkb->names->keys)) {
            // Without key names no place can be found, so the keysym decides.
            code = virtualKeyFromKeysym(XkbKeySymEntry(xkb, key, 0, 0));
        }
        codes[key] = code;
    }

    // One code, one key: letters and digits claim theirs first, in key code order.
    bool taken[KeycodeCount] = {};
    // Pass 0 takes digits and letters, pass 1 punctuation. Keys that type no character are skipped
    // and keep their codes.
    for (int pass = 0; pass < 2; ++pass) {
        for (int key = first; key <= last; ++key) {
            if (!character[key] || punctuation[key] != (pass == 1) || codes[key] <= 0 || codes[key] >= KeycodeCount)
                continue;
            if (taken[codes[key]])
                codes[key] = 0;
            else
                taken[codes[key]] = true;
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return true;
}
