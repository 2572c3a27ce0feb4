/*
 * Turns X keysyms into the Windows virtual-key codes the key lists store. virtualKeyFromKeysym()
 * first tries the ranges it can compute, digits and letters and then the function keys, and looks
 * up the rest in Table. A result of 0 means no code at each step, which works because virtual-key
 * codes start at 1. Nothing is kept between calls.
 */
#include "hotkeys/virtualkeys.h"

#include "hotkeys/virtualkeycodes.h"

namespace {

// Several keysyms may share one code: 0xffe1 and 0xffe2, left and right Shift, both give
// vk::Shift, since the lists store the generic code.
struct Entry {
    unsigned long keysym;
    int code;
};

// Keysym values from X11/keysymdef.h; sorted by nothing, looked up linearly
// (a key press, not a hot loop).
const Entry Table[] = {
    {0xff08, vk::Back},
    {0xff09, vk::Tab},
    {0xfe20, vk::Tab},
    {0xff0d, vk::Return},
    {0xff8d, vk::Return},
    {0xffe1, vk::Shift},
    {0xffe2, vk::Shift},
    {0xffe3, vk::Control},
    {0xffe4, vk::Control},
    {0xffe9, vk::Menu},
    {0xffea, vk::Menu},
    {0xffe7, vk::Menu},
    {0xffe8, vk::Menu},
    {0xfe03, vk::Menu},
    {0xff13, vk::Pause},
    {0xffe5, vk::Capital},
    {0xff1b, vk::Escape},
    {0x0020, vk::Space},
    {0xff55, vk::Prior},
    {0xff56, vk::Next},
    {0xff57, vk::End},
    {0xff50, vk::Home},
    {0xff51, vk::Left},
    {0xff52, vk::Up},
    {0xff53, vk::Right},
    {0xff54, vk::Down},
    {0xff61, vk::Snapshot},
    {0xff63, vk::Insert},
    {0xffff, vk::Delete},
    {0xffeb, vk::LWin},
    {0xffec, vk::RWin},
    {0xff67, vk::Apps},
    // Keypad, with Num Lock on and off alike.
    {0xffb0, vk::Numpad0},
    {0xff9e, vk::Numpad0},
    {0xffb1, vk::Numpad1},
    {0xff9c, vk::Numpad1},
    {0xffb2, vk::Numpad2},
    {0xff99, vk::Numpad2},
    {0xffb3, vk::Numpad3},
    {0xff9b, vk::Numpad3},
    {0xffb4, vk::Numpad4},
    {0xff96, vk::Numpad4},
    {0xffb5, vk::Numpad5},
    {0xff9d, vk::Numpad5},
    {0xffb6, vk::Numpad6},
    {0xff98, vk::Numpad6},
    {0xffb7, vk::Numpad7},
    {0xff95, vk::Numpad7},
    {0xffb8, vk::Numpad8},
    {0xff97, vk::Numpad8},
    {0xffb9, vk::Numpad9},
    {0xff9a, vk::Numpad9},
    {0xffaa, vk::Multiply},
    {0xffab, vk::Add},
    {0xffac, vk::Separator},
    {0xffad, vk::Subtract},
    {0xffae, vk::Decimal},
    {0xff9f, vk::Decimal},
    {0xffaf, vk::Divide},
    {0xff7f, vk::NumLock},
    {0xff14, vk::Scroll},
    // Punctuation of a US layout, unshifted only: shifted symbols sit on other
    // keys in other layouts (AZERTY's & is its 1 key).
    {0x003b, vk::Oem1},
    {0x003d, vk::OemPlus},
    {0x002c, vk::OemComma},
    {0x002d, vk::OemMinus},
    {0x002e, vk::OemPeriod},
    {0x002f, vk::Oem2},
    {0x0060, vk::Oem3},
    {0x005b, vk::Oem4},
    {0x005c, vk::Oem5},
    {0x005d, vk::Oem6},
    {0x0027, vk::Oem7},
};

} // namespace

int letterOrDigitKey(unsigned long keysym)
{
    if (keysym >= '0' && keysym <= '9')
        return vk::Digit0 + int(keysym - '0');
    if (keysym >= 'A' && keysym <= 'Z')
        return vk::LetterA + int(keysym - 'A');
    // Lower case folds onto the upper-case code: 'q' lies 16 past 'a' and gives 65 + 16 = 81, the
    // same as 'Q'.
    if (keysym >= 'a' && keysym <= 'z')
        return vk::LetterA + int(keysym - 'a');
    return 0;
}

int virtualKeyFromKeysym(unsigned long keysym)
{
    if (const int code = letterOrDigitKey(keysym))
        return code;
    // The 24 keysyms follow each other as the codes do: 0xffc9 lies 11 past 0xffbe, so
    // function(12) gives 112 + 12 - 1 = 123, vk::F12.
    if (keysym >= 0xffbe && keysym <= 0xffd5) // F1 to F24
        return vk::function(int(keysym - 0xffbe) + 1);
    for (const Entry &entry : Table) {
        if (entry.keysym == keysym)
            return entry.code;
    }
    return 0;
}
