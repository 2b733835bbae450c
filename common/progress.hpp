// --progress: how far a run has come, on standard error, from a thread of
// its own that the option alone starts.  From the first second on, a report
// such as
//   oddrank: 12 of 200 values (6.0%), 0:03 elapsed, about 0:47 left
// is redrawn in place about four times a second on a terminal (shortened to
// its width, each redraw erasing to the end of the line, and the line
// erased at the end, so that what the run writes next starts a clean line
// whatever the terminal's width became), and written as a line of its own
// once a second elsewhere, with a last line as the run ends (after any
// report), so that a log ends with the final count; on the terminal that standard input is typed
// on, there is none.  Without a count (--no-count) the total is not known:
// a report says the values done and, when standard input is a regular
// file, the share of its bytes that the values done took (oddrank) or that
// were read (rampsum, whose reader holds a block ahead of its values, or
// pieces in threads) and the time that leaves, as in
//   oddrank: 12 values (6.0% of the input), 0:03 elapsed, about 0:47 left
// The run only stores counts into a Meter; the reporter reads them.  It is
// stopped before the run writes its answer or a diagnostic, so that the two
// never write at once.
//
// The reports are a courtesy that never changes the run's standard output
// or exit status: the reporter takes no memory (its lines are built in
// fixed buffers), and a report that cannot be written (standard error a
// pipe whose reader has gone, a full disk) ends the reports, not the run.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/threads.hpp"

namespace progress {

using clock = std::chrono::steady_clock;

// What a run tells its reporter.  `done` counts toward the total (values
// read, values counted) while `counting` holds; after it the run is in the
// stage that follows (rampsum's sort), of `done` values.  Relaxed stores:
// a report may lag, but costs the run nothing it would notice.
//
// Without a count, from a regular file, a run that sets `offsets` (before
// the reporter starts) keeps in `taken` the bytes of the input that its
// values done took, from where it started; the reporter then goes by them
// rather than by the bytes read, which run ahead of the values done by all
// that the reader holds.  A run that counts its values as it reads them
// cannot afford to look up its offset at every value: the reporter sets
// `asked` every ask_interval, and the run answers at the next value done.
struct Meter {
    std::atomic<std::int64_t> done{0};
    std::atomic<bool> counting{true};
    bool offsets = false;
    std::atomic<std::int64_t> taken{0};
    std::atomic<bool> asked{false};
};

// What a report says, besides the counts.
struct Format {
    const char *program;
    const char *verb;  // before "D of N values": "" or "read "
    const char *after; // the stage after counting, as in "sorting 12 values"; nullptr for none
    std::int64_t total;
    bool terminal; // redrawn on the terminal of standard error (Display::redrawn)
    // With a total below 0 (no count, so none known): the descriptor of
    // standard input when it is a regular file, its offset when the run
    // started and its size (input_file()).
    int input = -1;
    std::int64_t input_from = 0;
    std::int64_t input_size = 0;
};

// The input's part of a Format, for a run without a count: its descriptor,
// where it stands and its size, when it is a regular file with bytes left.
inline void input_file(Format &f, int fd)
{
    struct stat st {};
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || at < 0 || at >= st.st_size)
        return;
    f.input = fd;
    f.input_from = at;
    f.input_size = st.st_size;
}

// How many of the input's bytes the values done took, or else have been
// read, for a run without a count; -1 when that is not known.  The
// descriptor's offset, which the run's reads move, is the kernel's: reading
// it races with nothing.
inline std::int64_t input_taken(const Format &f, const Meter &m)
{
    if (f.input < 0)
        return -1;
    const std::int64_t size = f.input_size - f.input_from;
    if (m.offsets)
        return std::clamp<std::int64_t>(m.taken.load(std::memory_order_relaxed), 0, size);
    const off_t at = lseek(f.input, 0, SEEK_CUR);
    return at < 0 ? -1 : std::clamp<std::int64_t>(at - f.input_from, 0, size);
}

// A report's text, in a buffer of its own, so that making one takes no
// memory: room for the longest (two 19-digit counts, two times of 16-digit
// hours) and more.
struct Line {
    std::array<char, 256> text{};
    std::size_t size = 0;
};

inline void add(Line &l, const char *s)
{
    for (; *s != '\0' && l.size < l.text.size(); ++s)
        l.text[l.size++] = *s;
}

inline void add(Line &l, std::int64_t v)
{
    const std::to_chars_result r = std::to_chars(l.text.data() + l.size, l.text.data() + l.text.size(), v);
    if (r.ec == std::errc())
        l.size = static_cast<std::size_t>(r.ptr - l.text.data());
}

// v as two digits, 0 to 99.
inline void add_two(Line &l, std::int64_t v)
{
    const char digits[] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10), '\0'};
    add(l, digits);
}

// M:SS, or H:MM:SS from an hour on.
inline void add_duration(Line &l, std::int64_t seconds)
{
    if (seconds >= 3600) {
        add(l, seconds / 3600);
        add(l, ":");
        add_two(l, seconds / 60 % 60);
    } else {
        add(l, seconds / 60);
    }
    add(l, ":");
    add_two(l, seconds % 60);
}

// A share in tenths of a percent, as "6.0%".
inline void add_share(Line &l, std::int64_t per_mille)
{
    add(l, per_mille / 10);
    add(l, ".");
    add(l, per_mille % 10);
    add(l, "%");
}

// The estimate of the time left: what is left goes at the pace so far.
inline void add_time_left(Line &l, std::int64_t ms, std::int64_t done, std::int64_t total)
{
    const double left =
        static_cast<double>(ms) * static_cast<double>(total - done) / static_cast<double>(done) / 1000;
    add(l, ", about ");
    add_duration(l, std::llround(std::min(left, 1e15)));
    add(l, " left");
}

// A report, and where its parts end: what is done, then ", " and the time
// elapsed, then the estimate of the time left (nothing when there is none).
// The estimate assumes that what is left goes at the pace so far; before
// anything is done there is none.
struct Parts {
    Line line;
    std::size_t done = 0;
    std::size_t elapsed = 0;
};

// `bytes` is input_taken()'s, for a run without a count: then what is done
// is the values, and with the input's bytes taken (0 to input_size -
// input_from; -1 for not known) its share, which the estimate goes by.
inline Parts parts(const Format &f, std::int64_t done, bool counting, clock::duration elapsed,
                   std::int64_t bytes = -1)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    Parts p;
    Line &l = p.line;
    add(l, f.program);
    add(l, ": ");
    bool estimate = false;
    std::int64_t of = 0;
    std::int64_t total = 0;
    if (!counting) {
        add(l, f.after);
        add(l, " ");
        add(l, done);
        add(l, done == 1 ? " value" : " values");
    } else if (f.total < 0) {
        add(l, f.verb);
        add(l, done);
        add(l, done == 1 ? " value" : " values");
        const std::int64_t size = f.input_size - f.input_from;
        if (bytes >= 0 && size > 0) {
            add(l, " (");
            add_share(l, bytes * 1000 / size);
            add(l, " of the input)");
        }
        estimate = bytes > 0 && bytes < size;
        of = bytes;
        total = size;
    } else {
        add(l, f.verb);
        add(l, done);
        add(l, " of ");
        add(l, f.total);
        add(l, f.total == 1 ? " value (" : " values (");
        add_share(l, f.total > 0 ? done * 1000 / f.total : 1000);
        add(l, ")");
        estimate = done > 0 && done < f.total;
        of = done;
        total = f.total;
    }
    p.done = l.size;
    add(l, ", ");
    add_duration(l, ms / 1000);
    add(l, " elapsed");
    p.elapsed = l.size;
    if (estimate)
        add_time_left(l, ms, of, total);
    return p;
}

// One report, without the line's end.
inline Line report(const Format &f, std::int64_t done, bool counting, clock::duration elapsed,
                   std::int64_t bytes = -1)
{
    return parts(f, done, counting, elapsed, bytes).line;
}

// The longest form of the report that fits in `room` columns (all of it
// ASCII, a column a byte): whole, then without the estimate, then without
// the time elapsed, then cut.
inline Line report_within(const Format &f, std::int64_t done, bool counting, clock::duration elapsed,
                          std::size_t room, std::int64_t bytes = -1)
{
    Parts p = parts(f, done, counting, elapsed, bytes);
    if (p.line.size > room)
        p.line.size = p.elapsed <= room ? p.elapsed : std::min(p.done, room);
    return p.line;
}

// The columns of the terminal on fd; 80 where it does not say (a
// pseudo-terminal whose size was never set says 0).
inline std::size_t columns(int fd)
{
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return 80;
    return size.ws_col;
}

// How standard error shows the reports.
enum class Display {
    lines,   // a file or a pipe: each report a line
    redrawn, // a terminal: one line, redrawn in place
    none,    // the terminal that standard input is: no report
};

// A terminal echoes what is typed on it where its cursor is, whenever it is
// typed (ahead of the reads too, while the run computes), so a report
// redrawn there would write over the typing and be left behind after it;
// the run cannot tell when someone types.  Input typed by hand comes at the
// pace of the typist, whose echo shows how far it has come, so on the
// terminal that standard input is there is no report at all: simpler than
// reporting only between reads, and sound where that is not.
inline Display display(int in_fd, int err_fd)
{
    if (isatty(err_fd) == 0)
        return Display::lines;
    struct stat in {};
    struct stat err {};
    const bool same = fstat(in_fd, &in) == 0 && fstat(err_fd, &err) == 0 && S_ISCHR(in.st_mode) &&
                      in.st_rdev == err.st_rdev;
    return same ? Display::none : Display::redrawn;
}

// A reporter; started by start(), stopped by finish().  One that was never
// started has no thread, and finish() does nothing.
struct Reporter {
    Format format{};
    Meter *meter = nullptr;
    int fd = -1; // standard error's
    clock::time_point start;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

// Writes all of the text; false when it cannot be written.
inline bool write_all(int fd, const char *text, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = write(fd, text, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        text += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// A write to a pipe whose reader has gone raises SIGPIPE, which ends the
// process, answer unwritten, before the write can fail with EPIPE.
// Ignoring the signal would change the whole process (the answer's own
// write to a closed pipe must still end it so), so the reporter's thread
// alone blocks it, from its start: the signal its write raises is then
// directed at that thread and left pending there.  The trap is the
// pending signal: unblocked, it would be delivered at once and end the
// process after all, so it is taken with sigtimedwait first, and the
// thread ends with it blocked.
inline sigset_t sigpipe_set()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

inline void drop_pending_sigpipe()
{
    const sigset_t set = sigpipe_set();
    const timespec now{};
    while (sigtimedwait(&set, nullptr, &now) == SIGPIPE) {
    }
}

// The reports on a terminal: a line that wraps would leave a row behind at
// each redraw, as \r goes back on the last row only, and one that fills the
// last column wraps the cursor on some terminals, so that column stays
// free; the width is read again at every redraw, so that a resized
// terminal is followed.  Each redraw erases what is left of the row after
// it (ESC [ K), and the end erases the row, so that nothing the terminal
// still shows of an earlier, longer line is left, whatever its width was.
inline bool draw(Reporter &r, std::int64_t done, bool counting, clock::duration elapsed, std::int64_t bytes)
{
    const std::size_t room = columns(r.fd) - 1;
    const Line line = report_within(r.format, done, counting, elapsed, room, bytes);
    std::array<char, sizeof line.text + 4> out{};
    out[0] = '\r';
    std::memcpy(out.data() + 1, line.text.data(), line.size);
    std::memcpy(out.data() + 1 + line.size, "\x1b[K", 3);
    return write_all(r.fd, out.data(), line.size + 4);
}

// A report elsewhere: a line of its own.
inline bool write_line(Reporter &r, std::int64_t done, bool counting, clock::duration elapsed,
                       std::int64_t bytes)
{
    Line line = report(r.format, done, counting, elapsed, bytes);
    line.size = std::min(line.size, line.text.size() - 1);
    line.text[line.size++] = '\n';
    return write_all(r.fd, line.text.data(), line.size);
}

// Without a count, a run that keeps its bytes taken is asked for them this
// often, between the reports too, so that they lag the values done by
// little more than a value; 50 system calls a second are nothing to it.
constexpr clock::duration ask_interval = std::chrono::milliseconds(20);

inline void run_reporter(Reporter &r)
{
    const sigset_t pipe = sigpipe_set();
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const clock::duration interval =
        r.format.terminal ? std::chrono::milliseconds(250) : std::chrono::seconds(1);
    const bool ask = r.meter->offsets && r.format.input >= 0;
    clock::time_point next = r.start + std::chrono::seconds(1);
    bool shown = false;
    bool written = true;
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        if (ask)
            r.meter->asked.store(true, std::memory_order_relaxed);
        const clock::time_point until = ask ? std::min(next, clock::now() + ask_interval) : next;
        if (r.wake.wait_until(lock, until, [&r] { return r.stop; }))
            break;
        const clock::time_point now = clock::now();
        if (now < next)
            continue;
        // counting before done: once it is cleared, done is the next stage's.
        const bool counting = r.meter->counting.load(std::memory_order_acquire);
        const std::int64_t done = r.meter->done.load(std::memory_order_relaxed);
        const std::int64_t bytes = input_taken(r.format, *r.meter);
        written = r.format.terminal ? draw(r, done, counting, now - r.start, bytes)
                                    : write_line(r, done, counting, now - r.start, bytes);
        if (!written)
            break;
        shown = true;
        next = now + interval;
    }
    // The end: the terminal's line erased; elsewhere, after any report, the
    // last one, of the run's final count.
    if (written && shown) {
        if (r.format.terminal) {
            written = write_all(r.fd, "\r\x1b[K", 4);
        } else {
            const bool counting = r.meter->counting.load(std::memory_order_acquire);
            const std::int64_t done = r.meter->done.load(std::memory_order_relaxed);
            written = write_line(r, done, counting, clock::now() - r.start, input_taken(r.format, *r.meter));
        }
    }
    if (!written)
        drop_pending_sigpipe();
}

inline void start(Reporter &r, const Format &format, Meter &meter, int fd, clock::time_point start)
{
    r.format = format;
    r.meter = &meter;
    r.fd = fd;
    r.start = start;
    // Reports are a courtesy: a process that cannot have one more thread
    // runs without them.
    r.thread = threads::try_start([&r] { run_reporter(r); });
}

// Stops the reporter, its line cleared, before the run writes again.
inline void finish(Reporter &r)
{
    if (!r.thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.stop = true;
    }
    r.wake.notify_one();
    r.thread.join();
}

} // namespace progress
