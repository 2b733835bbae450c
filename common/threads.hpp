// The threads a run asks for with -j N, and what it does with fewer: a
// process may be refused a thread (too many of them, or no address space
// left for another stack), and the run then goes on with those it has, to
// the same answer.  Each place that starts threads says what the missing
// ones' work becomes: run here (in_threads), shared by the threads that
// started (a queue's workers), or done in one thread as without -j (none
// started).
//
// The threads that share a run's work allocate nothing: glibc gives a new
// thread an arena of its own at its first allocation, and near the
// address-space limit (ulimit -v) that fails just past a thread's stack,
// once the thread was had, where it can no longer be taken for one that
// was never started, and the run would end with "memory exhausted".  What
// they work on is allocated by the thread that starts them, sized by the
// threads that started.  The progress reporter, a thread of its own, takes
// no memory either: its lines are built in fixed buffers.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace threads {

// A thread running f(), or none (not joinable) when it cannot be had.
template <typename F> std::thread try_start(F f)
{
    try {
        return std::thread(std::move(f));
    } catch (const std::system_error &) {
        return {};
    }
}

// Starts threads running run(0), run(1), ... up to run(count - 1), until
// one cannot be had, and adds them to `started`; returns how many started,
// the first ones: run(i) for i from that count on is left to the caller.
template <typename Run>
std::size_t start(std::vector<std::thread> &started, std::size_t count, const Run &run)
{
    std::size_t i = 0;
    for (; i < count; ++i) {
        std::thread thread = try_start([run, i] { run(i); });
        if (!thread.joinable())
            break;
        started.push_back(std::move(thread));
    }
    return i;
}

inline void join(std::vector<std::thread> &started)
{
    for (std::thread &thread : started)
        thread.join();
    started.clear();
}

// Runs part(t) for each t in [0, parts), each in a thread of its own, this
// one among them; a part whose thread cannot be had is run in this one.
template <typename Part> void in_threads(std::size_t parts, const Part &part)
{
    std::vector<std::thread> started;
    const std::size_t others =
        parts > 1 ? start(started, parts - 1, [&part](std::size_t i) { part(i + 1); }) : 0;
    part(0);
    for (std::size_t t = others + 1; t < parts; ++t)
        part(t);
    join(started);
}

} // namespace threads
