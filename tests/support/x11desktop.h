#ifndef X11DESKTOP_H
#define X11DESKTOP_H

#include <QList>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

struct _XDisplay;
using WindowId = unsigned long;

// The display named by $DISPLAY, as a user and a window manager see it.
class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    bool trayHostPresent();
    bool waitForTrayHost(int timeout = 10000);
    bool windowManagerPresent(); // an EWMH window manager's check window is there
    bool waitForWindowManager(int timeout = 10000);

    QList<WindowId> windowsOf(qint64 pid);
    WindowId windowOf(qint64 pid, const QString &title);
    WindowId waitForWindow(qint64 pid, const QString &title, int timeout = 10000);
    WindowId trayIconOf(qint64 pid);
    WindowId waitForTrayIcon(qint64 pid, int timeout = 10000);
    // A tray balloon of the program on screen: Qt draws it as a tooltip window.
    bool balloonShown(qint64 pid);
    // The settings window: its host dialog carries the application's name.
    WindowId settingsWindowOf(qint64 pid);
    QList<WindowId> allWindows();

    QString title(WindowId window);
    // A text property of the window, whatever its type ("WM_CLASS": instance,
    // NUL, class), "" when it has none.
    QString textProperty(WindowId window, const char *name);
    QString windowType(WindowId window);
    bool isViewable(WindowId window);
    bool isManaged(WindowId window); // listed by the window manager (task bar)
    bool isInsideTray(WindowId window);
    QRect geometry(WindowId window); // root coordinates
    WindowId activeWindow(); // as the window manager says (_NET_ACTIVE_WINDOW), 0 for none
    bool isHidden(WindowId window); // minimised or otherwise off screen (_NET_WM_STATE_HIDDEN)
    // The X server holds the key named by this keysym down: under XWayland,
    // a key pressed on the desktop has reached the X side.
    bool keyIsDown(const char *keysym);
    void requestClose(WindowId window);
    // Iconifies as the title bar's button does; asks again should a window
    // manager still busy with the new window let the first request pass.
    // True once the window is unmapped: under mutter, which keeps minimised
    // windows mapped, use xdo::minimize and isHidden instead.
    bool minimize(WindowId window);
    // Opens the tray icon's menu with a right click and waits until it is on
    // screen and takes keys.
    bool openTrayMenu(qint64 pid, WindowId icon);

private:
    QList<WindowId> tree(WindowId from);
    WindowId parentOf(WindowId window);
    unsigned long atom(const char *name);
    QVector<unsigned long> longs(WindowId window, const char *name, unsigned long type, long most);

    _XDisplay *m_display = nullptr;
};

// The moment a process's window is on screen: follows the top-level windows
// created from CreateNotify on, so one poll costs about one round trip instead
// of a walk over the whole tree. For start-up timing; a connection of its own.
class MapWatch {
public:
    MapWatch();
    ~MapWatch();
    MapWatch(const MapWatch &) = delete;
    MapWatch &operator=(const MapWatch &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // Right before starting the process: X reuses the ids of clients that are
    // gone, so nothing from an earlier run is kept.
    void reset();
    void watch(qint64 pid) { m_pid = pid; }
    // A viewable, managed (WM_STATE) top-level of the watched process, or 0.
    WindowId poll();

private:
    long pidOf(WindowId window);
    bool hasWmState(WindowId window);

    _XDisplay *m_display = nullptr;
    qint64 m_pid = 0;
    QMap<WindowId, long> m_pids; // known _NET_WM_PID values
    QList<WindowId> m_unknown; // new top-levels, owner not known yet
    QMap<WindowId, bool> m_mine; // the watched process's, and whether mapped
};

// Holds the keyboard the way a fullscreen game does (XGrabKeyboard, from a
// client of its own) until released or destroyed.
class KeyboardGrab {
public:
    ~KeyboardGrab() { release(); }
    // Starts the holder; true once it says it has the grab.
    bool take(int timeout = 10000);
    bool isHeld() const { return m_process.state() == QProcess::Running; }
    void release();

private:
    QProcess m_process;
};

// Pointer and keys through XTest, the way a user's hand reaches the program.
namespace xdo {
bool run(const QStringList &arguments);
bool click(const QRect &area, int button = 1);
bool doubleClick(const QRect &area);
bool key(const QString &keys);
bool minimize(WindowId window);
} // namespace xdo

// Skips a test without an X display; fails it when no tray host comes.
#define REQUIRE_X_AND_TRAY(x)                                                                                          \
    do {                                                                                                               \
        if (!(x).isOpen())                                                                                             \
            QSKIP("no X display");                                                                                     \
        QVERIFY2((x).waitForTrayHost(), "the tray host never took the tray selection");                                \
    } while (false)

#endif
