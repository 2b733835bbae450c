// The split search (oddrank/split_search.hpp) in threads, for every kernel
// of the list this CPU runs, the plain loop included: the answer of one
// search whatever the chunks and the threads, with divisors at the first and
// last candidates of chunks, many divisors in flight at once (the smallest
// must win, whichever thread finds it first), no divisor at all, and ranges
// across the switch points of the plan; primary with its searches split
// against the oracle; and the hand-over that lets idle threads help.
// Labelled `threads`, so that the tsan preset runs it.
#include "kernel_support.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/work_queue.hpp"
#include "split_helpers.hpp"

namespace {

using namespace kernel_support;

// Each test runs its searches one after another in one pool of helpers,
// as a run of oddrank does, for 2 and for 4 threads.
class Split : public testing::TestWithParam<oddrank::kernel> {
  protected:
    template <typename Searches> void in_pools(Searches searches) const
    {
        for (const unsigned threads : {2U, 4U}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            split::with_helpers(threads, split::chunk_candidates, [&](split::Pool &pool) {
                searches(pool);
                return 0;
            });
        }
    }
    std::int64_t split(split::Pool &pool, std::int64_t x, std::int64_t first, std::int64_t last,
                       std::int64_t chunk) const
    {
        return split::search_split(pool, GetParam().search, x, first, last, chunk);
    }
};

std::int64_t log_uniform(std::mt19937_64 &random, double lo_bits, double hi_bits)
{
    const double e = std::uniform_real_distribution<double>(lo_bits, hi_bits)(random);
    return static_cast<std::int64_t>(std::min(std::exp2(e), 9.223372036854775e18));
}

TEST_P(Split, DivisorsAtTheEdgesOfChunks)
{
    // x = p q, p prime, the range starting where p is the first or the last
    // candidate of chunk i, and ending at p, just past it or some chunks on.
    // A chunk that leaves out its last candidate, or a last chunk dropped,
    // misses p.
    std::vector<Known> shapes;
    for (const double size : {30.0, 44.0, 52.9, 53.1, 58.0, 62.9}) {
        const std::vector<Known> near =
            semiprimes_around(std::exp2(size / 2) / 3, std::exp2(size), 3000, 1000);
        shapes.insert(shapes.end(), near.begin(), near.end());
    }
    int compared = 0;
    in_pools([&](split::Pool &pool) {
        for (const Known &shape : emulation_sample(shapes)) {
            const std::int64_t x = shape.x;
            const std::int64_t p = shape.smallest;
            const std::vector<std::uint64_t> primes =
                prime_oracle::prime_factors(static_cast<std::uint64_t>(x));
            for (const std::int64_t chunk : {1, 2, 3, 16, 33}) {
                for (const std::int64_t i : {0, 1, 5}) {
                    for (const std::int64_t at : {std::int64_t{0}, chunk - 1}) {
                        const std::int64_t first = p - 2 * (chunk * i + at);
                        if (first < 3)
                            continue;
                        for (const std::int64_t last : {p, p + 2, p + 2 * chunk * 3 + 2}) {
                            ASSERT_EQ(split(pool, x, first, last, chunk),
                                      prime_oracle::smallest_divisor_between(x, first, last, primes))
                                << "x = " << p << " * " << x / p << ", from " << first << " to " << last
                                << ", chunks of " << chunk;
                            ++compared;
                        }
                    }
                }
            }
        }
    });
    EXPECT_GT(compared, 400 / static_cast<int>(emulation_stride));
}

TEST_P(Split, SmallestOfManyDivisorsWins)
{
    // An odd x with 24576 divisors, searched from random candidates in small
    // chunks: many chunks hold divisors, and threads finish them in any
    // order.  The smallest from the start wins, not the first or last found.
    const std::int64_t x = std::int64_t{27} * 25 * 7 * 11 * 13 * 17 * 19 * 23 * 29 * 31 * 37 * 41 * 43;
    const std::vector<std::uint64_t> primes = prime_oracle::prime_factors(static_cast<std::uint64_t>(x));
    std::mt19937_64 random(22);
    in_pools([&](split::Pool &pool) {
        for (int i = 0; i < 300 / static_cast<int>(emulation_stride); ++i) {
            const std::int64_t first = std::max<std::int64_t>(3, log_uniform(random, 2, 31) | 1);
            const std::int64_t chunk = std::uniform_int_distribution<std::int64_t>(1, 40)(random);
            ASSERT_EQ(split(pool, x, first, isqrt(x), chunk),
                      prime_oracle::smallest_divisor_from(x, first, primes))
                << "from " << first << ", chunks of " << chunk;
        }
    });
}

TEST_P(Split, NoDivisorUpToTheSquareRoot)
{
    // Primes, squares of primes and products of twin primes (the divisor is
    // the square root, in the last chunk, which is cut short there), the
    // whole search from 3 in chunks that do not divide the range evenly.
    std::vector<Known> cases = emulation_sample(squares_and_twins(9, 21));
    for (const double size : {24.0, 36.0, 41.0}) {
        const std::int64_t p = prev_prime(static_cast<std::int64_t>(std::exp2(size)));
        cases.push_back({p, p});
    }
    in_pools([&](split::Pool &pool) {
        for (const Known &c : cases) {
            for (const std::int64_t chunk : {7, 250, 4099})
                ASSERT_EQ(split(pool, c.x, 3, isqrt(c.x), chunk), c.smallest)
                    << "x = " << c.x << ", chunks of " << chunk;
        }
    });
}

TEST_P(Split, RangesAcrossThePlan)
{
    // Random values of every size, searched over up to 2^16 candidates from
    // anywhere, in chunks of any size, against the plain loop: chunk edges
    // fall at every kind of step and block of the plan.
    std::mt19937_64 random(23);
    in_pools([&](split::Pool &pool) {
        for (int i = 0; i < 1500 / static_cast<int>(emulation_stride); ++i) {
            const std::int64_t x = log_uniform(random, 20, 63) | 1;
            const std::int64_t limit = isqrt(x);
            const std::int64_t last =
                std::uniform_int_distribution<std::int64_t>(1, (limit + 1) / 2)(random) * 2 +
                1; // may pass limit
            const std::int64_t first = std::max<std::int64_t>(
                3, last - 2 * std::uniform_int_distribution<std::int64_t>(0, std::int64_t{1} << 16)(random));
            const std::int64_t chunk = log_uniform(random, 0, 13);
            ASSERT_EQ(split(pool, x, first, last, chunk), oddrank::search_plain(x, first, last))
                << "x = " << x << ", from " << first << " to " << last << ", chunks of " << chunk;
        }
    });
}

TEST_P(Split, PrimaryWithItsSearchesSplit)
{
    // split::primary as oddrank's workers call it, chunks of 65 candidates:
    // the first chunk alone (to the prime 131), and the rest split where it
    // makes two chunks or more (the first from 133, the second from the
    // prime 263).  Values around those edges, and of every size.
    const oddrank::kernel &k = GetParam();
    std::vector<std::int64_t> values = {-9, -2, 0, 1, 2, 3, 4, 9, 129 * 129, 131 * 131, 133 * 133, int64_max};
    for (const std::int64_t p : {127, 131, 137, 257, 263, 389, 4099}) {
        for (const std::int64_t q : {p, next_prime(p + 1), std::int64_t{1000003}, prev_prime(int64_max / p)})
            values.push_back(p * q);
    }
    std::mt19937_64 random(24);
    for (int i = 0; i < 600; ++i) {
        std::int64_t x = log_uniform(random, 0, 63);
        x = i % 5 == 0 ? -x : x;
        // A search past 2^17 candidates (2000 chunks) is left out.
        const std::int64_t smallest = prime_oracle::smallest_prime_factor(x);
        if (x < 3 || std::min(smallest, isqrt(x)) < (std::int64_t{1} << 18))
            values.push_back(x);
    }
    split::with_helpers(3, 65, [&](split::Pool &pool) {
        for (const std::int64_t x : emulation_sample(values)) {
            EXPECT_EQ(split::primary(pool, k.primary, k.search, x), prime_oracle::smallest_prime_factor(x))
                << "x = " << x;
        }
        return 0;
    });
}

TEST_P(Split, TheSmallestDivisorFoundWins)
{
    // Whichever order the chunks end in: a chunk that finds a smaller
    // divisor than one found already (an earlier chunk that ended later),
    // and one that finds a larger (a later chunk claimed before the smaller
    // was found, as a helper may).  x = 1009 * 1013 * 1019: from 1011, the
    // divisors 1013 and 1019 in chunks of one candidate.
    const std::int64_t x = std::int64_t{1009} * 1013 * 1019;
    const std::atomic<bool> stop{false};
    for (const std::int64_t found_before : {std::int64_t{1019}, std::int64_t{1013}}) {
        split::Search s{GetParam().search, x, 1011, 1019, 1};
        s.found = found_before;
        split::run_chunks(s, stop);
        EXPECT_EQ(s.found.load(), 1013) << "with " << found_before << " found before";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, Split, testing::ValuesIn(kernels_runnable()), kernel_name);

// A search of chunks that take a while, noting the threads that run them.
std::mutex runners_mutex;
std::set<std::thread::id> runners;

std::int64_t slow_search(std::int64_t x, std::int64_t first, std::int64_t last)
{
    {
        const std::lock_guard<std::mutex> lock(runners_mutex);
        runners.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return oddrank::search_plain(x, first, last);
}

TEST(SplitHelpers, JoinASearchOpenedWhileTheyWait)
{
    // The helpers start first and wait; the search opens after.  Its 100
    // chunks of a millisecond each are run by more than its owner.
    runners.clear();
    const std::int64_t x = 1000003;
    EXPECT_EQ(split::search_in_threads(slow_search, x, 3, 201, 4, 1), x);
    EXPECT_GE(runners.size(), 2U);
}

TEST(SplitHelpers, IdleWorkersWaitingForValuesAreWoken)
{
    // A worker waiting for the queue's next item hears of other work (a
    // search open to helpers) through pop_or and wake, and of the end.
    work_queue::Queue<int> queue;
    std::atomic<bool> other{false};
    std::vector<work_queue::Next> seen;
    std::thread worker([&] {
        int item = 0;
        for (;;) {
            const work_queue::Next next = work_queue::pop_or(queue, item, [&other] { return other.load(); });
            seen.push_back(next);
            if (next == work_queue::Next::end)
                return;
            other = false;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    other = true;
    work_queue::wake(queue);
    while (other.load())
        std::this_thread::yield();
    work_queue::push(queue, 5);
    work_queue::close(queue);
    worker.join();
    EXPECT_EQ(seen, (std::vector<work_queue::Next>{work_queue::Next::other, work_queue::Next::item,
                                                   work_queue::Next::end}));
}

} // namespace
