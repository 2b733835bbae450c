// --progress: how far a run has come, on standard error, from a thread of
// its own that the option alone starts.  From the first second on, a report
// such as
//   oddrank: 12 of 200 values (6.0%), 0:03 elapsed, about 0:47 left
// is redrawn in place about four times a second on a terminal (and cleared
// at the end, so that what the run writes next starts a clean line), and
// written as a line of its own once a second elsewhere.  Without a count
// (--no-count) the total is not known: a report says the values done and,
// when standard input is a regular file, the share of its bytes read and
// the time that leaves, as in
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
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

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
    bool terminal;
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

// A report of a run without a count: the values done, and with `bytes` of
// the input's (0 to input_size - input_from; -1 for not known) its share.
inline std::string report_to_end(const Format &f, std::int64_t done, std::int64_t bytes, std::int64_t ms)
{
    std::string line =
        std::string(f.program) + ": " + f.verb + std::to_string(done) + (done == 1 ? " value" : " values");
    const std::int64_t size = f.input_size - f.input_from;
    if (bytes >= 0 && size > 0) {
        const std::int64_t per_mille = bytes * 1000 / size;
        line +=
            " (" + std::to_string(per_mille / 10) + "." + std::to_string(per_mille % 10) + "% of the input)";
    }
    line += ", " + duration(ms / 1000) + " elapsed";
    if (bytes > 0 && bytes < size)
        line += time_left(ms, bytes, size);
    return line;
}

// One report, without the line's end.  The estimate assumes that what is
// left goes at the pace so far; before anything is done there is none.
// `bytes` is input_read()'s, for a run without a count.
inline std::string report(const Format &f, std::int64_t done, bool counting, clock::duration elapsed,
                          std::int64_t bytes = -1)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::string line = std::string(f.program) + ": ";
    if (!counting) {
        const char *noun = done == 1 ? " value, " : " values, ";
        return line + f.after + " " + std::to_string(done) + noun + duration(ms / 1000) + " elapsed";
    }
    if (f.total < 0)
        return report_to_end(f, done, bytes, ms);
    const std::int64_t per_mille = f.total > 0 ? done * 1000 / f.total : 1000;
    line += std::string(f.verb) + std::to_string(done) + " of " + std::to_string(f.total) +
            (f.total == 1 ? " value (" : " values (") + std::to_string(per_mille / 10) + "." +
            std::to_string(per_mille % 10) + "%), " + duration(ms / 1000) + " elapsed";
    if (done > 0 && done < f.total)
        line += time_left(ms, done, f.total);
    return line;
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
    std::size_t shown = 0; // the length of the line on the terminal
    std::unique_lock<std::mutex> lock(r.mutex);
    while (!r.wake.wait_until(lock, next, [&r] { return r.stop; })) {
        const clock::time_point now = clock::now();
        // counting before done: once it is cleared, done is the next stage's.
        const bool counting = r.meter->counting.load(std::memory_order_acquire);
        const std::string line = report(r.format, r.meter->done.load(std::memory_order_relaxed), counting,
                                        now - r.start, input_read(r.format));
        if (r.format.terminal) {
            *r.err << '\r' << line;
            if (line.size() < shown)
                *r.err << std::string(shown - line.size(), ' ');
            shown = std::max(shown, line.size());
        } else {
            *r.err << line << '\n';
        }
        r.err->flush();
        next = now + interval;
    }
    if (shown > 0)
        *r.err << '\r' << std::string(shown, ' ') << '\r' << std::flush;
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
    try {
        r.thread = std::thread(run_reporter, std::ref(r));
    } catch (const std::system_error &) {
    }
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
