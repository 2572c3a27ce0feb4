// Hotkey latency and idle wake-ups of the running program.
//
//   bench-hotkey PROGRAM [presses (20)] [idle seconds (20)]
//
// Plays the service itself on 127.0.0.1, so the moment a request arrives is
// known exactly; holds the keyboard the way a fullscreen game does; presses
// Ctrl+F7 and Ctrl+F8 through XTest and times each press to its request.
// Then counts the context switches of every thread of the program while idle.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "holdkeyboard.h"
#include "loopback.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    // The double representation keeps fractions: 1500 microseconds become 1.5, where an integer
    // cast would give 1.
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Service {
    int listener = -1;
    std::vector<int> clients;
    int port = 0;

    Service() { listener = listenOnLoopback(16, &port); }

    // Waits for one whole request; returns its body, or "" on time-out.
    std::string next(int timeoutMs, int *client)
    {
        // One deadline covers the whole call: with 2000 ms, a first poll that takes 500 ms leaves
        // 1500 ms for the rest, so a request arriving in small parts cannot stretch the wait.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // Kept between calls, so bytes read past the end of one request are still there for the
        // next call. They are tried before polling, since data already read from the socket no
        // longer makes it ready.
        static std::string buffer;
        static int bufferClient = -1;
        for (;;) {
            std::string body;
            if (bufferClient >= 0 && takeRequest(buffer, &body)) {
                *client = bufferClient;
                return body;
            }
            // Rebuilt each round because the clients change. The listener sits at index 0, so the
            // clients start at 1; one accepted in this round has no entry yet and is first polled
            // in the next.
            std::vector<pollfd> fds {{listener, POLLIN, 0}};
            for (int c : clients)
                fds.push_back({c, POLLIN, 0});
            const int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0 || poll(fds.data(), fds.size(), left) <= 0)
                return "";
            if (fds[0].revents & POLLIN)
                clients.push_back(accept(listener, nullptr, nullptr));
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char chunk[4096];
                const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
                // Zero means the peer closed, a negative value that the read failed. Either way
                // the connection goes, along with any half request it left in the buffer. Clients
                // not reached after the break stay readable, so the next poll reports them again.
                if (got <= 0) {
                    close(fds[i].fd);
                    clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
                    if (bufferClient == fds[i].fd) {
                        bufferClient = -1;
                        buffer.clear();
                    }
                    break;
                }
                buffer.append(chunk, size_t(got));
                bufferClient = fds[i].fd;
            }
        }
    }

    static void answer(int client, const std::string &body)
    {
        const std::string reply = httpReply(body);
        (void)!write(client, reply.data(), reply.size());
    }
};

// Adds up both kinds of context switch over the threads alive now, or returns -1 when the process
// has no task folder. The kernel counts from each thread's start, so one reading says little and
// callers compare two.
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
            // The match must be at the start of the line: the second name contains the first, so a
            // plain search would not tell them apart.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
        }
    }
    closedir(dir);
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-hotkey PROGRAM [presses] [idle seconds]\n");
        return 2;
    }
    // Text that is not a number becomes 0, which skips the press loop and leaves the latencies
    // empty.
    const int presses = argc > 2 ? std::atoi(argv[2]) : 20;
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 20;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;

    Service service;
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
    char home[] = "/tmp/bench-hotkey-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    const std::string config = std::string(home) + "/config/Sorvant";
    const std::string runtime = std::string(home) + "/runtime";
    (void)!std::system(("mkdir -p '" + config + "' '" + runtime + "' && chmod 700 '" + runtime + "'").c_str());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts and reads it.
    std::ofstream(config + "/Traylet.conf") << "[General]\nUserid=u\nPlayerid=p\nPassword=pw\nShowSettings=false\n";

    // The service got its port before the fork, so the child can put it in the URL. The variables
    // are set in the child alone and leave this process as it was.
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("TRAYLET_SERVICE_URL", ("http://127.0.0.1:" + std::to_string(service.port) + "/et.php").c_str(), 1);
        execl(argv[1], argv[1], static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which then notices the failure as a time-out on the first request.
        _exit(127);
    }

    // The start-up chain: four requests.
    int client = -1;
    // Each request is answered before the next is awaited, and each has its own ten seconds.
    for (int i = 0; i < 4; ++i) {
        const std::string body = service.next(10000, &client);
        if (body.empty()) {
            std::fprintf(stderr, "bench-hotkey: the start-up chain did not arrive\n");
            kill(pid, SIGKILL);
            return 1;
        }
        Service::answer(client, answerFor(body));
    }
    usleep(300000);

    // Taken only after the start-up requests are answered. A failed grab does not end the run but
    // is printed with the results, as the latencies then describe an easier case.
    const bool grabbed = holdKeyboard(display);

    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < presses; ++i) {
        const KeyCode key = XKeysymToKeycode(display, i % 2 == 0 ? XK_F7 : XK_F8);
        XTestFakeKeyEvent(display, control, True, 0);
        // Waits until the server has handled the Control press, so the clock covers the function
        // key alone.
        XSync(display, False);
        const auto start = Clock::now();
        XTestFakeKeyEvent(display, key, True, 0);
        // Sends the press without waiting for the server's reply; a round trip here would be
        // counted in the latency.
        XFlush(display);
        const std::string body = service.next(2000, &client);
        const auto end = Clock::now();
        XTestFakeKeyEvent(display, key, False, 0);
        XTestFakeKeyEvent(display, control, False, 0);
        XSync(display, False);
        // A missed press adds no latency, so the time-out of 2000 ms does not distort the median;
        // it shows up in the count and the exit code instead.
        if (body.empty()) {
            ++missed;
        } else {
            latencies.push_back(ms(end - start));
            Service::answer(client, answerFor(body));
        }
        usleep(100000);
    }
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);

    // Idle: nothing to do, nothing should wake.
    usleep(1000000);
    // Read after a second's rest, so that work left over from the last press is not counted as
    // idle. With 1500 here and 1540 afterwards, the result is 40.
    const long before = switches(pid);
    sleep(unsigned(idleSeconds));
    const long after = switches(pid);

    kill(pid, SIGTERM);
    // Waits for the program to be gone before its home folder is removed, so it cannot write there
    // during the removal.
    waitpid(pid, nullptr, 0);
    (void)!std::system(("rm -rf '" + std::string(home) + "'").c_str());

    std::sort(latencies.begin(), latencies.end());
    // For an even count this is the upper of the two middle values: of 20 sorted latencies, index
    // 10, the eleventh. With no answers both figures are 0, so the result lines are still printed.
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
