#ifndef LAYOUTKEYS_H
#define LAYOUTKEYS_H

// The virtual-key code of each key of the X keyboard, by the layout in use.
// Plain C++ and Xlib: the hook library compiles the same rule.

typedef struct _XDisplay Display;

constexpr int KeycodeCount = 256;

// Reads the server's keymap anew (so a layout changed meanwhile counts) and
// fills codes[key code], 0 for a key without a code. First group, any level:
// - a key that types no character (F keys, modifiers, keypad, cursor keys)
//   takes the code of its unshifted keysym;
// - a key that carries a digit on any level is that digit;
// - a letter key (a to z, unshifted or shifted) is its letter;
// - any other character key takes the code of the key in the same place on a
//   US keyboard; where a US letter sits (AZERTY's comma key), it takes the
//   place that letter's key has on the US keyboard.
// No two keys share a code: a later claimant gets 0. False when the display
// gives no keymap; codes then hold 0.
bool layoutVirtualKeys(Display *display, int codes[KeycodeCount]);

#endif
