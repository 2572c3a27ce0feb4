#ifndef DESKTOP_H
#define DESKTOP_H

#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QVector>

#include <memory>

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
    QString windowType(WindowId window);
    bool isViewable(WindowId window);
    bool isManaged(WindowId window); // listed by the window manager (task bar)
    bool isInsideTray(WindowId window);
    QRect geometry(WindowId window); // root coordinates
    void requestClose(WindowId window);
    // Iconifies as the title bar's button does; asks again should a window
    // manager still busy with the new window let the first request pass.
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

// A field of /proc/PID/status in its own unit (kB for memory), -1 if absent.
long procStatus(qint64 pid, const char *field);
// The most memory the process has held so far (VmHWM), in KiB.
inline long peakRssKib(qint64 pid)
{
    return procStatus(pid, "VmHWM");
}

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

// A user of their own: HOME and the XDG folders in a temporary folder.
class Sandbox {
public:
    Sandbox();
    QString home() const { return m_dir.path(); }
    QString configHome() const { return m_dir.filePath(QStringLiteral("config")); }
    QString dataHome() const { return m_dir.filePath(QStringLiteral("data")); }
    QString runtimeDir() const { return m_dir.filePath(QStringLiteral("runtime")); }
    QString stateHome() const { return m_dir.filePath(QStringLiteral("state")); }
    QProcessEnvironment environment() const;
    QString settingsFile() const;
    // Presets the program's store, as an earlier run would have left it.
    void writeSettings(const QVariantMap &values) const;
    // The password in the store, opened with the sandbox's key ("" when it will not open).
    QString storedPassword() const;
    // The password sealed with the sandbox's key (made if need be), and that key's file.
    QByteArray sealPassword(const QString &password) const;
    QString keyFile() const;
    // Where the program sends its requests; by default a closed port on 127.0.0.1.
    void setServiceUrl(const QString &url) { m_serviceUrl = url; }
    // A stand-in "wine", first on PATH: records its folder and arguments, then runs them.
    void addStandInWine();
    // What the stand-in was given, oldest first: its working folder, then each argument.
    QList<QStringList> wineRuns() const;
    // PATH for the program: the stand-in's folder (when added) before path.
    void setPath(const QString &path) { m_path = path; }
    // Variables the program is started with, on top of the rest.
    void setVariable(const QString &name, const QString &value) { m_variables.insert(name, value); }

private:
    QTemporaryDir m_dir;
    QString m_serviceUrl = QStringLiteral("http://127.0.0.1:9/et.php");
    QString m_path = qEnvironmentVariable("PATH");
    bool m_standInWine = false;
    QMap<QString, QString> m_variables;
};

// The built program, started as a user would start it.
class Traylet {
public:
    explicit Traylet(const Sandbox &sandbox, const QString &program = QStringLiteral(TRAYLET_PROGRAM));
    ~Traylet();

    void start(const QStringList &arguments = {});
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForExit(int timeout = 10000);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    void kill();
    QByteArray output();
    QProcess &process() { return m_process; }

    // A whole further start: waits for it to end and returns its exit code (-1 on a crash or time-out).
    static int runOnce(const QProcessEnvironment &environment, const QStringList &arguments = {},
                       const QString &program = QStringLiteral(TRAYLET_PROGRAM), int timeout = 15000);

private:
    QString m_program;
    QProcess m_process;
};

// The project's reference service on 127.0.0.1, with accounts of its own.
class ReferenceService {
public:
    struct Account {
        QString userId, playerId, password, name, rating;
        bool locked = false;
    };

    // fault: "none", "http500", "slow" (answers after 30 s), "huge" (64 MiB),
    // "garbage" (markup and zero bytes), "redirect" (302 elsewhere), "portal" (a
    // network's login page) or "mute" (takes connections, never answers).
    explicit ReferenceService(const QList<Account> &accounts, const QString &fault = QStringLiteral("none"));
    ~ReferenceService();
    bool isRunning() const { return m_port != 0; }
    QString url() const;
    // The logged requests, oldest first: one JSON object each (no passwords).
    QList<QVariantMap> requests() const;
    QStringList actions() const;
    bool accountLocked(const QString &userId) const;

    // Settings that make the program use this service with an account.
    static QVariantMap settingsFor(const Account &account);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// What most desktop tests hold: a look at the display, the usual account, its
// reference service, and per test a sandbox and the program to start there.
// Members are public and named as the tests use them.
struct DesktopFixture {
    XSession x;
    const ReferenceService::Account account {"player1", "p-17", "secret", "Fritz", "31.5"};
    std::unique_ptr<ReferenceService> service;
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<Traylet> program;

    // A reference service for the account; true once it listens.
    bool startService();
    QVariantMap accountSettings() const { return ReferenceService::settingsFor(account); }
    // A fresh sandbox whose requests go to the service, with these settings stored.
    void newSandbox(const QVariantMap &settings = {});
    // The program in the sandbox, not started yet.
    void newProgram(const QString &path = QStringLiteral(TRAYLET_PROGRAM));
    // The program first: it must not outlive its folders.
    void resetProgram();
};

// Skips a test without an X display; fails it when no tray host comes.
#define REQUIRE_X_AND_TRAY(x)                                                                                          \
    do {                                                                                                               \
        if (!(x).isOpen())                                                                                             \
            QSKIP("no X display");                                                                                     \
        QVERIFY2((x).waitForTrayHost(), "the tray host never took the tray selection");                                \
    } while (false)

// ---- StatusNotifier desktop (session D-Bus) ----

// The session bus as a StatusNotifier host sees it: the watcher's items, their
// activation and their exported (dbusmenu) menus.
class StatusNotifierHost {
public:
    struct Item {
        QString service; // the name the item registered under
        QString path;
        QString owner; // the unique connection name that holds it
        bool isValid() const { return !service.isEmpty(); }
    };
    struct MenuEntry {
        int id = 0;
        QString label; // without mnemonic marks
        bool enabled = true;
        bool visible = true;
    };

    bool hostRegistered();
    // The watcher's list, as it holds it ("service/path" or "service").
    QStringList registeredItems();
    QList<Item> items(); // without owners
    bool isRegistered(const Item &item);
    Item itemOf(qint64 pid);
    Item waitForItem(qint64 pid, int timeout = 10000);
    bool activate(const Item &item, int x = 0, int y = 0);
    QString menuPath(const Item &item);
    QList<MenuEntry> menu(const Item &item);
    MenuEntry menuEntry(const Item &item, const QString &label);
    // Clicks an entry as a host's menu would: only a visible, enabled one.
    bool clickMenuEntry(const Item &item, const QString &label);
    QString lastError() const { return m_error; }

private:
    qint64 pidOf(const QString &service);
    QString m_error;
};

// A Notify call seen on the session bus (the desktop's dbus-monitor log).
struct Notification {
    QString sender; // unique connection name of the caller
    QString appName, summary, body;
    // How it was answered: "" not yet, "return" by a notification service,
    // else the error's name (as the bus says when nobody takes the name).
    QString answer;
    QString answeredBy; // unique name of the answering connection
};
// Every Notify call since the desktop started, oldest first.
QList<Notification> notifyCalls();

// Pointer and keys through XTest, the way a user's hand reaches the program.
namespace xdo {
bool run(const QStringList &arguments);
bool click(const QRect &area, int button = 1);
bool doubleClick(const QRect &area);
bool key(const QString &keys);
bool minimize(WindowId window);
} // namespace xdo

// The Wayland desktop: keys through the compositor (wtype's virtual keyboard)
// and sway's own view of its windows. Never XTest there: it injects inside
// XWayland, past the compositor, and so reaches X clients that lack the focus.
namespace wl {
// Holds each key of a combination such as "ctrl+F8" down in turn, then lets go in reverse.
bool key(const QString &keys);
// A window as sway lists it; shell is "xwayland" for X clients, "xdg_shell" for Wayland ones.
struct View {
    qint64 id = 0; // sway's container id, 0 for none
    QString shell;
    QString name;
    qint64 pid = 0;
    WindowId window = 0; // the X window for XWayland views
    bool focused = false;
};
QList<View> views();
View viewOf(qint64 pid, const QString &name);
View waitForView(qint64 pid, const QString &name, int timeout = 10000);
View focused();
bool focus(const View &view);
} // namespace wl

#endif
