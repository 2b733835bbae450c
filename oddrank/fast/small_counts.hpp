// A table of the odd-divisor counts of the odd numbers below a bound, for
// the fast method's small values and small cofactors: one load instead of
// the scan of the small primes.
//
// Contract:
// - small_counts is one thread's table, empty until built; it is built
//   only once the run has looked up enough values below the bound to pay
//   for building it (small_count_lookups_before_table), so a short input
//   never pays for it.  Building takes malloc's memory: when that fails
//   (a limit on address space) the table stays empty for good and the
//   scan answers, as before, never an error.
// - small_count(table, y) for an odd y < small_count_bound is y's
//   odd-divisor count, or 0 while there is no table (the caller scans).
// - build_small_counts(counts) fills counts[i] with the odd-divisor count
//   of 2i + 1 for every odd number below small_count_bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace oddrank::fast {

// The odd numbers below 2^20, one byte each: 512 KiB, the size of a Zen 3
// core's L2 cache.  Every value up to 10^6 has its odd part below it.  No
// odd number below 2^24 has more than 255 odd divisors (at most 192), so a
// byte holds every count.
constexpr std::uint64_t small_count_bound = std::uint64_t{1} << 20;
constexpr std::size_t small_count_entries = small_count_bound / 2;

// Building the table takes about as long as this many lookups save over
// the scan (measured: some 2 ms to build, against some 40 ns saved a
// value), so at most about twice the best time is spent, whatever the run.
constexpr std::uint64_t small_count_lookups_before_table = 50000;

struct free_counts {
    void operator()(std::uint8_t *counts) const { std::free(counts); }
};

// The prime tests of a thread's large cofactors (the early prime test of
// count.hpp): how many, and how many found a prime, both halved now and
// then so that the share follows the run's recent values.
struct large_cofactors {
    std::uint32_t tested = 0;
    std::uint32_t primes = 0;
};

struct small_counts {
    std::unique_ptr<std::uint8_t[], free_counts> counts;
    std::uint64_t lookups = 0; // values below the bound seen before the table
    bool given_up = false;     // no memory for it
    // Not the table's: the thread's record for count.hpp's early prime
    // test, kept here as this is the fast count's one state a thread.
    large_cofactors large;
};

// A sieve over the odd numbers: a prime p is an entry still at 1 when the
// sweep reaches it (every smaller prime factor would have multiplied it by
// at least 2); each multiple of p^k then has its factor k for p made k + 1.
inline void build_small_counts(std::uint8_t *counts)
{
    for (std::size_t i = 0; i < small_count_entries; ++i)
        counts[i] = 1;
    for (std::uint64_t p = 3; p < small_count_bound; p += 2) {
        if (counts[p >> 1U] != 1)
            continue;
        for (std::uint64_t m = p; m < small_count_bound; m += 2 * p)
            counts[m >> 1U] = static_cast<std::uint8_t>(2 * counts[m >> 1U]);
        std::uint64_t k = 2;
        for (std::uint64_t power = p * p; power < small_count_bound; power *= p, ++k) {
            for (std::uint64_t m = power; m < small_count_bound; m += 2 * power)
                counts[m >> 1U] = static_cast<std::uint8_t>(counts[m >> 1U] / k * (k + 1));
        }
    }
}

inline std::int32_t small_count(small_counts &table, std::uint64_t y)
{
    if (table.counts)
        return table.counts[y >> 1U];
    if (table.given_up || ++table.lookups < small_count_lookups_before_table)
        return 0;
    table.counts.reset(static_cast<std::uint8_t *>(std::malloc(small_count_entries)));
    if (!table.counts) {
        table.given_up = true;
        return 0;
    }
    build_small_counts(table.counts.get());
    return table.counts[y >> 1U];
}

} // namespace oddrank::fast
