#include "hotkeys/virtualkeys.h"

namespace {

struct Entry {
    unsigned long keysym;
    int code;
};

// Keysym values from X11/keysymdef.h; sorted by nothing, looked up linearly
// (a key press, not a hot loop).
const Entry Table[] = {
    {0xff08, 8},
    {0xff09, 9},
    {0xfe20, 9},
    {0xff0d, 13},
    {0xff8d, 13},
    {0xffe1, 16},
    {0xffe2, 16},
    {0xffe3, 17},
    {0xffe4, 17},
    {0xffe9, 18},
    {0xffea, 18},
    {0xffe7, 18},
    {0xffe8, 18},
    {0xfe03, 18},
    {0xff13, 19},
    {0xffe5, 20},
    {0xff1b, 27},
    {0x0020, 32},
    {0xff55, 33},
    {0xff56, 34},
    {0xff57, 35},
    {0xff50, 36},
    {0xff51, 37},
    {0xff52, 38},
    {0xff53, 39},
    {0xff54, 40},
    {0xff61, 44},
    {0xff63, 45},
    {0xffff, 46},
    {0xffeb, 91},
    {0xffec, 92},
    {0xff67, 93},
    // Keypad, with Num Lock on and off alike.
    {0xffb0, 96},
    {0xff9e, 96},
    {0xffb1, 97},
    {0xff9c, 97},
    {0xffb2, 98},
    {0xff99, 98},
    {0xffb3, 99},
    {0xff9b, 99},
    {0xffb4, 100},
    {0xff96, 100},
    {0xffb5, 101},
    {0xff9d, 101},
    {0xffb6, 102},
    {0xff98, 102},
    {0xffb7, 103},
    {0xff95, 103},
    {0xffb8, 104},
    {0xff97, 104},
    {0xffb9, 105},
    {0xff9a, 105},
    {0xffaa, 106},
    {0xffab, 107},
    {0xffac, 108},
    {0xffad, 109},
    {0xffae, 110},
    {0xff9f, 110},
    {0xffaf, 111},
    {0xff7f, 144},
    {0xff14, 145},
    // Punctuation of a US layout, unshifted only: shifted symbols sit on other
    // keys in other layouts (AZERTY's & is its 1 key).
    {0x003b, 186},
    {0x003d, 187},
    {0x002c, 188},
    {0x002d, 189},
    {0x002e, 190},
    {0x002f, 191},
    {0x0060, 192},
    {0x005b, 219},
    {0x005c, 220},
    {0x005d, 221},
    {0x0027, 222},
};

} // namespace

int letterOrDigitKey(unsigned long keysym)
{
    if (keysym >= '0' && keysym <= '9')
        return int(keysym);
    if (keysym >= 'A' && keysym <= 'Z')
        return int(keysym);
    if (keysym >= 'a' && keysym <= 'z')
        return int(keysym - 'a' + 'A');
    return 0;
}

int virtualKeyFromKeysym(unsigned long keysym)
{
    if (const int code = letterOrDigitKey(keysym))
        return code;
    if (keysym >= 0xffbe && keysym <= 0xffd5) // F1 to F24
        return int(keysym - 0xffbe + 112);
    for (const Entry &entry : Table) {
        if (entry.keysym == keysym)
            return entry.code;
    }
    return 0;
}
