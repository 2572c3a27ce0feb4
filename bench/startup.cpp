// Start-up to window and peak memory of the program against a floor program.
//
//   bench-startup --candidate PROGRAM --floor PROGRAM [--runs N (15)] [--warmup N (2)]
//                 [--settle MS (300)] [--gap MS (150)] [--timeout MS (20000)] [--verbose]
//                 [--mimeapps BYTES (0)]
//   bench-startup --wait-desktop      waits for the window manager and the tray
//
// Each run starts one of the two in a fresh sandbox as a returning user (an
// account stored, the reference service answering, no settings window), times
// it from the start to its window being on screen and reads its peak RSS.
// With --mimeapps, the candidate's sandbox holds a mimeapps.list of about
// that size that repeats the link handler's line: the start cleans it up.
// Prints a summary and "RESULT key=value" lines for bench/run; the exit status
// is non-zero only when a measurement could not be made.
#include "desktop.h"
#include "mimeappslist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Thrown for whatever stops a measurement and caught in main, which prints it and returns 1.
// Throwing, unlike exit, unwinds the stack, so the sandbox, the child and the service are
// destroyed on the way.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A volatile sig_atomic_t is a type that a signal handler may write; the handler does nothing
// else, and the main flow acts on it in checkInterrupted().
volatile sig_atomic_t g_interrupted = 0;

void onInterrupt(int signal)
{
    g_interrupted = signal;
}

void checkInterrupted()
{
    if (g_interrupted)
        throw Failure("interrupted");
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepMs(double ms)
{
    // Looked at on both sides of the sleep, so a signal that came before it does not wait for it,
    // and a call with zero or less still notices one.
    checkInterrupted();
    if (ms > 0)
        QThread::usleep(static_cast<unsigned long>(ms * 1000));
    checkInterrupted();
}

struct Options {
    QString candidate, floor;
    int runs = 15;
    int warmup = 2;
    int settleMs = 300;
    int gapMs = 150;
    int timeoutMs = 20000;
    int mimeappsBytes = 0;
    bool verbose = false;
    bool waitOnly = false;
};

[[noreturn]] void usage(const std::string &why)
{
    std::fprintf(stderr,
                 "bench-startup: %s\n"
                 "usage: bench-startup --candidate PROGRAM --floor PROGRAM [--runs N] [--warmup N] [--settle MS]"
                 " [--gap MS] [--timeout MS] [--verbose]\n"
                 "                     [--mimeapps BYTES]\n"
                 "       bench-startup --wait-desktop\n",
                 why.c_str());
    // Status 2 sets a wrong command line apart from a failed measurement, which gives 1. Nothing
    // has been started yet that would need cleaning up.
    std::exit(2);
}

Options parseOptions(const QStringList &arguments)
{
    Options o;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // These two take no value and must be handled before the next argument is consumed as one.
        if (a == QLatin1String("--verbose") || a == QLatin1String("--wait-desktop")) {
            (a == QLatin1String("--verbose") ? o.verbose : o.waitOnly) = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            usage(a.toStdString() + " needs a value");
        const QString value = arguments.at(++i);
        bool ok = true;
        // Tried on every value, program paths too; ok only matters once the two path options have
        // been ruled out below.
        const int number = value.toInt(&ok);
        if (a == QLatin1String("--candidate"))
            o.candidate = value;
        else if (a == QLatin1String("--floor"))
            o.floor = value;
        else if (!ok || number < 0)
            usage(a.toStdString() + " needs a number");
        else if (a == QLatin1String("--runs"))
            o.runs = number;
        else if (a == QLatin1String("--warmup"))
            o.warmup = number;
        else if (a == QLatin1String("--settle"))
            o.settleMs = number;
        else if (a == QLatin1String("--gap"))
            o.gapMs = number;
        else if (a == QLatin1String("--timeout"))
            o.timeoutMs = number;
        else if (a == QLatin1String("--mimeapps"))
            o.mimeappsBytes = number;
        else
            usage("unknown argument " + a.toStdString());
    }
    if (!o.waitOnly && (o.candidate.isEmpty() || o.floor.isEmpty()))
        usage("needs --candidate and --floor");
    // With at least one run neither series is empty, which the ratios and the polls per run in
    // measure() divide by.
    if (o.runs < 1)
        usage("--runs must be at least 1");
    return o;
}

struct Series {
    std::vector<double> v;
    double median() const
    {
        if (v.empty())
            return 0;
        // Sorts a copy, so v keeps the order of the runs.
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        // With 15 values m is 7, the eighth in order. With 1, 2, 3 and 10 it is 2, and the result
        // is the mean of s[1] and s[2], 2.5.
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

// A returning user: the service knows the account and the store holds it.
const ReferenceService::Account demo {"demo", "1001", "demo-password", "DemoPlayer", "27.4312"};

struct WindowRun {
    double startupMs = 0;
    long rssKib = 0;
    int polls = 0;
};

void writeRepeatedHandler(const QString &folder, int bytes)
{
    const QByteArray text = repeatedHandlerList(bytes);
    // Creates the folder if it is missing, since opening a file does not. The file is closed on
    // return, before the program starts.
    QDir().mkpath(folder);
    QFile file(folder + QLatin1String("/mimeapps.list"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        throw Failure("cannot write " + file.fileName().toStdString());
}

WindowRun runWindowed(XSession &x, MapWatch &watch, const ReferenceService &service, const QString &program,
                      const Options &o, const char *what, int mimeappsBytes)
{
    // New for each run, so nothing one start leaves behind speeds up the next. It is declared
    // outside the block below and thus outlives the child that uses it.
    Sandbox sandbox;
    sandbox.setServiceUrl(service.url());
    sandbox.writeSettings(ReferenceService::settingsFor(demo));
    if (mimeappsBytes > 0)
        writeRepeatedHandler(sandbox.configHome(), mimeappsBytes);
    WindowRun r;
    // Kept outside the block, because the wait for the windows to go needs it after child is
    // destroyed.
    qint64 pid = 0;
    {
        Traylet child(sandbox, program);
        watch.reset(); // before the start, so no CreateNotify is missed
        // Taken before start(), so creating the process is part of the measured time.
        const double started = nowMs();
        child.start();
        pid = child.pid();
        if (pid <= 0)
            throw Failure(std::string("cannot start ") + what + " " + program.toStdString());
        watch.watch(pid);
        for (;;) {
            const double polled = nowMs();
            ++r.polls;
            // Asked before the checks for an ended process and for the timeout, so a window that
            // is already there wins over both.
            if (watch.poll()) {
                r.startupMs = nowMs() - started;
                break;
            }
            // A zero timeout only asks and does not wait. Without this, a crash at start would
            // show up as a timeout, 20 s later by default.
            if (child.process().waitForFinished(0))
                throw Failure(std::string(what) + " ended before its window showed\n" + child.output().toStdString());
            if (polled - started > o.timeoutMs)
                throw Failure(std::string(what) + ": no window on screen within " + std::to_string(o.timeoutMs)
                              + " ms\n" + child.output().toStdString());
            // Keeps the polls about 1 ms apart: after 0.3 ms of work it sleeps 0.7 ms, after 1.4
            // ms not at all. This step bounds how finely the start-up time is resolved.
            sleepMs(1.0 - (nowMs() - polled));
        }
        // Lets the work that follows the first window count towards the peak as well.
        sleepMs(o.settleMs);
        r.rssKib = peakRssKib(pid);
        // Asked after the reading, so a figure from a process that ended in the meantime is thrown
        // away.
        if (child.process().waitForFinished(0))
            throw Failure(std::string(what) + " ended while being measured\n" + child.output().toStdString());
    }
    // X may tidy a dead client's windows a moment after it is reaped.
    for (int i = 0; i < 200 && !x.windowsOf(pid).isEmpty(); ++i)
        sleepMs(5);
    return r;
}

int measure(const Options &o)
{
    XSession x;
    MapWatch watch;
    if (!x.isOpen() || !watch.isOpen())
        throw Failure("cannot open the X display (is DISPLAY set?)");
    if (!x.waitForWindowManager())
        throw Failure("no window manager on the display");
    if (!x.waitForTrayHost())
        throw Failure("nobody took the system tray selection");
    // For --wait-desktop the three checks above are the whole job.
    if (o.waitOnly)
        return 0;
    // One service answers all runs of both programs, so its own start is not in any measured time.
    ReferenceService service({demo});
    if (!service.isRunning())
        throw Failure("the reference service did not start");

    Series candT, floorT, candR, floorR;
    int polls = 0;
    const int total = o.warmup + o.runs;
    std::printf("start-up: %d runs each after %d warm-up rounds, alternating\n", o.runs, o.warmup);
    std::printf("  candidate: %s\n  floor:     %s\n", qPrintable(o.candidate), qPrintable(o.floor));
    std::fflush(stdout);
    for (int round = 0; round < total; ++round) {
        const bool warm = round < o.warmup;
        // Swap the order every round so neither always follows the other.
        for (int k = 0; k < 2; ++k) {
            // Round 0 runs candidate then floor, round 1 floor then candidate, and so on: C F F C.
            const bool isCand = (k == 0) == (round % 2 == 0);
            const WindowRun r = runWindowed(x, watch, service, isCand ? o.candidate : o.floor, o,
                                            isCand ? "candidate" : "floor", isCand ? o.mimeappsBytes : 0);
            if (o.verbose)
                std::printf("  %s %-9s %8.1f ms  %7ld kB  (%d polls)\n", warm ? "warm-up" : "run    ",
                            isCand ? "candidate" : "floor", r.startupMs, r.rssKib, r.polls);
            // Warm-up runs appear with --verbose but enter neither the series nor the poll count.
            if (!warm) {
                (isCand ? candT : floorT).v.push_back(r.startupMs);
                (isCand ? candR : floorR).v.push_back(r.rssKib / 1024.0);
                polls += r.polls;
            }
            std::fflush(stdout);
            sleepMs(o.gapMs);
        }
    }

    // Candidate over floor, so 1.2 means the candidate's median is 20 % higher.
    const double tRatio = candT.median() / floorT.median();
    const double rRatio = candR.median() / floorR.median();
    std::printf("                      median       min       max\n");
    std::printf("  start-up candidate %8.1f ms %8.1f ms %8.1f ms\n", candT.median(), candT.min(), candT.max());
    std::printf("  start-up floor     %8.1f ms %8.1f ms %8.1f ms\n", floorT.median(), floorT.min(), floorT.max());
    std::printf("  peak RSS candidate %8.1f MiB%7.1f MiB%7.1f MiB\n", candR.median(), candR.min(), candR.max());
    std::printf("  peak RSS floor     %8.1f MiB%7.1f MiB%7.1f MiB\n", floorR.median(), floorR.min(), floorR.max());
    std::printf("  ratio start-up (median) %.3f\n  ratio peak RSS (median) %.3f\n", tRatio, rRatio);
    // polls sums both programs, hence twice the runs: 3000 polls in 15 runs give 100.0.
    std::printf("  %.1f polls for the window per run\n", double(polls) / (2 * o.runs));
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options o = parseOptions(app.arguments());
    struct sigaction action { };
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESTART; // Xlib must not see EINTR; the sleeps look at the flag
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    try {
        return measure(o);
    } catch (const Failure &failure) {
        // Empties stdout first, so the lines printed so far come before the error when both go to
        // one place.
        std::fflush(stdout);
        std::fprintf(stderr, "bench-startup: %s\n", failure.what());
        return 1;
    }
}
