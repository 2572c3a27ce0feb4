// Holds the keyboard the way a fullscreen game does (XGrabKeyboard) until
// it is ended; prints "grabbed" once it holds it.
#include <X11/Xlib.h>

#include <cstdio>
#include <unistd.h>

int main()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
    XMapRaised(display, window);
    XSync(display, False);
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
            std::printf("grabbed\n");
            std::fflush(stdout);
            for (;;) {
                XEvent event;
                XNextEvent(display, &event); // keys land here while the grab lasts
            }
        }
        usleep(20000);
    }
    return 2;
}
