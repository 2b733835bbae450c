// The split search alone, with helpers of its own, as the tests and the
// fuzzer run it (oddrank's threads help each other through the reader's
// queue instead: oddrank.cpp).
#pragma once

#include "common/threads.hpp"
#include "oddrank/trial/split_search.hpp"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace split {

// owner(pool) in this thread, with `threads` - 1 helpers of its own (fewer
// if some cannot be started) and chunks of `chunk` candidates: the split
// search alone, as the tests and the fuzzer run it.
template <typename Owner> auto with_helpers(unsigned threads, std::int64_t chunk, Owner owner)
{
    const std::atomic<bool> stop{false};
    Pool pool;
    pool.stop = &stop;
    pool.chunk = chunk;
    pool.counting = 1; // this thread
    std::vector<std::thread> helpers;
    start_threads(pool, helpers, threads > 1 ? threads - 1 : 0, [&pool](std::size_t) { linger(pool); });
    const auto result = owner(pool);
    linger(pool);
    threads::join(helpers);
    return result;
}

inline std::int64_t search_in_threads(search_function search, std::int64_t x, std::int64_t first,
                                      std::int64_t last, unsigned threads, std::int64_t chunk)
{
    return with_helpers(threads, chunk,
                        [&](Pool &pool) { return search_split(pool, search, x, first, last, chunk); });
}

} // namespace split
