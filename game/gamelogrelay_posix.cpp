// traylet-gamelog: carries a game's output from a pipe into its log, never
// more than a bound, for as long as the game writes, whether the program
// that started it still runs or not. No Qt: a few KiB of memory per game.
//
//   fd 0  the read end of the pipe the game writes to (its stdout and stderr)
//   fd 1  the log, a regular file the program opened for it
//   fd 3  one byte once the relay reads, then held until it ends: the
//         program starts the game only after that byte, and sees the end there
//   argv[1]  the bound in bytes
//
// The game must never be stopped, signalled or held up by its log: the pipe
// is read at once, always, whatever becomes of the writing (a full disk, a
// file size limit), and the relay ignores the signals a session, a terminal
// or a "pkill" by name would send it, so the game never writes into a pipe
// nobody reads (which would send it SIGPIPE). It ends when the last writer
// (the game and whatever inherited its output) has closed the pipe.
//
// Within the bound the log is the output as written. Past it, the log keeps
// its first half (how the game started) and the newest output after a note
// saying what was left out, beginning with the whole line the cut fell in:
// the last line is always the game's last line, whole. Output that could not
// be written (a full disk) is marked as left out, never left as a hole.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

const char Note[] = "\n[sorvant-traylet: the game's output in between was left out: the log keeps at most "
                    "its first half and the newest]\n";
const char Lost[] = "\n[sorvant-traylet: the game's output in between was lost: the log could not be written]\n";

// Where the next byte goes, and whether output was lost since.
off_t at = 0;
bool lost = false;

// The line under way: what was written of it since its last line end, kept
// so that a cut can begin with it. A longer line keeps only its start.
char line[16 * 1024];
size_t lineSize = 0;

// Follows the line under way through what reached the file.
void keepLine(const char *data, size_t size)
{
    if (const char *end = static_cast<const char *>(::memrchr(data, '\n', size))) {
        lineSize = 0;
        size -= size_t(end + 1 - data);
        data = end + 1;
    }
    const size_t kept = std::min(size, sizeof line - lineSize);
    std::memmove(line + lineSize, data, kept);
    lineSize += kept;
}

// Writes at the end of the log as much as the file takes: only what was
// written moves the end, so a refused write leaves no hole.
bool writeOut(const char *data, size_t size)
{
    bool whole = true;
    const char *const from = data;
    while (size > 0) {
        const ssize_t n = ::pwrite(1, data, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        // A full disk or a refused write: the output is dropped, the pipe still read.
        if (n <= 0) {
            whole = false;
            break;
        }
        data += n;
        size -= size_t(n);
        at += n;
    }
    keepLine(from, size_t(data - from));
    return whole;
}

// The game's own output: after a loss, first a mark of it, whole or not at all.
void writeOutput(const char *data, size_t size)
{
    if (lost) {
        const off_t before = at;
        if (!writeOut(Lost, sizeof Lost - 1)) {
            if (::ftruncate(1, before) == 0)
                at = before;
            return;
        }
        lost = false;
    }
    if (!writeOut(data, size))
        lost = true;
}

} // namespace

int main(int argc, char **argv)
{
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2})
        std::signal(signal, SIG_IGN);
    const long long parsed = argc > 1 ? std::atoll(argv[1]) : 0;
    const off_t bound = parsed > 0 ? off_t(parsed) : off_t(8) * 1024 * 1024;
    const off_t head = bound / 2;
    // Room for bursts: the game is held up only while the pipe is full.
    ::fcntl(0, F_SETPIPE_SZ, 1024 * 1024);
    // Ready: the program may hand the pipe to the game.
    while (::write(3, "r", 1) < 0 && errno == EINTR) { }

    static char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const size_t size = size_t(got);
        if (at + off_t(size) > bound) {
            // Past the bound: back to the end of the first half, with the
            // note, then the start of the line the cut falls in.
            if (::ftruncate(1, head) == 0) {
                // After a loss the line under way has a hole: the note covers it.
                char under[sizeof line];
                const size_t underSize = lost ? 0 : lineSize;
                std::memcpy(under, line, underSize);
                at = head;
                lost = false;
                writeOut(Note, sizeof Note - 1);
                writeOut(under, underSize);
            }
        }
        if (at + off_t(size) <= bound)
            writeOutput(buffer, size);
        else
            lost = true;
    }
    return 0;
}
