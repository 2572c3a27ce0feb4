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
