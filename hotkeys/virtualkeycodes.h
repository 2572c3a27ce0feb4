#ifndef VIRTUALKEYCODES_H
#define VIRTUALKEYCODES_H

// Windows virtual-key codes: the stored key lists and the hook module use
// them. Digits and letters are their own ASCII upper-case characters.
// Plain C++: the hook module includes it too.

namespace vk {

// Codes run from 1 to 255.
constexpr int CodeCount = 256;

constexpr int Back = 8;
constexpr int Tab = 9;
constexpr int Return = 13;
constexpr int Shift = 16;
constexpr int Control = 17;
constexpr int Menu = 18; // Alt
constexpr int Pause = 19;
constexpr int Capital = 20; // Caps Lock
constexpr int Escape = 27;
constexpr int Space = 32;
constexpr int Prior = 33; // Page Up
constexpr int Next = 34; // Page Down
constexpr int End = 35;
constexpr int Home = 36;
constexpr int Left = 37;
constexpr int Up = 38;
constexpr int Right = 39;
constexpr int Down = 40;
constexpr int Snapshot = 44; // Print
constexpr int Insert = 45;
constexpr int Delete = 46;
constexpr int Digit0 = '0';
constexpr int Digit9 = '9';
constexpr int LetterA = 'A';
constexpr int LetterZ = 'Z';
constexpr int LWin = 91;
constexpr int RWin = 92;
constexpr int Apps = 93;
constexpr int Numpad0 = 96;
constexpr int Numpad1 = 97;
constexpr int Numpad2 = 98;
constexpr int Numpad3 = 99;
constexpr int Numpad4 = 100;
constexpr int Numpad5 = 101;
constexpr int Numpad6 = 102;
constexpr int Numpad7 = 103;
constexpr int Numpad8 = 104;
constexpr int Numpad9 = 105;
constexpr int Multiply = 106;
constexpr int Add = 107;
constexpr int Separator = 108;
constexpr int Subtract = 109;
constexpr int Decimal = 110;
constexpr int Divide = 111;
constexpr int F1 = 112;
constexpr int F6 = 117;
constexpr int F12 = 123;
constexpr int NumLock = 144;
constexpr int Scroll = 145;
// Punctuation, by the key's place on a US keyboard.
constexpr int Oem1 = 186; // ;
constexpr int OemPlus = 187; // =
constexpr int OemComma = 188;
constexpr int OemMinus = 189;
constexpr int OemPeriod = 190;
constexpr int Oem2 = 191; // /
constexpr int Oem3 = 192; // `
constexpr int Oem4 = 219; // [
constexpr int Oem5 = 220; // backslash
constexpr int Oem6 = 221; // ]
constexpr int Oem7 = 222; // '
constexpr int Oem102 = 226; // the key between left Shift and Z

// The sided keys a Windows hook and key event report; the lists store the
// generic code of each.
constexpr int LShift = 160;
constexpr int RShift = 161;
constexpr int LControl = 162;
constexpr int RControl = 163;
constexpr int LMenu = 164;
constexpr int RMenu = 165;

constexpr int withoutSide(int code)
{
    switch (code) {
    case LShift:
    case RShift:
        return Shift;
    case LControl:
    case RControl:
        return Control;
    case LMenu:
    case RMenu:
        return Menu;
    default:
        return code;
    }
}

// F1 to F24 follow each other.
constexpr int function(int number)
{
    return F1 + number - 1;
}

} // namespace vk

#endif
