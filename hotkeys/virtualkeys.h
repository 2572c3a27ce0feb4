#ifndef VIRTUALKEYS_H
#define VIRTUALKEYS_H

// X keysyms and the Windows virtual-key codes the stored key lists use.
// Plain C++: the hook library compiles the same table.

// The virtual-key code of a keysym, 0 when there is none. Shifted forms of a
// key (A and a, ! and 1 aside) and both keypad forms (KP_Home and KP_7) give
// the code of the key, so lock keys and Shift never change a key's code.
int virtualKeyFromKeysym(unsigned long keysym);

#endif
