// A stand-in for the hook module with the same exports: it records what the
// program hands it, and sends the hotkey messages when a test asks.
#include "hotkeys/hotkeyprotocol.h"

#include <X11/Xlib.h>

#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string calls;
unsigned long installed = 0;

void record(const char *name, int count, const int *codes)
{
    calls += name;
    calls += ' ' + std::to_string(count);
    for (int i = 0; i < count; ++i)
        calls += ' ' + std::to_string(codes[i]);
    calls += '\n';
}
} // namespace

#ifndef WITHOUT_INSTALL
EXPORT void InstallHook(unsigned long window)
{
    installed = window;
    calls += "InstallHook\n";
}
#endif

EXPORT void SetHotKeysMin(int count, const int *codes)
{
    record("SetHotKeysMin", count, codes);
}

EXPORT void SetHotKeysPL(int count, const int *codes)
{
    record("SetHotKeysPL", count, codes);
}

EXPORT void SetHotKeysPLU(int count, const int *codes)
{
    record("SetHotKeysPLU", count, codes);
}

#ifndef WITHOUT_RELEASE
EXPORT void ReleaseHook(void)
{
    calls += "ReleaseHook\n";
}
#endif

EXPORT const char *FakeStrikeyCalls(void)
{
    return calls.c_str();
}

EXPORT void FakeStrikeyClear(void)
{
    calls.clear();
}

// Sends message `number` to the installed window as the real module does.
EXPORT int FakeStrikeySend(int number)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display || !installed)
        return 0;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = installed;
    event.xclient.message_type = XInternAtom(display, hotkey::MessageAtom, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = number;
    XSendEvent(display, installed, False, NoEventMask, &event);
    XCloseDisplay(display);
    return 1;
}
