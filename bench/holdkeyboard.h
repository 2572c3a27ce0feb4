// Holds the keyboard the way a fullscreen game does, so a hotkey must reach
// the program past another client's grab.
#ifndef HOLDKEYBOARD_H
#define HOLDKEYBOARD_H

#include <X11/Xlib.h>

#include <unistd.h>

// Returns whether the grab was taken; the window stays for the run.
inline bool holdKeyboard(Display *display)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XMapRaised(display, window);
    XSync(display, False);
    // The window manager may still be mapping the window: try for two seconds.
    for (int i = 0; i < 100; ++i) {
        if (XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess)
            return true;
        usleep(20000);
    }
    return false;
}

#endif
