// --progress: how far a run has come, on standard error, from a thread of
// its own that the option alone starts.  From the first second on, a report
// such as
//   oddrank: 12 of 200 values (6.0%), 0:03 elapsed, about 0:47 left
// is redrawn in place about four times a second on a terminal (shortened to
// its width, and cleared at the end, so that what the run writes next
// starts a clean line), and written as a line of its own once a second
// elsewhere; on the terminal that standard input is typed on, there is
// none.  Without a count (--no-count) the total is not known: a report
// says the values done and, when standard input is a regular file, the
// share of its bytes read and the time that leaves, as in
//   oddrank: 12 values (6.0% of the input), 0:03 elapsed, about 0:47 left
// The run only stores counts into a Meter; the reporter reads them.  It is
// stopped before the run writes its answer or a diagnostic, so that the two
// never write at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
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
struct Meter {
    std::atomic<std::int64_t> done{0};
    std::atomic<bool> counting{true};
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

// How many of the input's bytes have been read, for a run without a count;
// -1 when that is not known.  The descriptor's offset, which the run's
// reads move, is the kernel's: reading it races with nothing.
inline std::int64_t input_read(const Format &f)
{
    if (f.input < 0)
        return -1;
    const off_t at = lseek(f.input, 0, SEEK_CUR);
    return at < 0 ? -1 : std::clamp<std::int64_t>(at - f.input_from, 0, f.input_size - f.input_from);
}

// M:SS, or H:MM:SS from an hour on.
inline std::string duration(std::int64_t seconds)
{
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

// The estimate of the time left: what is left goes at the pace so far.
inline std::string time_left(std::int64_t ms, std::int64_t done, std::int64_t total)
{
    const double left =
        static_cast<double>(ms) * static_cast<double>(total - done) / static_cast<double>(done) / 1000;
    return ", about " + duration(std::llround(left)) + " left";
}

// A report in its parts, each but the first starting ", ": what is done,
// the time elapsed and the estimate of the time left (empty when there is
// none).  The estimate assumes that what is left goes at the pace so far;
// before anything is done there is none.
struct Parts {
    std::string done;
    std::string elapsed;
    std::string left;
};

// `bytes` is input_read()'s, for a run without a count: then what is done
// is the values, and with the input's bytes read (0 to input_size -
// input_from; -1 for not known) its share, which the estimate goes by.
inline Parts parts(const Format &f, std::int64_t done, bool counting, clock::duration elapsed,
                   std::int64_t bytes = -1)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    Parts p;
    p.elapsed = ", " + duration(ms / 1000) + " elapsed";
    p.done = std::string(f.program) + ": ";
    if (!counting) {
        p.done += f.after + (" " + std::to_string(done)) + (done == 1 ? " value" : " values");
        return p;
    }
    if (f.total < 0) {
        p.done += f.verb + std::to_string(done) + (done == 1 ? " value" : " values");
        const std::int64_t size = f.input_size - f.input_from;
        if (bytes >= 0 && size > 0) {
            const std::int64_t per_mille = bytes * 1000 / size;
            p.done += " (" + std::to_string(per_mille / 10) + "." + std::to_string(per_mille % 10) +
                      "% of the input)";
        }
        if (bytes > 0 && bytes < size)
            p.left = time_left(ms, bytes, size);
        return p;
    }
    const std::int64_t per_mille = f.total > 0 ? done * 1000 / f.total : 1000;
    p.done += std::string(f.verb) + std::to_string(done) + " of " + std::to_string(f.total) +
              (f.total == 1 ? " value (" : " values (") + std::to_string(per_mille / 10) + "." +
              std::to_string(per_mille % 10) + "%)";
    if (done > 0 && done < f.total)
        p.left = time_left(ms, done, f.total);
    return p;
}

// One report, without the line's end.
inline std::string report(const Format &f, std::int64_t done, bool counting, clock::duration elapsed,
                          std::int64_t bytes = -1)
{
    const Parts p = parts(f, done, counting, elapsed, bytes);
    return p.done + p.elapsed + p.left;
}

// The longest form of the report that fits in `room` columns (all of it
// ASCII, a column a byte): whole, then without the estimate, then without
// the time elapsed, then cut.
inline std::string report_within(const Format &f, std::int64_t done, bool counting, clock::duration elapsed,
                                 std::size_t room, std::int64_t bytes = -1)
{
    const Parts p = parts(f, done, counting, elapsed, bytes);
    for (const std::string &line : {p.done + p.elapsed + p.left, p.done + p.elapsed}) {
        if (line.size() <= room)
            return line;
    }
    return p.done.substr(0, room);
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
    const Meter *meter = nullptr;
    std::ostream *err = nullptr;
    clock::time_point start;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

inline void run_reporter(Reporter &r)
{
    const clock::duration interval =
        r.format.terminal ? std::chrono::milliseconds(250) : std::chrono::seconds(1);
    clock::time_point next = r.start + std::chrono::seconds(1);
    // On a terminal: the columns written since the line's start, the report
    // and the spaces after it.
    std::size_t shown = 0;
    std::unique_lock<std::mutex> lock(r.mutex);
    while (!r.wake.wait_until(lock, next, [&r] { return r.stop; })) {
        const clock::time_point now = clock::now();
        // counting before done: once it is cleared, done is the next stage's.
        const bool counting = r.meter->counting.load(std::memory_order_acquire);
        const std::int64_t done = r.meter->done.load(std::memory_order_relaxed);
        const std::int64_t bytes = input_read(r.format);
        if (r.format.terminal) {
            // The width is read again at every redraw, so that a resized
            // terminal is followed.  A line that wraps would leave a row
            // behind at each redraw, as \r goes back on the last row only;
            // and one that fills the last column wraps the cursor on some
            // terminals, so that column stays free.  What the last redraw
            // left past the new line is blanked, within the same room.
            const std::size_t room = columns(STDERR_FILENO) - 1;
            const std::string line = report_within(r.format, done, counting, now - r.start, room, bytes);
            const std::size_t blank = std::min(shown, room);
            *r.err << '\r' << line;
            if (line.size() < blank)
                *r.err << std::string(blank - line.size(), ' ');
            shown = std::max(line.size(), blank);
        } else {
            *r.err << report(r.format, done, counting, now - r.start, bytes) << '\n';
        }
        r.err->flush();
        next = now + interval;
    }
    if (const std::size_t blank = std::min(shown, columns(STDERR_FILENO) - 1); blank > 0)
        *r.err << '\r' << std::string(blank, ' ') << '\r' << std::flush;
}

inline void start(Reporter &r, const Format &format, const Meter &meter, std::ostream &err,
                  clock::time_point start)
{
    r.format = format;
    r.meter = &meter;
    r.err = &err;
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
