// The running program against a service of the harness's own: the start-up
// chain's connections, bursts of link hand-offs, hotkey latency and idle
// wake-ups, long runs of lock/unlock presses, hostile answers.
//
//   bench-load chain PROGRAM [starts (5)]
//   bench-load hotkey PROGRAM [presses (20)] [idle seconds (20)]
//   bench-load handoff PROGRAM [hand-offs per burst (1000)] [real second starts (200)]
//   bench-load presses PROGRAM [presses (10000)]
//   bench-load hostile PROGRAM [deadline ms (15000)]
//
// Plays the service itself on 127.0.0.1 from a thread that answers every
// request at once and counts connections and requests. Prints a readable
// summary and "RESULT key=value" lines for bench/run.
#include "desktop.h"
#include "loopback.h"
#include "service.h"

#include <QCoreApplication>
#include <QDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <zlib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What /proc tells of the program: memory, descriptors, threads, children.
struct Snapshot {
    long rssKib = 0;
    long fds = 0;
    long threads = 0;
    long children = 0;
    long zombies = 0;
};

long entries(const std::string &folder)
{
    long count = 0;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

Snapshot snapshot(pid_t pid)
{
    Snapshot s;
    s.rssKib = procStatus(pid, "VmRSS");
    s.threads = procStatus(pid, "Threads");
    s.fds = entries("/proc/" + std::to_string(pid) + "/fd");
    if (DIR *dir = opendir("/proc")) {
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // "pid (name) state ppid ...": the name may hold blanks, so read after the last ')'.
            const size_t close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            long parent = 0;
            if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == pid) {
                ++s.children;
                s.zombies += state == 'Z';
            }
        }
        closedir(dir);
    }
    return s;
}

void printSnapshot(const char *label, const Snapshot &s)
{
    std::printf("  %-22s RSS %6ld KiB  fds %3ld  threads %2ld  children %ld (%ld zombies)\n", label, s.rssKib, s.fds,
                s.threads, s.children, s.zombies);
}

// The program, started in a sandbox of its own.
class Program {
public:
    Program(const std::string &path, const Service &service)
        : path(path)
        , home(m_sandbox.home().toStdString())
        , m_settings(ReferenceService::settingsFor({"u", "p", "pw", {}, {}}))
    {
        m_sandbox.setServiceUrl(QStringLiteral("http://127.0.0.1:%1/et.php").arg(service.port));
    }

    ~Program() { stop(); }

    // A stand-in game that records the server it is sent to, as "pid server",
    // in one appending write, and ends at once.
    void addGame()
    {
        const std::string folder = home + "/game";
        mkdir(folder.c_str(), 0700);
        gameLog = folder + "/games.log";
        std::ofstream game(folder + "/etl");
        game << "#!/bin/sh\nwhile [ $# -gt 1 ] && [ \"$1\" != +connect ]; do shift; done\necho \"$$ $2\" >>'" << gameLog
             << "'\n";
        game.close();
        chmod((folder + "/etl").c_str(), 0700);
        m_settings.insert(QStringLiteral("ETFolder"), QString::fromStdString(folder));
    }

    pid_t start()
    {
        m_sandbox.writeSettings(m_settings);
        m_program = std::make_unique<Traylet>(m_sandbox, QString::fromStdString(path));
        m_program->start();
        return pid = pid_t(m_program->pid());
    }

    // A second start with this argument; returns its exit code, -1 for a crash
    // or one that has not left after 10 s (it found no instance and became one).
    int secondStart(const std::string &argument)
    {
        return Traylet::runOnce(m_sandbox.environment(), {QString::fromStdString(argument)},
                                QString::fromStdString(path), 10000);
    }

    void stop()
    {
        m_program.reset();
        pid = -1;
    }

    // The local socket the running instance listens on.
    std::string socketPath() const
    {
        const QStringList sockets =
            QDir(m_sandbox.runtimeDir()).entryList({QStringLiteral("*.sock")}, QDir::Files | QDir::System);
        return sockets.isEmpty() ? std::string() : QDir(m_sandbox.runtimeDir()).filePath(sockets.last()).toStdString();
    }

    const std::string path;
    Sandbox m_sandbox; // before home, which names its folder
    const std::string home;
    std::string gameLog;
    pid_t pid = -1;

private:
    QVariantMap m_settings;
    std::unique_ptr<Traylet> m_program;
};

Program *g_program = nullptr;

// Stopped from outside: the program goes first, then its home.
void onSignal(int sig)
{
    if (g_program && g_program->pid > 0)
        kill(g_program->pid, SIGKILL);
    if (g_program && fork() == 0) {
        execl("/bin/rm", "rm", "-rf", g_program->home.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    _exit(128 + sig);
}

// The start-up chain is four requests (profile, status, name, rate); the
// rating ends it.
bool waitForChain(Service &service, const Counts &before)
{
    return service.waitFor([&](const Counts &c) { return c.kinds[AskRate] > before.kinds[AskRate]; }, 20000);
}

int chain(const std::string &path, int starts)
{
    Service service;
    int worst = 0;
    int best = 1 << 30;
    for (int i = 0; i < starts; ++i) {
        Program program(path, service);
        g_program = &program;
        const Counts before = service.counts();
        program.start();
        if (!waitForChain(service, before)) {
            std::fprintf(stderr, "bench-load: the start-up chain did not arrive\n");
            return 1;
        }
        const Counts after = service.counts();
        // Wait for the close that ends the chain, so no late connection is missed.
        service.waitFor([&](const Counts &c) { return c.closed >= c.connections; }, 2000);
        usleep(200000);
        const Counts settled = service.counts();
        const int connections = int(settled.connections - before.connections);
        std::printf("  start %d: %ld requests over %d connection(s)\n", i + 1, after.requests - before.requests,
                    connections);
        worst = std::max(worst, connections);
        best = std::min(best, connections);
        program.stop();
        g_program = nullptr;
    }
    std::printf("chain: %d starts, connections per start-up chain: min %d, max %d\n", starts, best, worst);
    std::printf("RESULT chain.starts=%d\nRESULT chain.connections_max=%d\nRESULT chain.connections_min=%d\n", starts,
                worst, best);
    return 0;
}

// The hand-off a second start sends: its arguments joined with '|', framed by
// a 4-byte big-endian length; the instance answers one byte once it has it.
bool sendFramed(const std::string &socketPath, const std::string &message)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (ok) {
        const uint32_t length = htonl(uint32_t(message.size()));
        std::string data(reinterpret_cast<const char *>(&length), 4);
        data += message;
        ok = write(fd, data.data(), data.size()) == ssize_t(data.size());
        pollfd answer {fd, POLLIN, 0};
        char taken = 0;
        ok = ok && poll(&answer, 1, 5000) == 1 && read(fd, &taken, 1) == 1;
    }
    close(fd);
    return ok;
}

std::string serverFor(int i)
{
    return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256)
        + ":27960";
}

struct Recorded {
    long pid;
    std::string server;
};

std::vector<Recorded> recorded(const std::string &log)
{
    std::vector<Recorded> out;
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        Recorded r {0, ""};
        fields >> r.pid >> r.server;
        out.push_back(r);
    }
    return out;
}

// Games recorded so far in launch order. Process ids rise with each start and
// wrap at pid_max: the order starts after the widest gap.
std::vector<std::string> launchOrder(const std::string &log)
{
    std::vector<Recorded> games = recorded(log);
    std::sort(games.begin(), games.end(), [](const Recorded &a, const Recorded &b) { return a.pid < b.pid; });
    size_t start = 0;
    long widest = -1;
    long pidMax = 32768;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    for (size_t i = 0; i < games.size(); ++i) {
        const long next = i + 1 < games.size() ? games[i + 1].pid : games[0].pid + pidMax;
        if (next - games[i].pid > widest) {
            widest = next - games[i].pid;
            start = (i + 1) % games.size();
        }
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < games.size(); ++i)
        out.push_back(games[(start + i) % games.size()].server);
    return out;
}

struct Burst {
    int sent = 0;
    int failed = 0;
    double seconds = 0;
    size_t recorded = 0; // games started: a link while a game runs starts none
    long handled = 0; // hand-offs taken, each of which checks the profile
    bool inOrder = false;
};

// Sends count hand-offs, numbered from first, through a real second start
// each or straight over the local socket; waits until every game has ended.
Burst burst(Program &program, Service &service, int first, int count, bool realStarts)
{
    Burst result;
    const std::string socketPath = program.socketPath();
    const size_t before = recorded(program.gameLog).size();
    const long profilesBefore = service.counts().kinds[AskProfile];
    std::vector<std::string> sent;
    const auto start = Clock::now();
    for (int i = first; i < first + count && kill(program.pid, 0) == 0; ++i) {
        const std::string link = "sorvant://server=" + serverFor(i);
        const bool ok = realStarts ? program.secondStart(link) == 0 : sendFramed(socketPath, program.path + "|" + link);
        result.failed += !ok;
        ++result.sent;
        sent.push_back(serverFor(i));
    }
    result.seconds = seconds(Clock::now() - start);

    // Every hand-off taken, every game ended and the service quiet.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    service.waitFor([&](const Counts &c) { return c.kinds[AskProfile] >= profilesBefore + count; }, 30000);
    while (Clock::now() < deadline && snapshot(program.pid).children > 0)
        usleep(20000);
    service.waitQuiet(1000, 30000);

    std::vector<std::string> order = launchOrder(program.gameLog);
    result.recorded = order.size() - before;
    order.erase(order.begin(), order.begin() + long(std::min(before, order.size())));
    result.handled = service.counts().kinds[AskProfile] - profilesBefore;
    // The games that started follow the links' order.
    auto next = sent.cbegin();
    result.inOrder = true;
    for (const std::string &server : order) {
        next = std::find(next, sent.cend(), server);
        if (next == sent.cend()) {
            result.inOrder = false;
            break;
        }
        ++next;
    }
    return result;
}

void printBurst(const char *label, const Burst &b)
{
    std::printf("  %-22s %d sent (%d not taken), %ld handled, %zu games started, %s, %.2f s, %.0f hand-offs/s\n", label,
                b.sent, b.failed, b.handled, b.recorded, b.inOrder ? "in order" : "NOT in order", b.seconds,
                b.sent / b.seconds);
}

Snapshot settled(pid_t pid)
{
    usleep(1000000);
    return snapshot(pid);
}

int handoff(const std::string &path, int count, int realCount)
{
    Service service;
    Program program(path, service);
    g_program = &program;
    program.addGame();
    const Counts initial = service.counts();
    program.start();
    if (!waitForChain(service, initial) || program.socketPath().empty()) {
        std::fprintf(stderr, "bench-load: the program did not come up\n");
        return 1;
    }
    service.waitQuiet(500, 5000);
    const Snapshot start = settled(program.pid);
    const Counts before = service.counts();

    const Burst first = burst(program, service, 0, count, false);
    const Snapshot afterFirst = settled(program.pid);
    const Burst second = burst(program, service, count, count, false);
    const Snapshot afterSecond = settled(program.pid);
    const Counts during = service.counts();
    const Burst real = burst(program, service, 2 * count, realCount, true);
    const Snapshot afterReal = settled(program.pid);
    if (kill(program.pid, 0) != 0) {
        std::fprintf(stderr, "bench-load: the program has gone\n");
        return 1;
    }

    std::printf("handoff: %d hand-offs per burst over the local socket, then %d real second starts\n", count,
                realCount);
    printBurst("socket burst 1", first);
    printBurst("socket burst 2", second);
    printBurst("second starts", real);
    printSnapshot("before", start);
    printSnapshot("after burst 1", afterFirst);
    printSnapshot("after burst 2", afterSecond);
    printSnapshot("after second starts", afterReal);
    std::printf("  service during the bursts: %ld requests over %ld connections\n", during.requests - before.requests,
                during.connections - before.connections);

    const auto row = [](const char *name, const Burst &b) {
        std::printf("RESULT %s.handled=%ld\n", name, b.handled);
        std::printf("RESULT %s.sent=%d\nRESULT %s.failed=%d\nRESULT %s.recorded=%zu\nRESULT %s.in_order=%d\n"
                    "RESULT %s.seconds=%.3f\nRESULT %s.rate=%.1f\n",
                    name, b.sent, name, b.failed, name, b.recorded, name, int(b.inOrder), name, b.seconds, name,
                    b.sent / b.seconds);
    };
    row("handoff.burst1", first);
    row("handoff.burst2", second);
    row("handoff.real", real);
    std::printf("RESULT handoff.rss_before_kib=%ld\nRESULT handoff.rss_growth1_kib=%ld\n"
                "RESULT handoff.rss_growth2_kib=%ld\nRESULT handoff.rss_growth_real_kib=%ld\n",
                start.rssKib, afterFirst.rssKib - start.rssKib, afterSecond.rssKib - afterFirst.rssKib,
                afterReal.rssKib - afterSecond.rssKib);
    std::printf("RESULT handoff.fds_growth=%ld\nRESULT handoff.threads_growth=%ld\nRESULT handoff.children_left=%ld\n",
                afterReal.fds - start.fds, afterReal.threads - start.threads, afterReal.children);
    return 0;
}

// Starts the program and waits for its start-up chain and a quiet spell after it.
bool startSettled(Program &program, Service &service, int quietMs)
{
    g_program = &program;
    const Counts initial = service.counts();
    program.start();
    if (!waitForChain(service, initial)) {
        std::fprintf(stderr, "bench-load: the start-up chain did not arrive\n");
        return false;
    }
    service.waitQuiet(quietMs, 5000);
    return true;
}

// Context switches of every thread of the process so far.
long switches(pid_t pid)
{
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
        }
    }
    closedir(dir);
    return total;
}

// Ctrl+F7 and Ctrl+F8 alternated under a held grab, each timed from the key
// press to its request being whole at the service; then the context switches
// of every thread while idle.
int hotkey(const std::string &path, int count, int idleSeconds)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    Service service;
    Program program(path, service);
    if (!startSettled(program, service, 300))
        return 1;

    KeyboardGrab game;
    const bool grabbed = game.take();
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode keys[2] = {XKeysymToKeycode(display, XK_F7), XKeysymToKeycode(display, XK_F8)};
    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < count; ++i) {
        const Counts previous = service.counts();
        XTestFakeKeyEvent(display, control, True, 0);
        XSync(display, False);
        const auto pressed = Clock::now();
        XTestFakeKeyEvent(display, keys[i % 2], True, 0);
        XFlush(display);
        if (service.waitFor([&](const Counts &c) { return c.requests > previous.requests; }, 2000))
            latencies.push_back(seconds(service.counts().lastRequest - pressed) * 1000);
        else
            ++missed;
        XTestFakeKeyEvent(display, keys[i % 2], False, 0);
        XTestFakeKeyEvent(display, control, False, 0);
        XSync(display, False);
        usleep(100000);
    }
    game.release();

    // Idle: nothing to do, nothing should wake.
    usleep(1000000);
    const long before = switches(program.pid);
    sleep(unsigned(idleSeconds));
    const long after = switches(program.pid);
    XCloseDisplay(display);

    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    const double worst = latencies.empty() ? 0 : latencies.back();
    std::printf("hotkey: %zu presses answered, %d missed, keyboard %s\n", latencies.size(), missed,
                grabbed ? "grabbed by another client" : "NOT grabbed");
    std::printf("  press -> request  median %.2f ms  max %.2f ms\n", median, worst);
    std::printf("  idle %d s: %ld context switches over all threads\n", idleSeconds, after - before);
    std::printf("RESULT hotkey.median_ms=%.3f\nRESULT hotkey.max_ms=%.3f\nRESULT hotkey.missed=%d\n", median, worst,
                missed);
    std::printf("RESULT idle.switches=%ld\n", after - before);
    return missed == 0 ? 0 : 1;
}

int presses(const std::string &path, int count)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    Service service;
    Program program(path, service);
    const Counts initial = service.counts();
    if (!startSettled(program, service, 300))
        return 1;

    KeyboardGrab game;
    const bool grabbed = game.take();

    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode keys[2] = {XKeysymToKeycode(display, XK_F7), XKeysymToKeycode(display, XK_F8)};
    const int warmup = std::min(300, count / 10);
    int sent = 0;
    long received = 0;
    long unsettled = 0;
    int missedInARow = 0;
    Snapshot before;
    Counts atStart = service.counts();
    auto started = Clock::now();
    // Twenty presses in a row without a request: the hotkeys do not work, and
    // pressing on would only take long.
    for (int i = 0; i < count && missedInARow < 20; ++i) {
        if (i == warmup) {
            before = settled(program.pid);
            atStart = service.counts();
            started = Clock::now();
        }
        const Counts previous = service.counts();
        XTestFakeKeyEvent(display, control, True, 0);
        XTestFakeKeyEvent(display, keys[i % 2], True, 0);
        XSync(display, False);
        ++sent;
        // Each press is one request; the program closes the connection once
        // it has read the answer and has nothing more to ask.
        const bool answered = service.waitFor([&](const Counts &c) { return c.requests > previous.requests; }, 2000);
        received += answered;
        missedInARow = answered ? 0 : missedInARow + 1;
        if (!service.waitFor([&](const Counts &c) { return c.closed > previous.closed; }, 1000))
            ++unsettled;
        XTestFakeKeyEvent(display, keys[i % 2], False, 0);
        XTestFakeKeyEvent(display, control, False, 0);
        XSync(display, False);
    }
    const double elapsed = seconds(Clock::now() - started);
    game.release();
    if (sent <= warmup) {
        std::fprintf(stderr, "bench-load: the hotkeys brought no requests\n");
        return 1;
    }
    service.waitQuiet(500, 5000);
    const Snapshot after = settled(program.pid);
    const Counts total = service.counts();
    const long locks = total.kinds[AskLock] - initial.kinds[AskLock];
    const long unlocks = total.kinds[AskUnlock] - initial.kinds[AskUnlock];

    std::printf("presses: %d sent, %ld requests received (%ld lock, %ld unlock), %ld answers not taken in 1 s, "
                "keyboard %s\n",
                sent, total.requests - initial.requests - 4, locks, unlocks, unsettled,
                grabbed ? "grabbed by another client" : "NOT grabbed");
    std::printf("  %d presses after a warm-up of %d in %.1f s: %.0f presses/s, %ld connections\n", sent - warmup,
                warmup, elapsed, (sent - warmup) / elapsed, total.connections - atStart.connections);
    printSnapshot("after warm-up", before);
    printSnapshot("after all presses", after);
    std::printf("RESULT presses.requested=%d\nRESULT presses.sent=%d\nRESULT presses.received=%ld\n"
                "RESULT presses.unsettled=%ld\nRESULT presses.seconds=%.3f\nRESULT presses.rate=%.1f\n",
                count, sent, received, unsettled, elapsed, (sent - warmup) / elapsed);
    std::printf(
        "RESULT presses.rss_before_kib=%ld\nRESULT presses.rss_after_kib=%ld\nRESULT presses.rss_growth_kib=%ld\n",
        before.rssKib, after.rssKib, after.rssKib - before.rssKib);
    std::printf("RESULT presses.fds_before=%ld\nRESULT presses.fds_after=%ld\nRESULT presses.threads_before=%ld\n"
                "RESULT presses.threads_after=%ld\n",
                before.fds, after.fds, before.threads, after.threads);
    XCloseDisplay(display);
    return 0;
}

// Peak memory while a misbehaving service answers a profile check, against
// the peak of the normal start-up chain; a fresh program for each answer.
int hostile(const std::string &path, int deadlineMs)
{
    const struct {
        Hostile how;
        const char *name;
    } shapes[] = {{Hostile::GzipBomb, "gzip_bomb"},
                  {Hostile::HugePlain, "huge_plain"},
                  {Hostile::EndlessHeaders, "endless_headers"},
                  {Hostile::Drip, "drip"}};
    setenv("TRAYLET_REQUEST_TIMEOUT_MS", std::to_string(deadlineMs).c_str(), 1);
    Service service;
    const auto made = Clock::now();
    service.bomb = gzipBomb(4096); // 4 GiB unpacked
    std::printf("hostile: a %.1f MiB gzip body that unpacks to 4 GiB (made in %.1f s); request deadline %d ms\n",
                service.bomb.size() / 1048576.0, seconds(Clock::now() - made), deadlineMs);
    int failures = 0;
    for (const auto &shape : shapes) {
        Program program(path, service);
        if (!startSettled(program, service, 500))
            return 1;
        const long normalPeak = procStatus(program.pid, "VmHWM");
        const long normalRss = procStatus(program.pid, "VmRSS");

        service.hostile = shape.how;
        const Counts before = service.counts();
        const auto asked = Clock::now();
        // A hand-off checks the profile again: that request gets the hostile answer.
        const bool handedOff = sendFramed(program.socketPath(), program.path);
        const bool ended =
            handedOff && service.waitFor([&](const Counts &c) { return c.hostileEnded > before.hostileEnded; }, 90000);
        service.hostile = Hostile::Good;
        usleep(300000);
        const Counts after = service.counts();
        const bool alive = kill(program.pid, 0) == 0;
        const long peak = alive ? procStatus(program.pid, "VmHWM") : -1;
        const bool cut = after.hostileCut > before.hostileCut;
        std::printf("  %-16s peak RSS %6ld KiB after the chain, %6ld KiB after this answer (%+ld KiB; RSS %ld KiB); "
                    "%s after %.1f s%s\n",
                    shape.name, normalPeak, peak, peak - normalPeak, normalRss,
                    cut ? "the program hung up" : "the service gave up", seconds(Clock::now() - asked),
                    alive ? "" : "; THE PROGRAM DIED");
        std::printf("RESULT hostile.%s.normal_peak_kib=%ld\nRESULT hostile.%s.peak_kib=%ld\n"
                    "RESULT hostile.%s.growth_kib=%ld\nRESULT hostile.%s.cut=%d\nRESULT hostile.%s.seconds=%.1f\n",
                    shape.name, normalPeak, shape.name, peak, shape.name, peak - normalPeak, shape.name, int(cut),
                    shape.name, after.hostileSeconds);
        failures += !ended || !alive;
        program.stop();
        g_program = nullptr;
    }
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    const auto number = [&](int at, int otherwise) { return argc > at ? std::atoi(argv[at]) : otherwise; };
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    if (mode == "chain")
        return chain(argv[2], number(3, 5));
    if (mode == "handoff")
        return handoff(argv[2], number(3, 1000), number(4, 200));
    if (mode == "hotkey")
        return hotkey(argv[2], number(3, 20), number(4, 20));
    if (mode == "presses")
        return presses(argv[2], number(3, 10000));
    if (mode == "hostile")
        return hostile(argv[2], number(3, 15000));
    std::fprintf(stderr, "usage: bench-load chain|handoff|hotkey|presses|hostile PROGRAM [count ...]\n");
    return 2;
}
