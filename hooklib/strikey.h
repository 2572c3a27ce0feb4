#ifndef STRIKEY_H
#define STRIKEY_H

#ifndef STRIKEY_EXPORT
#define STRIKEY_EXPORT
#endif

// The window the module sends its messages to: an HWND on Windows, an X
// window id elsewhere.
#ifdef _WIN32
typedef void *StrikeyWindow;
#else
typedef unsigned long StrikeyWindow;
#endif

// The keyboard-hook module's exports. Codes are Windows virtual-key codes.
extern "C" {
STRIKEY_EXPORT void InstallHook(StrikeyWindow window);
STRIKEY_EXPORT void SetHotKeysMin(int count, const int *codes);
STRIKEY_EXPORT void SetHotKeysPL(int count, const int *codes);
STRIKEY_EXPORT void SetHotKeysPLU(int count, const int *codes);
STRIKEY_EXPORT void ReleaseHook(void);
}

#endif
