// The benchmarks' own service on 127.0.0.1: a thread that answers every
// request at once on the connection it came on, counts connections and
// requests by kind, and can answer as a hostile service does instead.
#ifndef BENCH_SERVICE_H
#define BENCH_SERVICE_H

#include "loopback.h"

#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Named apart from Xlib's Status macro.
enum Kind { AskProfile, AskStatus, AskName, AskRate, AskLock, AskUnlock, KindCount };

// Plain substring tests, where the first hit wins: a body holding both "status=1" and "name=1"
// counts as AskStatus.
inline Kind kindOf(const std::string &body)
{
    if (body.find("status=1") != std::string::npos)
        return AskStatus;
    if (body.find("name=1") != std::string::npos)
        return AskName;
    if (body.find("rate=1") != std::string::npos)
        return AskRate;
    // "unlock=1" holds "lock=1": it is asked first.
    if (body.find("unlock=1") != std::string::npos)
        return AskUnlock;
    if (body.find("lock=1") != std::string::npos)
        return AskLock;
    // A body that matches none of the marks above counts as a profile request, so kinds always
    // adds up to requests.
    return AskProfile;
}

struct Counts {
    long connections = 0;
    long closed = 0;
    long requests = 0;
    // Indexed by Kind; KindCount has to stay last in the enum, since it gives the size.
    long kinds[KindCount] = {};
    Clock::time_point lastRequest = Clock::now(); // when the last one was whole
    long hostileEnded = 0; // hostile answers over, the program having hung up or not
    long hostileCut = 0; // of those, the ones the program hung up on
    double hostileSeconds = 0; // how long the last one lasted
};

// Answers a misbehaving service gives instead of the good one.
enum class Hostile { Good, GzipBomb, HugePlain, EndlessHeaders, Drip };

// Gigabytes of zeros in one gzip stream of about a megabyte per gigabyte.
inline std::string gzipBomb(int mebibytes)
{
    z_stream stream {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own,
    // as Content-Encoding: gzip needs.
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    for (int i = 0; i < mebibytes; ++i) {
        stream.next_in = reinterpret_cast<Bytef *>(&zeros[0]);
        stream.avail_in = uInt(zeros.size());
        // A full output buffer means deflate may hold more, so it is called again until it leaves
        // room. The last block passes Z_FINISH, which also writes the trailer; for zero mebibytes
        // the loop never runs and the result is empty.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, i + 1 == mebibytes ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// Answers every request as soon as it is whole, on the connection it came
// on, and keeps that connection open until the program closes it.
class Service {
public:
    Service()
    {
        listener = listenOnLoopback(64, &port);
        (void)!pipe2(wake, O_CLOEXEC);
        // Started in the body, not in an initialiser: by now lock, changed and current exist,
        // although they are declared after thread, and run() uses them.
        thread = std::thread([this] { run(); });
    }

    ~Service()
    {
        // The flag ends the feeders, the byte in the pipe ends run(), whose poll has no timeout.
        // Both are needed.
        stopping = true;
        (void)!write(wake[1], "", 1);
        // Joined before the feeders are walked, because serve() on that thread adds to them. Once
        // it has ended, clients can be read without a lock too.
        thread.join();
        for (std::thread &feeder : feeders)
            feeder.join();
        for (const auto &client : clients)
            close(client.first);
        close(listener);
        close(wake[0]);
        close(wake[1]);
    }

    Counts counts()
    {
        // Hands out a copy taken under the lock, so its fields belong to the same moment.
        std::lock_guard<std::mutex> guard(lock);
        return current;
    }

    // True once done(counts) holds; false after timeoutMs.
    bool waitFor(const std::function<bool(const Counts &)> &done, int timeoutMs)
    {
        // done runs with the lock held, at once and again after each update(). It must not call
        // counts(), which would take the same mutex twice.
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return done(current); });
    }

    // Waits until no request has come for quietMs; false after timeoutMs.
    bool waitQuiet(int quietMs, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            // lastRequest starts at the time of construction, so a service that was never asked
            // counts as quiet once quietMs have passed since then. With quietMs 200 the answer
            // comes at about 200 to 250 ms, because of the 50 ms steps.
            const auto last = counts().lastRequest;
            if (Clock::now() - last >= std::chrono::milliseconds(quietMs))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    int port = 0;
    // Read once for each request, so a change also takes effect on connections already open, from
    // their next request on.
    std::atomic<Hostile> hostile {Hostile::Good};
    // Feeders read this without the lock: fill it before setting hostile to GzipBomb, and leave it
    // alone while such an answer is under way.
    std::string bomb; // the gzip body of Hostile::GzipBomb

private:
    // Sends one hostile answer until the program hangs up, or for 60 s.
    void feed(int client, Hostile how)
    {
        // Runs on a thread of its own, so that a slow or endless answer does not hold up run().
        // The 60 s count from here, over all sendAll calls together.
        const auto started = Clock::now();
        auto sendAll = [&](const std::string &data) {
            for (size_t at = 0; at < data.size();) {
                pollfd out {client, POLLOUT, 0};
                // The 200 ms limit on poll lets a feeder whose peer reads nothing still notice
                // stopping and the deadline.
                if (stopping || Clock::now() - started > std::chrono::seconds(60) || poll(&out, 1, 200) < 0)
                    return false;
                if (out.revents & (POLLERR | POLLHUP))
                    return false;
                if (!(out.revents & POLLOUT))
                    continue;
                // MSG_DONTWAIT keeps a full socket from blocking past the checks above; EAGAIN
                // then adds 0 to at and the same piece is tried again. MSG_NOSIGNAL turns a broken
                // connection into an error instead of a SIGPIPE that would end the benchmark.
                const ssize_t sent = send(client, data.data() + at, std::min<size_t>(data.size() - at, 65536),
                                          MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent < 0 && errno != EAGAIN)
                    return false;
                at += size_t(std::max<ssize_t>(sent, 0));
            }
            return true;
        };
        bool cut = false;
        switch (how) {
        case Hostile::GzipBomb:
            cut = !sendAll("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\nContent-Length: "
                           + std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
            break;
        case Hostile::HugePlain:
            cut = !sendAll("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
            // 1024 pieces of 1 MiB make 1 GiB, with no Content-Length to announce it.
            for (int i = 0; !cut && i < 1024; ++i)
                cut = !sendAll(std::string(1 << 20, 'N'));
            break;
        case Hostile::EndlessHeaders:
            cut = !sendAll("HTTP/1.1 200 OK\r\n");
            for (long i = 0; !cut && Clock::now() - started < std::chrono::seconds(60); ++i)
                cut = !sendAll("X-Filler-" + std::to_string(i) + ": " + std::string(100, 'a') + "\r\n");
            break;
        case Hostile::Drip:
            cut = !sendAll("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n");
            // One byte each 100 ms, 600 times, is about 60 s. The header promises 1000 bytes, so
            // the body stays incomplete even at the end.
            for (int i = 0; !cut && i < 600; ++i) {
                usleep(100000);
                cut = !sendAll("N");
            }
            break;
        case Hostile::Good:
            break;
        }
        const double lasted = seconds(Clock::now() - started);
        // This is the duplicate made in serve(). The connection itself stays open through run()'s
        // own descriptor, which still sees the program hang up and counts it in closed.
        close(client);
        update([cut, lasted](Counts &c) {
            ++c.hostileEnded;
            c.hostileCut += cut;
            c.hostileSeconds = lasted;
        });
    }

    void run()
    {
        for (;;) {
            // Built anew each turn, as accepting and serving change clients. Slot 0 is the wake
            // pipe, slot 1 the listener, and connections start at 2.
            std::vector<pollfd> fds {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (const auto &client : clients)
                fds.push_back({client.first, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) <= 0)
                continue;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN) {
                const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    clients[client];
                    update([](Counts &c) { ++c.connections; });
                }
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                // Any event will do, errors and hang-ups included: the read in serve() then
                // returns 0 or less and the connection is dropped.
                if (fds[i].revents)
                    serve(fds[i].fd);
            }
        }
    }

    void serve(int client)
    {
        char chunk[8192];
        // One read per event, so this does not block and a busy connection cannot starve the
        // others.
        const ssize_t got = read(client, chunk, sizeof chunk);
        if (got <= 0) {
            close(client);
            clients.erase(client);
            update([](Counts &c) { ++c.closed; });
            return;
        }
        std::string &buffer = clients[client];
        buffer.append(chunk, size_t(got));
        std::string request;
        // A chunk may complete no request, one or several; what is left over waits in the
        // connection's buffer for the next read.
        while (takeRequest(buffer, &request)) {
            const Clock::time_point arrived = Clock::now();
            const Kind kind = kindOf(request);
            const Hostile how = hostile;
            if (how != Hostile::Good) {
                // The feeder gets its own descriptor, so that serve() closing the original cannot
                // leave it writing to a reused number.
                const int copy = fcntl(client, F_DUPFD_CLOEXEC, 0);
                feeders.emplace_back([this, copy, how] { feed(copy, how); });
                update([kind, arrived](Counts &c) {
                    ++c.requests;
                    ++c.kinds[kind];
                    c.lastRequest = arrived;
                });
                continue;
            }
            const std::string reply = httpReply(answerFor(request));
            (void)!write(client, reply.data(), reply.size());
            // Counted after the write: whoever sees the request through waitFor knows the reply
            // has already been given to the socket.
            update([kind, arrived](Counts &c) {
                ++c.requests;
                ++c.kinds[kind];
                c.lastRequest = arrived;
            });
        }
    }

    // The one way to change current. Waiters are woken after the lock is released, so they can
    // take it at once to test their condition.
    void update(const std::function<void(Counts &)> &change)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            change(current);
        }
        changed.notify_all();
    }

    int listener = -1;
    int wake[2] = {-1, -1};
    std::map<int, std::string> clients;
    std::thread thread;
    std::vector<std::thread> feeders;
    std::atomic<bool> stopping {false};
    std::mutex lock;
    std::condition_variable changed;
    Counts current;
};

#endif
