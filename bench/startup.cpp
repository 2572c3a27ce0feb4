// Start-up harness for the tray program.
//
//   bench-startup wait wm|tray [--timeout MS (10000)]
//   bench-startup startup --candidate CMD --floor CMD [common options]
//   bench-startup forward --program CMD --floor CMD [--forwarder CMD]
//                         [--args STRING] [common options]
//
// Common options: --runs N (15), --warmup N (2), --settle MS (300),
//                 --gap MS (150), --timeout MS (20000), --verbose
//
// Prints a readable summary and "RESULT key=value" lines for bench/run.
// Exit status is non-zero only when a measurement could not be made.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

volatile sig_atomic_t g_interrupted = 0;
// Children alive right now, so an interrupt can stop them.
pid_t g_live[8];

void onInterrupt(int sig)
{
    g_interrupted = sig;
    for (pid_t p : g_live)
        if (p > 0)
            kill(p, SIGTERM);
}

void trackChild(pid_t pid, bool add)
{
    for (pid_t &p : g_live) {
        if (add && p == 0) {
            p = pid;
            return;
        }
        if (!add && p == pid) {
            p = 0;
            return;
        }
    }
}

void checkInterrupted()
{
    if (g_interrupted)
        throw Failure("interrupted");
}

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void sleepMs(double ms)
{
    if (ms <= 0)
        return;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>((ms - ts.tv_sec * 1000.0) * 1e6);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
        checkInterrupted();
}

struct Options {
    QString mode;
    QString waitWhat;
    QStringList candidate, floor, program, forwarder;
    QStringList forwardArgs;
    int runs = 15;
    int warmup = 2;
    int settleMs = 300;
    int gapMs = 150;
    int timeoutMs = -1; // per mode default
    bool verbose = false;
};

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr,
                 "bench-startup: %s\n"
                 "usage: bench-startup wait wm|tray [--timeout MS]\n"
                 "       bench-startup startup --candidate CMD --floor CMD [options]\n"
                 "       bench-startup forward --program CMD --floor CMD [--forwarder CMD]"
                 " [--args STRING] [options]\n"
                 "options: --runs N --warmup N --settle MS --gap MS --timeout MS --verbose\n",
                 why);
    std::exit(2);
}

Options parseOptions(int argc, char **argv)
{
    Options o;
    if (argc < 2)
        usage("no mode given");
    o.mode = QString::fromLocal8Bit(argv[1]);
    int i = 2;
    if (o.mode == QLatin1String("wait")) {
        if (argc < 3)
            usage("wait needs wm or tray");
        o.waitWhat = QString::fromLocal8Bit(argv[2]);
        i = 3;
    }
    auto value = [&](const char *name) -> QString {
        if (i + 1 >= argc)
            usage((std::string(name) + " needs a value").c_str());
        return QString::fromLocal8Bit(argv[++i]);
    };
    auto number = [&](const char *name) {
        bool ok = false;
        const int n = value(name).toInt(&ok);
        if (!ok || n < 0)
            usage((std::string(name) + " needs a number").c_str());
        return n;
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--candidate")
            o.candidate = QProcess::splitCommand(value("--candidate"));
        else if (a == "--floor")
            o.floor = QProcess::splitCommand(value("--floor"));
        else if (a == "--program")
            o.program = QProcess::splitCommand(value("--program"));
        else if (a == "--forwarder")
            o.forwarder = QProcess::splitCommand(value("--forwarder"));
        else if (a == "--args")
            o.forwardArgs = QProcess::splitCommand(value("--args"));
        else if (a == "--runs")
            o.runs = number("--runs");
        else if (a == "--warmup")
            o.warmup = number("--warmup");
        else if (a == "--settle")
            o.settleMs = number("--settle");
        else if (a == "--gap")
            o.gapMs = number("--gap");
        else if (a == "--timeout")
            o.timeoutMs = number("--timeout");
        else if (a == "--verbose")
            o.verbose = true;
        else
            usage(("unknown argument " + a).c_str());
    }
    if (o.runs < 1)
        usage("--runs must be at least 1");
    if (o.timeoutMs < 0)
        o.timeoutMs = o.mode == QLatin1String("wait") ? 10000 : 20000;
    return o;
}

// ---------------------------------------------------------------- profiles

// Fresh HOME and XDG folders, so every run is a first start and any
// single-instance socket or lock lives somewhere nobody else uses.
class Profile {
public:
    Profile()
    {
        QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/sorvant-bench-XXXXXX";
        if (!mkdtemp(tmpl.data()))
            throw Failure("mkdtemp failed: " + std::string(std::strerror(errno)));
        m_base = QString::fromLocal8Bit(tmpl);
        const QString home = m_base + QStringLiteral("/home");
        const QString runtime = m_base + QStringLiteral("/runtime");
        const QStringList dirs = {home + QStringLiteral("/.config"), home + QStringLiteral("/.local/share"),
                                  home + QStringLiteral("/.local/state"), home + QStringLiteral("/.cache"), runtime};
        for (const QString &d : dirs) {
            if (!QDir().mkpath(d))
                throw Failure("cannot create " + d.toStdString());
        }
        ::chmod(QFile::encodeName(home).constData(), 0700);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        // A returning user's store, when the caller gives one.
        const QString preset = qEnvironmentVariable("BENCH_SETTINGS_FILE");
        if (!preset.isEmpty()) {
            QDir().mkpath(home + QStringLiteral("/.config/Sorvant"));
            QFile::copy(preset, home + QStringLiteral("/.config/Sorvant/Traylet.conf"));
        }

        static const char *const replaced[] = {
            "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR="};
        for (char **e = environ; *e; ++e) {
            bool skip = false;
            for (const char *r : replaced)
                skip = skip || std::strncmp(*e, r, std::strlen(r)) == 0;
            if (!skip)
                m_env.emplace_back(*e);
        }
        const std::string h = home.toStdString();
        m_env.push_back("HOME=" + h);
        m_env.push_back("XDG_CONFIG_HOME=" + h + "/.config");
        m_env.push_back("XDG_DATA_HOME=" + h + "/.local/share");
        m_env.push_back("XDG_STATE_HOME=" + h + "/.local/state");
        m_env.push_back("XDG_CACHE_HOME=" + h + "/.cache");
        m_env.push_back("XDG_RUNTIME_DIR=" + runtime.toStdString());
        for (std::string &s : m_env)
            m_envp.push_back(s.data());
        m_envp.push_back(nullptr);
    }
    ~Profile() { QDir(m_base).removeRecursively(); }
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;

    char *const *envp() const { return m_envp.data(); }
    QString logPath() const { return m_base + "/child.log"; }

private:
    QString m_base;
    std::vector<std::string> m_env;
    std::vector<char *> m_envp;
};

// ---------------------------------------------------------------- children

QString readTail(const QString &path, int maxBytes = 2000)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    if (f.size() > maxBytes)
        f.seek(f.size() - maxBytes);
    return QString::fromLocal8Bit(f.readAll()).trimmed();
}

// Wait for a child to end; SIGCHLD stays blocked so sigtimedwait wakes at once.
bool waitChild(pid_t pid, double timeoutMs, int *status)
{
    const double deadline = nowMs() + timeoutMs;
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // already reaped elsewhere
        const double left = deadline - nowMs();
        if (left <= 0)
            return false;
        timespec ts;
        ts.tv_sec = static_cast<time_t>(left / 1000);
        ts.tv_nsec = static_cast<long>((left - ts.tv_sec * 1000.0) * 1e6);
        sigtimedwait(&chld, nullptr, &ts);
    }
}

class Child {
public:
    Child(const QStringList &argv, const Profile &profile)
    {
        std::vector<QByteArray> args;
        for (const QString &a : argv)
            args.push_back(QFile::encodeName(a));
        std::vector<char *> cargs;
        for (QByteArray &a : args)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        const QByteArray log = QFile::encodeName(profile.logPath());
        posix_spawn_file_actions_addopen(&fa, 1, log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);

        // Undo our blocked SIGCHLD and handlers in the child.
        posix_spawnattr_t at;
        posix_spawnattr_init(&at);
        sigset_t none, all;
        sigemptyset(&none);
        sigemptyset(&all);
        sigaddset(&all, SIGINT);
        sigaddset(&all, SIGTERM);
        sigaddset(&all, SIGCHLD);
        sigaddset(&all, SIGPIPE);
        posix_spawnattr_setsigmask(&at, &none);
        posix_spawnattr_setsigdefault(&at, &all);
        posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        m_start = nowMs();
        const int err = posix_spawnp(&m_pid, cargs[0], &fa, &at, cargs.data(), profile.envp());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&at);
        if (err != 0)
            throw Failure("cannot start " + argv.join(' ').toStdString() + ": " + std::strerror(err));
        trackChild(m_pid, true);
    }
    ~Child() { stop(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }
    double startMs() const { return m_start; }
    bool running() const { return m_pid > 0 && !m_reaped; }

    // True once it has ended; status then holds the wait status.
    bool poll()
    {
        if (m_reaped)
            return true;
        if (waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            reaped();
        return m_reaped;
    }
    bool wait(double timeoutMs)
    {
        if (!m_reaped && waitChild(m_pid, timeoutMs, &m_status))
            reaped();
        return m_reaped;
    }
    int status() const { return m_status; }
    double endMs() const { return m_end; }

    // SIGTERM, then SIGKILL if it lingers.
    void stop()
    {
        if (m_pid <= 0 || m_reaped)
            return;
        kill(m_pid, SIGTERM);
        if (!wait(3000)) {
            std::fprintf(stderr, "bench-startup: pid %d ignored SIGTERM, killing\n", m_pid);
            kill(m_pid, SIGKILL);
            if (waitpid(m_pid, &m_status, 0) == m_pid)
                reaped();
        }
    }

private:
    void reaped()
    {
        m_end = nowMs();
        m_reaped = true;
        trackChild(m_pid, false);
    }

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
    double m_start = 0;
    double m_end = 0;
};

QString describeStatus(int st)
{
    if (WIFEXITED(st))
        return QStringLiteral("exit code %1").arg(WEXITSTATUS(st));
    if (WIFSIGNALED(st))
        return QStringLiteral("killed by signal %1").arg(WTERMSIG(st));
    return QStringLiteral("status %1").arg(st);
}

long peakRssKb(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

QString resolveProgram(const QString &name)
{
    const QString found = name.contains('/') ? name : QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        return {};
    return QFileInfo(found).canonicalFilePath();
}

// Processes running the given binary, other than those listed.
std::vector<pid_t> instancesOf(const QString &exe, const std::vector<pid_t> &except)
{
    std::vector<pid_t> out;
    if (exe.isEmpty())
        return out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &e : entries) {
        bool ok = false;
        const pid_t p = e.toInt(&ok);
        if (!ok || std::find(except.begin(), except.end(), p) != except.end())
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(p)).canonicalFilePath() == exe)
            out.push_back(p);
    }
    return out;
}

void refuseLeftovers(const QStringList &cmd, const std::vector<pid_t> &except = {})
{
    const QString exe = resolveProgram(cmd.value(0));
    // A previous instance may still be shutting down; give it a moment.
    for (int i = 0; i < 40; ++i) {
        const std::vector<pid_t> found = instancesOf(exe, except);
        if (found.empty())
            return;
        if (i == 39) {
            std::string pids;
            for (pid_t p : found)
                pids += " " + std::to_string(p);
            throw Failure("an instance of " + exe.toStdString() + " is already running (pid" + pids
                          + "); stop it first, a leftover instance spoils the first start");
        }
        sleepMs(50);
    }
}

// ---------------------------------------------------------------- X11

int ignoreXErrors(Display *, XErrorEvent *)
{
    // Windows come and go while we walk the tree; BadWindow is expected.
    return 0;
}

int onXioError(Display *)
{
    // Xlib exits after this; at least take our children down with us.
    std::fprintf(stderr, "bench-startup: lost the X server\n");
    for (pid_t p : g_live)
        if (p > 0)
            kill(p, SIGTERM);
    return 0;
}

class X {
public:
    X()
    {
        m_dpy = XOpenDisplay(nullptr);
        if (!m_dpy)
            throw Failure("cannot open X display (is DISPLAY set?)");
        XSetErrorHandler(ignoreXErrors);
        XSetIOErrorHandler(onXioError);
        m_root = DefaultRootWindow(m_dpy);
        m_netWmPid = XInternAtom(m_dpy, "_NET_WM_PID", False);
        m_wmState = XInternAtom(m_dpy, "WM_STATE", False);
        m_wmCheck = XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False);
        const std::string tray = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(m_dpy));
        m_traySel = XInternAtom(m_dpy, tray.c_str(), False);
        // Hear of every new top-level, even one the WM reparents at once.
        XSelectInput(m_dpy, m_root, SubstructureNotifyMask);
        XSync(m_dpy, False);
    }
    ~X() { XCloseDisplay(m_dpy); }
    X(const X &) = delete;
    X &operator=(const X &) = delete;

    void sync() { XSync(m_dpy, False); }

    bool trayReady() { return XGetSelectionOwner(m_dpy, m_traySel) != None; }

    bool wmReady()
    {
        const Window w = windowProperty(m_root, m_wmCheck);
        return w != None && windowProperty(w, m_wmCheck) == w;
    }

    // Call right before starting the process to watch. X reuses the ids of
    // clients that are gone, so nothing learnt in an earlier run is kept.
    void newRun()
    {
        m_pid = 0;
        m_pidCache.clear();
        m_unknown.clear();
        m_mine.clear();
        XSync(m_dpy, False);
        XEvent ev;
        while (XPending(m_dpy))
            XNextEvent(m_dpy, &ev);
    }

    // The process started after newRun() whose windows pollWatched() follows.
    void watch(pid_t pid) { m_pid = pid; }

    // One poll: a viewable, WM-managed top-level of the watched pid, or None.
    // Walking the whole tree costs dozens of round trips (milliseconds while
    // the server is busy with the starting client), so windows are followed
    // from their CreateNotify instead and only ours are queried; a window
    // reparented into a frame keeps its id. The tree walk is the fallback.
    Window pollWatched()
    {
        XSync(m_dpy, False);
        XEvent ev;
        while (XPending(m_dpy)) {
            XNextEvent(m_dpy, &ev);
            if (ev.type == CreateNotify && ev.xcreatewindow.parent == m_root) {
                if (!ev.xcreatewindow.override_redirect)
                    m_unknown.push_back(ev.xcreatewindow.window);
            } else if (ev.type == MapNotify && ev.xmap.event == ev.xmap.window) {
                const auto it = m_mine.find(ev.xmap.window);
                if (it != m_mine.end())
                    it->second = true;
            } else if (ev.type == DestroyNotify) {
                const Window w = ev.xdestroywindow.window;
                m_unknown.erase(std::remove(m_unknown.begin(), m_unknown.end(), w), m_unknown.end());
                m_mine.erase(w);
            }
        }
        // _NET_WM_PID may come a moment after creation: ask again next poll.
        // Windows without it (WM frames) stay here, at one round trip each.
        for (auto it = m_unknown.begin(); it != m_unknown.end();) {
            const long wp = pidOf(*it);
            if (wp == m_pid) {
                // Select first, then look: a map in between is not missed.
                XSelectInput(m_dpy, *it, StructureNotifyMask);
                XWindowAttributes a;
                m_mine[*it] = XGetWindowAttributes(m_dpy, *it, &a) && a.map_state != IsUnmapped;
            }
            it = wp >= 0 ? m_unknown.erase(it) : it + 1;
        }
        for (const auto &[w, mapped] : m_mine) {
            if (!mapped)
                continue;
            XWindowAttributes a;
            // Viewable only once the WM maps the frame too; WM_STATE leaves
            // out our own tray icon, which the panel embeds and maps.
            if (XGetWindowAttributes(m_dpy, w, &a) && a.map_state == IsViewable && !a.override_redirect
                && hasWmState(w))
                return w;
        }
        return None;
    }

    // Whether the watched process showed any top-level with _NET_WM_PID.
    bool sawWatchedWindow() const { return !m_mine.empty(); }

    // Full tree walk: a viewable, WM-managed top-level of pid (or, lacking
    // _NET_WM_PID, of the given size). Frames are walked, other clients'
    // windows are not, which also skips our tray icon inside the panel.
    Window findViewable(pid_t pid, int w, int h) { return walk(m_root, pid, w, h); }

    // Any window of pid at all, mapped or not.
    bool hasAnyWindow(pid_t pid) { return anyOf(m_root, pid); }

private:
    Window windowProperty(Window w, Atom prop)
    {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        Window out = None;
        if (XGetWindowProperty(m_dpy, w, prop, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) == Success
            && data && n == 1 && format == 32)
            out = *reinterpret_cast<Window *>(data);
        if (data)
            XFree(data);
        return out;
    }

    long pidOf(Window w)
    {
        const auto it = m_pidCache.find(w);
        if (it != m_pidCache.end())
            return it->second;
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        long out = -1;
        if (XGetWindowProperty(m_dpy, w, m_netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data)
                == Success
            && data && n == 1 && format == 32)
            out = *reinterpret_cast<long *>(data);
        if (data)
            XFree(data);
        // Only known pids are cached: the property may not be set yet.
        if (out >= 0)
            m_pidCache[w] = out;
        return out;
    }

    bool hasWmState(Window w)
    {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        const bool ok =
            XGetWindowProperty(m_dpy, w, m_wmState, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data)
                == Success
            && type != None;
        if (data)
            XFree(data);
        return ok;
    }

    Window walk(Window parent, pid_t pid, int w, int h)
    {
        Window r, p, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(m_dpy, parent, &r, &p, &kids, &n))
            return None;
        std::vector<Window> list(kids, kids + n);
        if (kids)
            XFree(kids);
        for (const Window c : list) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(m_dpy, c, &a) || a.map_state != IsViewable || a.c_class == InputOnly)
                continue;
            const long wp = pidOf(c);
            if (wp >= 0) {
                if (wp == pid && !a.override_redirect && hasWmState(c))
                    return c;
                continue; // some client's window: nothing of ours lives inside
            }
            if (a.width == w && a.height == h && !a.override_redirect && hasWmState(c))
                return c;
            if (const Window found = walk(c, pid, w, h))
                return found;
        }
        return None;
    }

    bool anyOf(Window parent, pid_t pid)
    {
        Window r, p, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(m_dpy, parent, &r, &p, &kids, &n))
            return false;
        std::vector<Window> list(kids, kids + n);
        if (kids)
            XFree(kids);
        for (const Window c : list)
            if (pidOf(c) == pid || anyOf(c, pid))
                return true;
        return false;
    }

    Display *m_dpy = nullptr;
    Window m_root = None;
    Atom m_netWmPid, m_wmState, m_wmCheck, m_traySel;
    std::map<Window, long> m_pidCache;
    pid_t m_pid = 0;
    std::vector<Window> m_unknown; // new top-levels, owner not known yet
    std::map<Window, bool> m_mine; // the watched process's, and mapped
};

// ---------------------------------------------------------------- figures

struct Series {
    std::vector<double> v;
    double median() const
    {
        if (v.empty())
            return 0;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        const size_t m = s.size() / 2;
        return s.size() % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
    }
    double min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

void result(const char *key, double value)
{
    std::printf("RESULT %s=%.3f\n", key, value);
}

// ---------------------------------------------------------------- modes

constexpr int kWidth = 464;
constexpr int kHeight = 587;
constexpr double kPollMs = 1.0;

struct WindowRun {
    double startupMs = 0;
    long rssKb = 0;
    int polls = 0;
    double pollCostMs = 0;
};

// Poll until the child's window is viewable; returns ms since the spawn.
// Call x.newRun() before spawning so no CreateNotify is missed.
double waitViewable(X &x, Child &child, const Profile &profile, const Options &o, const QString &what,
                    int *pollsOut = nullptr, double *costOut = nullptr)
{
    x.watch(child.pid());
    int polls = 0;
    double cost = 0;
    double lastWalk = 0;
    for (;;) {
        checkInterrupted();
        const double t0 = nowMs();
        Window found = x.pollWatched();
        // No _NET_WM_PID window after a while: match by size in a tree walk.
        if (!found && !x.sawWatchedWindow() && t0 - child.startMs() > 2000 && t0 - lastWalk > 50) {
            lastWalk = t0;
            found = x.findViewable(child.pid(), kWidth, kHeight);
        }
        const double t1 = nowMs();
        ++polls;
        cost += t1 - t0;
        if (found) {
            if (pollsOut)
                *pollsOut = polls;
            if (costOut)
                *costOut = cost / polls;
            // Untimed cross-check with the full tree walk.
            if (x.findViewable(child.pid(), kWidth, kHeight) != found)
                std::fprintf(stderr, "bench-startup: warning: tree walk disagrees about window 0x%lx\n", found);
            return t1 - child.startMs();
        }
        if (child.poll())
            throw Failure(what.toStdString() + " ended before its window showed ("
                          + describeStatus(child.status()).toStdString() + ")\n"
                          + readTail(profile.logPath()).toStdString());
        if (t1 - child.startMs() > o.timeoutMs)
            throw Failure(what.toStdString() + ": no viewable " + std::to_string(kWidth) + "x" + std::to_string(kHeight)
                          + " window within " + std::to_string(o.timeoutMs) + " ms\n"
                          + readTail(profile.logPath()).toStdString());
        sleepMs(kPollMs - (nowMs() - t0));
    }
}

// X may tidy a dead client's windows a moment after we reap it.
void waitWindowsGone(X &x, pid_t pid)
{
    for (int i = 0; i < 200; ++i) {
        x.sync();
        if (!x.hasAnyWindow(pid))
            return;
        sleepMs(5);
    }
    std::fprintf(stderr, "bench-startup: windows of pid %d still there after 1 s\n", pid);
}

WindowRun runWindowed(X &x, const QStringList &cmd, const Options &o, const QString &what, bool checkLeftovers)
{
    if (checkLeftovers)
        refuseLeftovers(cmd);
    Profile profile;
    x.newRun();
    WindowRun r;
    pid_t pid;
    {
        Child child(cmd, profile);
        pid = child.pid();
        r.startupMs = waitViewable(x, child, profile, o, what, &r.polls, &r.pollCostMs);
        sleepMs(o.settleMs);
        r.rssKb = peakRssKb(child.pid());
        if (child.poll())
            throw Failure(what.toStdString() + " ended while being measured ("
                          + describeStatus(child.status()).toStdString() + ")");
        child.stop();
    }
    waitWindowsGone(x, pid);
    return r;
}

int modeStartup(const Options &o)
{
    if (o.candidate.isEmpty() || o.floor.isEmpty())
        usage("startup needs --candidate and --floor");
    X x;
    if (!x.wmReady())
        std::fprintf(stderr, "bench-startup: warning: no EWMH window manager running\n");
    if (!x.trayReady())
        std::fprintf(stderr, "bench-startup: warning: nobody owns the system tray selection\n");
    // The floor never guards against a second instance, the candidate may.
    const bool sameProgram = resolveProgram(o.candidate.value(0)) == resolveProgram(o.floor.value(0));

    Series candT, floorT, candR, floorR;
    double pollCost = 0;
    int pollCount = 0;
    const int total = o.warmup + o.runs;
    std::printf("start-up: %d runs each after %d warm-up rounds, alternating\n", o.runs, o.warmup);
    std::printf("  candidate: %s\n  floor:     %s\n", qPrintable(o.candidate.join(' ')), qPrintable(o.floor.join(' ')));
    std::fflush(stdout);
    for (int round = 0; round < total; ++round) {
        const bool warm = round < o.warmup;
        // Swap the order every round so neither always follows the other.
        for (int k = 0; k < 2; ++k) {
            const bool isCand = (k == 0) == (round % 2 == 0);
            const WindowRun r = runWindowed(x, isCand ? o.candidate : o.floor, o, isCand ? "candidate" : "floor",
                                            isCand && !sameProgram);
            if (o.verbose)
                std::printf("  %s %-9s %8.1f ms  %7ld kB  (%d polls, %.3f ms each)\n", warm ? "warm-up" : "run    ",
                            isCand ? "candidate" : "floor", r.startupMs, r.rssKb, r.polls, r.pollCostMs);
            if (!warm) {
                (isCand ? candT : floorT).v.push_back(r.startupMs);
                (isCand ? candR : floorR).v.push_back(r.rssKb / 1024.0);
                pollCost += r.pollCostMs * r.polls;
                pollCount += r.polls;
            }
            std::fflush(stdout);
            sleepMs(o.gapMs);
        }
    }

    const double tRatio = candT.median() / floorT.median();
    const double rRatio = candR.median() / floorR.median();
    std::printf("                      median       min       max\n");
    std::printf("  start-up candidate %8.1f ms %8.1f ms %8.1f ms\n", candT.median(), candT.min(), candT.max());
    std::printf("  start-up floor     %8.1f ms %8.1f ms %8.1f ms\n", floorT.median(), floorT.min(), floorT.max());
    std::printf("  peak RSS candidate %8.1f MiB%7.1f MiB%7.1f MiB\n", candR.median(), candR.min(), candR.max());
    std::printf("  peak RSS floor     %8.1f MiB%7.1f MiB%7.1f MiB\n", floorR.median(), floorR.min(), floorR.max());
    std::printf("  ratio start-up (median) %.3f\n  ratio peak RSS (median) %.3f\n", tRatio, rRatio);
    std::printf("  one poll for the window took %.3f ms on average\n", pollCount ? pollCost / pollCount : 0.0);
    result("startup.runs", o.runs);
    result("startup.candidate.median_ms", candT.median());
    result("startup.candidate.min_ms", candT.min());
    result("startup.floor.median_ms", floorT.median());
    result("startup.floor.min_ms", floorT.min());
    result("startup.ratio", tRatio);
    result("rss.candidate.median_mib", candR.median());
    result("rss.candidate.min_mib", candR.min());
    result("rss.floor.median_mib", floorR.median());
    result("rss.floor.min_mib", floorR.min());
    result("rss.ratio", rRatio);
    return 0;
}

int modeForward(const Options &o)
{
    if (o.program.isEmpty() || o.floor.isEmpty())
        usage("forward needs --program and --floor");
    const QStringList forwarder = (o.forwarder.isEmpty() ? o.program : o.forwarder) + o.forwardArgs;
    X x;
    refuseLeftovers(o.program);

    // One shared profile: the forwarding start must find the running instance.
    Profile profile;
    x.newRun();
    Child first(o.program, profile);
    const double firstMs = waitViewable(x, first, profile, o, "first instance");
    sleepMs(o.settleMs);

    std::printf("forwarding start: %d runs each after %d warm-up rounds, alternating\n", o.runs, o.warmup);
    std::printf("  running instance: %s (pid %d, window after %.1f ms)\n", qPrintable(o.program.join(' ')), first.pid(),
                firstMs);
    std::printf("  forwarder: %s\n  floor:     %s\n", qPrintable(forwarder.join(' ')), qPrintable(o.floor.join(' ')));
    std::fflush(stdout);

    Series fwdT, floorT;
    int badExits = 0;
    QString firstBad;
    const int total = o.warmup + o.runs;
    for (int round = 0; round < total; ++round) {
        const bool warm = round < o.warmup;
        for (int k = 0; k < 2; ++k) {
            checkInterrupted();
            const bool isFwd = (k == 0) == (round % 2 == 0);
            Child c(isFwd ? forwarder : o.floor, profile);
            if (!c.wait(o.timeoutMs)) {
                checkInterrupted();
                c.stop();
                throw Failure(std::string(isFwd ? "forwarding start" : "floor") + " did not end within "
                              + std::to_string(o.timeoutMs) + " ms (did it miss the running instance?)\n"
                              + readTail(profile.logPath()).toStdString());
            }
            const double ms = c.endMs() - c.startMs();
            const bool ok = WIFEXITED(c.status()) && WEXITSTATUS(c.status()) == 0;
            if (!ok) {
                ++badExits;
                if (firstBad.isEmpty())
                    firstBad =
                        QStringLiteral("%1: %2").arg(isFwd ? "forwarding start" : "floor", describeStatus(c.status()));
            }
            if (o.verbose)
                std::printf("  %s %-9s %8.1f ms  %s\n", warm ? "warm-up" : "run    ", isFwd ? "forwarder" : "floor", ms,
                            qPrintable(describeStatus(c.status())));
            if (!warm)
                (isFwd ? fwdT : floorT).v.push_back(ms);
            if (first.poll())
                throw Failure("the running instance ended during the measurement ("
                              + describeStatus(first.status()).toStdString() + ")\n"
                              + readTail(profile.logPath()).toStdString());
            std::fflush(stdout);
            sleepMs(o.gapMs);
        }
    }
    first.stop();

    const double ratio = fwdT.median() / floorT.median();
    std::printf("                        median       min       max\n");
    std::printf("  forwarding start   %8.1f ms %8.1f ms %8.1f ms\n", fwdT.median(), fwdT.min(), fwdT.max());
    std::printf("  floor (core)       %8.1f ms %8.1f ms %8.1f ms\n", floorT.median(), floorT.min(), floorT.max());
    std::printf("  ratio forwarding start (median) %.3f\n", ratio);
    if (badExits)
        std::printf("  WARNING: %d run(s) did not exit 0; first: %s\n", badExits, qPrintable(firstBad));
    else
        std::printf("  every run exited 0\n");
    result("forward.runs", o.runs);
    result("forward.candidate.median_ms", fwdT.median());
    result("forward.candidate.min_ms", fwdT.min());
    result("forward.floor.median_ms", floorT.median());
    result("forward.floor.min_ms", floorT.min());
    result("forward.ratio", ratio);
    result("forward.bad_exits", badExits);
    return 0;
}

int modeWait(const Options &o)
{
    if (o.waitWhat != QLatin1String("wm") && o.waitWhat != QLatin1String("tray"))
        usage("wait needs wm or tray");
    const double deadline = nowMs() + o.timeoutMs;
    // The server may not accept connections yet right after start.
    Display *probe = nullptr;
    while (!(probe = XOpenDisplay(nullptr))) {
        if (nowMs() > deadline)
            throw Failure("cannot open X display");
        sleepMs(20);
    }
    XCloseDisplay(probe);
    X x;
    for (;;) {
        x.sync();
        if (o.waitWhat == QLatin1String("wm") ? x.wmReady() : x.trayReady())
            return 0;
        if (nowMs() > deadline)
            throw Failure(o.waitWhat == QLatin1String("wm")
                              ? "no window manager within the time limit"
                              : "nobody took the system tray selection within the time limit");
        sleepMs(10);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const Options o = parseOptions(argc, argv);

    // Children are reaped with sigtimedwait, so SIGCHLD stays blocked here.
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    struct sigaction sa { };
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESTART; // Xlib must not see EINTR; our sleeps check the flag
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    try {
        if (o.mode == QLatin1String("startup"))
            return modeStartup(o);
        if (o.mode == QLatin1String("forward"))
            return modeForward(o);
        if (o.mode == QLatin1String("wait"))
            return modeWait(o);
        usage("unknown mode");
    } catch (const Failure &f) {
        std::fflush(stdout);
        std::fprintf(stderr, "bench-startup: %s\n", f.what());
        if (g_interrupted) {
            // Die of the same signal so the calling shell stops too.
            signal(g_interrupted, SIG_DFL);
            raise(g_interrupted);
        }
        return 1;
    }
}
