/*
 * Looks at and drives an X11 desktop for tests: it finds windows by process, title or type, reads
 * their state from window properties, and sends clicks and keys through xdotool. Lookups start
 * from a walk of the whole window tree, narrowed down by the _NET_WM_PID property, and the waiting
 * variants repeat a lookup until it succeeds or time runs out. A second watcher with a connection
 * of its own follows creation and map events to notice when a process's window becomes visible.
 * Windows may vanish between two calls, so X errors are ignored and failed queries give empty
 * results.
 */
#include "x11desktop.h"
#include "wait.h"

#include <QDir>
#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace {

// Takes the place of Xlib's default handler, which would end the test process on an error such as
// BadWindow. The call that failed still says so through its return value.
int ignoreErrors(Display *, XErrorEvent *)
{
    // Windows come and go while they are looked at.
    return 0;
}

} // namespace

// The error handler applies to the whole process, not just to this connection. Without a reachable
// server m_display stays null, and the other methods need it open.
XSession::XSession()
{
    XSetErrorHandler(ignoreErrors);
    m_display = XOpenDisplay(nullptr);
}

XSession::~XSession()
{
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long XSession::atom(const char *name)
{
    return XInternAtom(m_display, name, False);
}

// A tray host announces itself by owning this selection; the S0 at its end stands for screen 0.
bool XSession::trayHostPresent()
{
    return XGetSelectionOwner(m_display, atom("_NET_SYSTEM_TRAY_S0")) != None;
}

bool XSession::waitForTrayHost(int timeout)
{
    return waitUntil([this] { return trayHostPresent(); }, timeout);
}

// The root names a check window, and that window must name itself in the same property. A property
// left behind by a window manager that is gone points to a window that no longer answers, so the
// second read comes back empty and the result is false.
bool XSession::windowManagerPresent()
{
    XSync(m_display, False);
    const QVector<unsigned long> check = longs(DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    return !check.isEmpty() && longs(check.first(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1) == check;
}

bool XSession::waitForWindowManager(int timeout)
{
    return waitUntil([this] { return windowManagerPresent(); }, timeout);
}

// Lists descendants depth first, without the starting window: a root holding A (with child B) and
// C gives A, B, C. A window that vanished meanwhile simply adds nothing.
QList<WindowId> XSession::tree(WindowId from)
{
    QList<WindowId> out;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, from, &root, &parent, &children, &count))
        return out;
    for (unsigned int i = 0; i < count; ++i) {
        out << children[i];
        out << tree(children[i]);
    }
    if (children)
        XFree(children);
    return out;
}

QList<WindowId> XSession::allWindows()
{
    XSync(m_display, False);
    return tree(DefaultRootWindow(m_display));
}

// Gives 0 for a window that is gone and for the root, which has no parent. Xlib allocates the
// child list even though it is not wanted, so it must be freed.
WindowId XSession::parentOf(WindowId window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent;
}

// Reads at most the given number of 32-bit items. A missing property, another type or another
// format all give an empty vector, so callers need no separate error check.
QVector<unsigned long> XSession::longs(WindowId window, const char *name, unsigned long type, long most)
{
    // Format-32 properties come back as longs, whatever their type.
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    QVector<unsigned long> out;
    if (XGetWindowProperty(m_display, window, atom(name), 0, most, False, type, &actual, &format, &count, &after, &data)
            == Success
        && data) {
        if (format == 32)
            out = QVector<unsigned long>(reinterpret_cast<unsigned long *>(data),
                                         reinterpret_cast<unsigned long *>(data) + count);
        XFree(data);
    }
    return out;
}

// Comparing with a vector of one element also rules out windows without a pid, whose empty vector
// never matches.
QList<WindowId> XSession::windowsOf(qint64 pid)
{
    QList<WindowId> out;
    for (WindowId window : allWindows()) {
        if (longs(window, "_NET_WM_PID", XA_CARDINAL, 1) == QVector<unsigned long> {static_cast<unsigned long>(pid)})
            out << window;
    }
    return out;
}

// The length counts 4-byte units, so 1024 reads up to 4096 bytes and longer text is cut. Any
// property type is accepted as long as the data is in bytes.
QString XSession::textProperty(WindowId window, const char *name)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    QString out;
    if (XGetWindowProperty(m_display, window, atom(name), 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &after, &data)
            == Success
        && data) {
        if (format == 8)
            out = QString::fromUtf8(reinterpret_cast<char *>(data), int(count));
        XFree(data);
    }
    return out;
}

QString XSession::title(WindowId window)
{
    QString out = textProperty(window, "_NET_WM_NAME");
    if (!out.isEmpty())
        return out;
    // Plain Xlib clients (xev) set only the old property.
    char *name = nullptr;
    if (XFetchName(m_display, window, &name) && name) {
        out = QString::fromLocal8Bit(name);
        XFree(name);
    }
    return out;
}

// Only the first type listed is read. The result is the full atom name, such as
// _NET_WM_WINDOW_TYPE_TOOLTIP, which is why callers compare its end.
QString XSession::windowType(WindowId window)
{
    const QVector<unsigned long> types = longs(window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 1);
    if (types.isEmpty())
        return {};
    char *name = XGetAtomName(m_display, types.first());
    const QString out = QString::fromLatin1(name);
    XFree(name);
    return out;
}

WindowId XSession::windowOf(qint64 pid, const QString &wanted)
{
    for (WindowId window : windowsOf(pid)) {
        if (title(window) == wanted)
            return window;
    }
    return 0;
}

WindowId XSession::waitForWindow(qint64 pid, const QString &wanted, int timeout)
{
    WindowId found = 0;
    waitUntil([&] { return (found = windowOf(pid, wanted)) != 0 && isViewable(found); }, timeout);
    return found;
}

// Viewable means that the window and all its ancestors are mapped. A mapped window inside an
// unmapped frame does not count.
bool XSession::isViewable(WindowId window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

// The window manager lists the client windows it manages on the root, so menus and tray icons it
// leaves alone are not found there.
bool XSession::isManaged(WindowId window)
{
    XSync(m_display, False);
    return longs(DefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW, 4096).contains(window);
}

bool XSession::isInsideTray(WindowId window)
{
    const Window owner = XGetSelectionOwner(m_display, atom("_NET_SYSTEM_TRAY_S0"));
    if (owner == None)
        return false;
    // Embedded means reparented into a socket window of the tray host: one made by
    // the same X client as the selection owner (same resource-id base on Xvfb).
    constexpr unsigned long clientBits = ~0x1FFFFFUL;
    // The mask clears the low 21 bits, leaving the part that tells clients apart. Owner 0x600003
    // and parent 0x60000a both give 0x600000, while a parent 0x800005 gives 0x800000 and does not
    // match.
    const WindowId parent = parentOf(window);
    return parent && (parent & clientBits) == (owner & clientBits);
}

WindowId XSession::trayIconOf(qint64 pid)
{
    for (WindowId window : windowsOf(pid)) {
        if (isViewable(window) && isInsideTray(window))
            return window;
    }
    return 0;
}

WindowId XSession::waitForTrayIcon(qint64 pid, int timeout)
{
    WindowId found = 0;
    waitUntil([&] { return (found = trayIconOf(pid)) != 0; }, timeout);
    return found;
}

bool XSession::balloonShown(qint64 pid)
{
    const QList<WindowId> windows = windowsOf(pid);
    return std::any_of(windows.cbegin(), windows.cend(), [this](WindowId w) {
        return windowType(w).endsWith(QLatin1String("TOOLTIP")) && isViewable(w);
    });
}

// The size must match exactly as well as the title, so a change to the window's fixed size has to
// be repeated here.
WindowId XSession::settingsWindowOf(qint64 pid)
{
    for (WindowId window : windowsOf(pid)) {
        if (title(window) == QLatin1String("Traylet") && geometry(window).size() == QSize(476, 384))
            return window;
    }
    return 0;
}

QRect XSession::geometry(WindowId window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child;
    // The attributes give a position relative to the parent, which for a managed window may be its
    // frame. Translating the window's origin gives root coordinates, which xdo::click() needs.
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

WindowId XSession::activeWindow()
{
    XSync(m_display, False);
    const QVector<unsigned long> active = longs(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    return active.isEmpty() ? 0 : active.first();
}

bool XSession::keyIsDown(const char *keysym)
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysym));
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    // The key map holds one bit per keycode in 32 bytes: keycode 37 is bit 5 of byte 4. Code 0
    // means the keyboard has no such key, and that counts as not down.
    return code != 0 && (keys[code / 8] & (1 << (code % 8)));
}

bool XSession::isHidden(WindowId window)
{
    XSync(m_display, False);
    return longs(window, "_NET_WM_STATE", XA_ATOM, 64).contains(atom("_NET_WM_STATE_HIDDEN"));
}

// Success is judged by the window no longer being viewable, not by xdotool's exit code. Each of
// the four attempts gets two seconds, so failure takes about eight.
bool XSession::minimize(WindowId window)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        xdo::minimize(window);
        if (waitUntil([&] { return !isViewable(window); }, 2000))
            return true;
    }
    return false;
}

bool XSession::openTrayMenu(qint64 pid, WindowId icon)
{
    auto menuShown = [&] {
        const QList<WindowId> windows = windowsOf(pid);
        return std::any_of(windows.cbegin(), windows.cend(), [this](WindowId w) {
            // Qt 5 types the menu POPUP_MENU; Qt 6.4 leaves it NORMAL, override-redirect all the same.
            const QString type = windowType(w);
            XWindowAttributes attributes;
            const bool unmanaged = XGetWindowAttributes(m_display, w, &attributes) && attributes.override_redirect;
            return (type.endsWith(QLatin1String("POPUP_MENU")) || (type.endsWith(QLatin1String("NORMAL")) && unmanaged))
                && isViewable(w);
        });
    };
    // Button 3 is the right button. The icon's place is read anew for each attempt, as the panel
    // may have moved it meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        xdo::click(geometry(icon), 3);
        if (waitUntil(menuShown, 3000)) {
            // The menu takes keys once it holds the keyboard grab.
            QThread::msleep(300);
            return true;
        }
    }
    return false;
}

void XSession::requestClose(WindowId window)
{
    // What a title bar's close box does: ask the window manager.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    // A source of 2 marks the request as a direct user action, as pagers send it, rather than one
    // from an ordinary application.
    event.xclient.data.l[1] = 2;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // XSendEvent only queues the message; without the flush it could sit in the buffer. The window
    // is still there on return, so a caller has to wait for it to go.
    XFlush(m_display);
}

MapWatch::MapWatch()
{
    XSetErrorHandler(ignoreErrors);
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    // Hear of every new top-level, even one the window manager reparents at once.
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    // Makes sure the server has taken the selection before the constructor returns, so windows
    // created from then on are reported.
    XSync(m_display, False);
}

MapWatch::~MapWatch()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// Starts over with no process to watch for. The sync first brings in every event already on its
// way, so the loop can throw them away and earlier windows do not show up in the next poll().
void MapWatch::reset()
{
    m_pid = 0;
    m_pids.clear();
    m_unknown.clear();
    m_mine.clear();
    XSync(m_display, False);
    XEvent event;
    while (XPending(m_display))
        XNextEvent(m_display, &event);
}

// Answers from the cache when it can, to save a round trip to the server. The result is -1 while
// the window has no readable pid.
long MapWatch::pidOf(WindowId window)
{
    const auto known = m_pids.constFind(window);
    if (known != m_pids.constEnd())
        return known.value();
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    long out = -1;
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data)
            == Success
        && data && count == 1 && format == 32)
        out = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    // Only a known pid is kept: the property may not be set yet.
    if (out >= 0)
        m_pids.insert(window, out);
    return out;
}

// The window manager sets WM_STATE on the windows it manages. The value does not matter here: a
// type other than None already shows that the property exists.
bool MapWatch::hasWmState(WindowId window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    const bool set = XGetWindowProperty(m_display, window, XInternAtom(m_display, "WM_STATE", False), 0, 1, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data)
            == Success
        && type != None;
    if (data)
        XFree(data);
    return set;
}

// Does not block: it takes in the waiting events, sorts new windows by pid, then looks for one
// that is ready. Windows move from m_unknown to m_mine, where the value tells whether a map was
// seen. It returns 0 when none is ready yet, so callers keep polling.
WindowId MapWatch::poll()
{
    XSync(m_display, False);
    const Window root = DefaultRootWindow(m_display);
    XEvent event;
    while (XPending(m_display)) {
        XNextEvent(m_display, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            // Override-redirect windows, such as menus and tooltips, bypass the window manager and
            // are not followed.
            if (!event.xcreatewindow.override_redirect)
                m_unknown << event.xcreatewindow.window;
        } else if (event.type == MapNotify && event.xmap.event == event.xmap.window) {
            // The same map can be reported through the root as well. Only the report selected on
            // the window itself has both fields equal.
            const auto it = m_mine.find(event.xmap.window);
            if (it != m_mine.end())
                it.value() = true;
        } else if (event.type == DestroyNotify) {
            m_unknown.removeAll(event.xdestroywindow.window);
            m_mine.remove(event.xdestroywindow.window);
        }
    }
    // _NET_WM_PID may come a moment after creation: asked again next poll.
    // Windows without it (frames) stay, at one round trip each.
    for (auto it = m_unknown.begin(); it != m_unknown.end();) {
        const long pid = pidOf(*it);
        if (pid == m_pid) {
            // Select first, then look: a map in between is not missed.
            XSelectInput(m_display, *it, StructureNotifyMask);
            XWindowAttributes attributes;
            m_mine.insert(*it, XGetWindowAttributes(m_display, *it, &attributes) && attributes.map_state != IsUnmapped);
        }
        // A known pid settles the matter, whether the window went to m_mine or belongs to another
        // process. With -1 it stays for the next poll.
        it = pid >= 0 ? m_unknown.erase(it) : it + 1;
    }
    // Being mapped once is not enough, so the present state is checked on each poll. A window
    // whose frame is not mapped yet is passed over now and found by a later call.
    for (auto it = m_mine.cbegin(); it != m_mine.cend(); ++it) {
        if (!it.value())
            continue;
        XWindowAttributes attributes;
        // Viewable once the window manager maps its frame too; WM_STATE leaves
        // out a tray icon, which the panel embeds and maps.
        if (XGetWindowAttributes(m_display, it.key(), &attributes) && attributes.map_state == IsViewable
            && !attributes.override_redirect && hasWmState(it.key()))
            return it.key();
    }
    return 0;
}

// The helper reports on its output once it has the keyboard. Silence until the time-out or any
// other text counts as failure.
bool KeyboardGrab::take(int timeout)
{
    m_process.start(QStringLiteral(GRAB_KEYBOARD), QStringList());
    return m_process.waitForReadyRead(timeout) && m_process.readAll() == "grabbed\n";
}

// The X server drops a client's grab when its connection closes, so ending the helper is enough.
// Calling this without a running helper does nothing.
void KeyboardGrab::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(3000);
}

namespace xdo {

// Blocks until xdotool ends. If it cannot be started or crashes, execute() gives a negative
// number, so that is false as well.
bool run(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool click(const QRect &area, int button)
{
    const QPoint centre = area.center();
    return run(
        {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", QString::number(button)});
}

bool doubleClick(const QRect &area)
{
    // Both clicks come from one xdotool call, 80 ms apart, which keeps them close enough to be
    // taken as a double click.
    const QPoint centre = area.center();
    return run({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "--repeat", "2",
                "--delay", "80", "1"});
}

bool key(const QString &keys)
{
    return run({"key", "--delay", "50", keys});
}

bool minimize(WindowId window)
{
    return run({"windowminimize", QString::number(window)});
}

} // namespace xdo
