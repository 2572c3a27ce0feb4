#ifndef STRIKEY_H
#define STRIKEY_H

#ifndef STRIKEY_EXPORT
#define STRIKEY_EXPORT
#endif

// The keyboard-hook module's exports. Codes are Windows virtual-key codes.
extern "C" {
STRIKEY_EXPORT void InstallHook(unsigned long window);
STRIKEY_EXPORT void SetHotKeysMin(int count, const int *codes);
STRIKEY_EXPORT void SetHotKeysPL(int count, const int *codes);
STRIKEY_EXPORT void SetHotKeysPLU(int count, const int *codes);
STRIKEY_EXPORT void ReleaseHook(void);
}

#endif
