// One long search of primary split over threads, with the answer of one
// thread: the candidates from first to last are cut into chunks of equal
// size, which the searching thread (the search's owner) and any thread that
// has nothing else to do (a helper) claim in increasing order through one
// atomic counter.  Each chunk is a bounded search of the kernel
// (block_search.hpp), whose plan depends on x and the candidate alone, so a
// chunk may start anywhere.  The smallest divisor any chunk finds wins: every
// chunk below it has run, since a chunk is skipped only when it starts past
// a divisor already found, and the one that holds it gives its smallest.
//
// Chunks claimed one by one balance the work without a model of its cost
// (a candidate of a division step costs up to some three times one of a
// chord step), and threads that run slower than others (a shared machine)
// too: a thread that meets costly chunks simply claims fewer.  They are small
// enough that the last ones, and the wait for a helper's chunk when the
// owner has run out, take little of a search that is worth splitting.
//
// A pool gathers the searches open to helpers, so that the threads of one
// run help each other: a thread with a value to count is an owner when it
// meets a long search, and a thread whose values are done (or that waits
// for more) helps the oldest open search.  Nothing here is used by one
// thread alone, which calls the kernel's primary directly.
#pragma once

#include "common/integer.hpp"
#include "common/threads.hpp"
#include "primary.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace split {

using oddrank::search_function;

// Candidates a chunk: well under a millisecond of a kernel's steps, so
// that the owner waits at most that long for a helper's last chunk, and
// some 720 chunks for a prime near 2^63 (1.5 * 10^9 candidates), so that
// claiming one costs nothing beside it (CONTRIBUTING.md, Benchmarks).
constexpr std::int64_t chunk_candidates = std::int64_t{1} << 21;

// One search open to helpers; it lives in its owner's frame.
struct Search {
    search_function search;
    std::int64_t x;
    std::int64_t first;                         // odd
    std::int64_t last;                          // the last candidate: at most floor(sqrt(x))
    std::int64_t chunk;                         // candidates a chunk
    std::atomic<std::int64_t> next{0};          // the next chunk to claim
    std::atomic<std::int64_t> found{INT64_MAX}; // the smallest divisor found so far
    // Under the pool's lock: the threads other than the owner running its
    // chunks, whether others may still join, and the next search open to
    // them.
    unsigned helpers = 0;
    bool listed = false;
    Search *later = nullptr;
};

// The threads of one run that split their searches and help each other.
struct Pool {
    std::mutex mutex;
    std::condition_variable changed; // a search opened, a helper left one, a thread stopped counting
    // The oldest open search, and through Search::later the others; under
    // the lock.  A list through the searches, which live in their owners'
    // frames, so that opening one allocates nothing: a thread of the pool
    // never does (common/threads.hpp).
    Search *open = nullptr;
    // open != nullptr, for a thread that waits under another lock (the
    // reader's queue): wake is called after it becomes true, so that such a
    // thread may notice.
    std::atomic<bool> wanted{false};
    std::function<void()> wake;
    // Under the lock: threads that may still open a search.  A thread that
    // will not (its values are done) helps until none is left.
    unsigned counting = 0;
    const std::atomic<bool> *stop = nullptr; // the run is abandoned: every chunk loop ends
    std::int64_t chunk = chunk_candidates;
};

// Runs chunks of s until none is left to claim, or the run stops.
inline void run_chunks(Search &s, const std::atomic<bool> &stop)
{
    const std::int64_t chunks = s.last < s.first ? 0 : (s.last - s.first) / (2 * s.chunk) + 1;
    while (!stop.load(std::memory_order_relaxed)) {
        const std::int64_t i = s.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= chunks)
            return;
        const std::int64_t from = s.first + 2 * s.chunk * i;
        std::int64_t found = s.found.load(std::memory_order_relaxed);
        if (from > found) // so does every later chunk
            return;
        const std::int64_t divisor = s.search(s.x, from, std::min(s.last, from + 2 * (s.chunk - 1)));
        while (divisor != s.x && divisor < found &&
               !s.found.compare_exchange_weak(found, divisor, std::memory_order_relaxed)) {
        }
    }
}

// Under the pool's lock: no more helpers for s.
inline void close(Pool &pool, Search &s)
{
    if (!s.listed)
        return;
    s.listed = false;
    Search **at = &pool.open;
    while (*at != &s)
        at = &(*at)->later;
    *at = s.later;
    pool.wanted.store(pool.open != nullptr);
}

// With the lock held: joins the oldest open search, runs its chunks until
// none is left, and leaves it, closed to others, since nothing is left.
inline void join_oldest(Pool &pool, std::unique_lock<std::mutex> &lock)
{
    Search &s = *pool.open;
    ++s.helpers;
    lock.unlock();
    run_chunks(s, *pool.stop);
    lock.lock();
    close(pool, s);
    if (--s.helpers == 0)
        pool.changed.notify_all();
}

// Helps the oldest open search until none of its chunks is left; false when
// none was open.
inline bool help(Pool &pool)
{
    std::unique_lock<std::mutex> lock(pool.mutex);
    if (pool.open == nullptr)
        return false;
    join_oldest(pool, lock);
    return true;
}

// For a thread that will open no more searches: it helps the open ones
// until every thread of the pool is past counting.
inline void linger(Pool &pool)
{
    std::unique_lock<std::mutex> lock(pool.mutex);
    if (--pool.counting == 0)
        pool.changed.notify_all();
    for (;;) {
        pool.changed.wait(lock, [&pool] { return pool.open != nullptr || pool.counting == 0; });
        if (pool.open == nullptr)
            return;
        join_oldest(pool, lock);
    }
}

// search(x, first, last) with the pool's help, in chunks of `chunk`
// candidates, by the thread that counts x.
inline std::int64_t search_split(Pool &pool, search_function search, std::int64_t x, std::int64_t first,
                                 std::int64_t last, std::int64_t chunk)
{
    Search s{search, x, first, last, chunk};
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        Search **at = &pool.open;
        while (*at != nullptr)
            at = &(*at)->later;
        *at = &s;
        s.listed = true;
        pool.wanted.store(true);
    }
    pool.changed.notify_all();
    if (pool.wake)
        pool.wake();
    run_chunks(s, *pool.stop);
    {
        std::unique_lock<std::mutex> lock(pool.mutex);
        close(pool, s);
        pool.changed.wait(lock, [&s] { return s.helpers == 0; });
    }
    const std::int64_t found = s.found.load(std::memory_order_relaxed);
    return found == INT64_MAX ? x : found;
}

// primary(x) with the kernel's primary and search, a search that reaches
// past its first chunk split over the pool.  The first chunk runs alone:
// most searches end there, and those of x below its end squared (some
// 2^44) never leave it.  What is left after it is split where it makes
// two chunks or more.
inline std::int64_t primary(Pool &pool, oddrank::primary_function primary, search_function search,
                            std::int64_t x)
{
    const std::int64_t alone_last = 1 + 2 * pool.chunk;
    if (x % 2 == 0 || x / alone_last < alone_last)
        return primary(x);
    if (const std::int64_t divisor = search(x, 3, alone_last); divisor != x)
        return divisor;
    const std::int64_t last = integer::isqrt(x);
    const std::int64_t first = alone_last + 2;
    if (last - first < 2 * pool.chunk)
        return search(x, first, last);
    return search_split(pool, search, x, first, last, pool.chunk);
}

// Starts up to `count` threads of the pool, the i-th running run(i), which
// ends by lingering (linger itself, or a worker that lingers once its
// values are done): counted before they start, so that no thread stops
// helping while another may still open a search.  Returns how many
// started; fewer threads give the same answer.
template <typename Run>
std::size_t start_threads(Pool &pool, std::vector<std::thread> &started, std::size_t count, const Run &run)
{
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        pool.counting += static_cast<unsigned>(count);
    }
    const std::size_t got = threads::start(started, count, run);
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        pool.counting -= static_cast<unsigned>(count - got);
    }
    pool.changed.notify_all();
    return got;
}

} // namespace split
