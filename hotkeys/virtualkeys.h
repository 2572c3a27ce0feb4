#ifndef VIRTUALKEYS_H
#define VIRTUALKEYS_H

// X keysyms and the Windows virtual-key codes the stored key lists use.
// Plain C++: the hook library compiles the same table.

// The virtual-key code of a keysym, 0 when there is none. Both cases of a
// letter and both keypad forms (KP_Home and KP_7) give the same code; of the
// punctuation only the unshifted US symbols have codes. Which code a key of
// the keyboard has is the layout's matter: see layoutVirtualKeys.
int virtualKeyFromKeysym(unsigned long keysym);

// The code of a digit or a letter keysym (either case), 0 for any other.
int letterOrDigitKey(unsigned long keysym);

#endif
