// Watches the whole keyboard of the X display without grabbing it, through
// XInput 2.2 raw key events on the root window: a game's keyboard grab does
// not blind it, and the keys still reach the game. When all keys of a list are
// down it sends the window given to InstallHook a STRIKEY_HOTKEY client message.
#include "strikey.h"

#include "hotkeys/layoutkeys.h"
#include "keystate.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

struct Hook {
    Display *display = nullptr;
    Window window = 0;
    Atom messageType = None;
    int xiOpcode = 0;
    int wakePipe[2] = {-1, -1};
    std::thread thread;
    // Set once the X connection has died; the thread then ends and nothing touches the display.
    std::atomic<bool> lost {false};

    std::mutex keysLock;
    KeyState keys;

    // The layout's code of each key code, read anew when the layout changes.
    int codes[KeycodeCount] = {};
    int xkbEvent = -1;
};

Hook *hook = nullptr;
std::mutex hookLock;
XErrorHandler previousHandler = nullptr;

int ignoreOurErrors(Display *display, XErrorEvent *error)
{
    // A window that has gone away must not end the program: errors on our own
    // connection are dropped, others go where they went before.
    if (hook && display == hook->display)
        return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

// Xlib's default ends the whole process from our thread while Qt ends it from
// the main thread; returning here leaves the connection dead and the program up.
void connectionLost(Display *, void *data)
{
    static_cast<Hook *>(data)->lost = true;
}

void setList(hotkey::Action action, int count, const int *codes)
{
    std::lock_guard<std::mutex> guard(hookLock);
    if (!hook)
        return;
    std::lock_guard<std::mutex> keys(hook->keysLock);
    hook->keys.setList(action, count, codes);
}

void send(Hook *h, int number)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = h->window;
    event.xclient.message_type = h->messageType;
    event.xclient.format = 32;
    event.xclient.data.l[0] = number;
    XSendEvent(h->display, h->window, False, NoEventMask, &event);
    XFlush(h->display);
}

// After setxkbmap the editor and the hook must both read the new layout.
void watchLayout(Hook *h)
{
    int opcode, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(h->display, &opcode, &h->xkbEvent, &error, &major, &minor))
        XkbSelectEvents(h->display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    else
        h->xkbEvent = -1;
    layoutVirtualKeys(h->display, h->codes);
}

bool layoutChanged(const Hook *h, const XEvent &event)
{
    if (event.type == MappingNotify)
        return true;
    if (h->xkbEvent < 0 || event.type != h->xkbEvent)
        return false;
    const int kind = reinterpret_cast<const XkbAnyEvent &>(event).xkb_type;
    return kind == XkbNewKeyboardNotify || kind == XkbMapNotify;
}

void keyChanged(Hook *h, int keycode, bool pressed)
{
    // The key itself by the layout's rule, whatever Shift or the lock keys make it type.
    const int code = keycode > 0 && keycode < KeycodeCount ? h->codes[keycode] : 0;
    unsigned fired = 0;
    {
        std::lock_guard<std::mutex> guard(h->keysLock);
        fired = h->keys.change(code, pressed);
    }
    for (int action = 0; action < hotkey::ActionCount; ++action) {
        if (fired & (1u << action))
            send(h, hotkey::messageOf(hotkey::Action(action)));
    }
}

void run(Hook *h)
{
    pollfd fds[2] = {{ConnectionNumber(h->display), POLLIN, 0}, {h->wakePipe[0], POLLIN, 0}};
    for (;;) {
        while (!h->lost && XPending(h->display)) {
            XEvent event;
            XNextEvent(h->display, &event);
            if (layoutChanged(h, event)) {
                layoutVirtualKeys(h->display, h->codes);
                continue;
            }
            XGenericEventCookie *cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != h->xiOpcode || !XGetEventData(h->display, cookie))
                continue;
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                const auto *raw = static_cast<XIRawEvent *>(cookie->data);
                keyChanged(h, raw->detail, cookie->evtype == XI_RawKeyPress);
            }
            XFreeEventData(h->display, cookie);
        }
        if (h->lost)
            return;
        // Asleep until the X server or ReleaseHook has something to say.
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        // The server went away: end quietly, the program's own connection says the rest.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            h->lost = true;
            return;
        }
    }
}

} // namespace

extern "C" {

void InstallHook(StrikeyWindow window)
{
    std::lock_guard<std::mutex> guard(hookLock);
    if (hook || window == 0)
        return;
    // $DISPLAY: the program sets it to the display its own windows are on.
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    int event, error, opcode;
    int major = 2, minor = 2;
    // Version 2.2: earlier versions get no raw events while another client grabs the keyboard.
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        XCloseDisplay(display);
        return;
    }
    auto *h = new Hook;
    h->display = display;
    h->window = Window(window);
    h->xiOpcode = opcode;
    h->messageType = XInternAtom(display, hotkey::MessageAtom, False);
    if (pipe2(h->wakePipe, O_CLOEXEC) != 0) {
        XCloseDisplay(display);
        delete h;
        return;
    }
    previousHandler = XSetErrorHandler(ignoreOurErrors);
    XSetIOErrorExitHandler(display, connectionLost, h);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask = {XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    watchLayout(h);
    XFlush(display);

    hook = h;
    h->thread = std::thread(run, h);
}

void SetHotKeysMin(int count, const int *codes)
{
    setList(hotkey::Minimize, count, codes);
}

void SetHotKeysPL(int count, const int *codes)
{
    setList(hotkey::Lock, count, codes);
}

void SetHotKeysPLU(int count, const int *codes)
{
    setList(hotkey::Unlock, count, codes);
}

void ReleaseHook(void)
{
    Hook *h = nullptr;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        h = hook;
        hook = nullptr;
    }
    if (!h)
        return;
    // Woken by hanging up its pipe, which cannot fail as a write can: its
    // display and state are freed only once it has ended.
    close(h->wakePipe[1]);
    if (h->thread.joinable())
        h->thread.join();
    XCloseDisplay(h->display);
    close(h->wakePipe[0]);
    delete h;
}

} // extern "C"
