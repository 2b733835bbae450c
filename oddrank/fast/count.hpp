// The odd-divisor count of oddrank's fast method: the same count as trial
// division gives (trial/count.hpp) for every signed 64-bit
// value, by factorising with faster exact methods.
//
// Contract: odd_divisor_count(x, fallback, small, key) is 1 for x <= 1, and otherwise
// the product of e + 1 over the odd primes q^e dividing x exactly.
// `fallback` is a trial-division primary (oddrank's chosen kernel): it is
// called only on a composite cofactor that the splitting methods failed to
// split within their bounded effort, which no value is known to reach, so
// every value ends with its exact count.  `small` (a thread's table of
// small counts) and `key` (where ECM's curves start, drawn once a run) only
// change how soon the count comes, never what it is.
//
// The steps, each exact:
// 1. The 2s go with one shift.
// 2. Trial division by the odd primes below 4096 (the divisibility test is
//    a multiply by p^-1 mod 2^64 and a compare, no divide), stopping once
//    p^2 exceeds what is left: that is then 1 or prime.
// 3. What is left has no prime factor below 4096: a prime test proven
//    exact for every 64-bit value decides whether it is prime
//    (prime_test.hpp).  In a thread whose cofactors of 2^51 and more have
//    mostly been prime of late, such a cofactor is tested once the primes
//    below 317 are divided out, and only a composite goes on with step 2.
// 4. A composite is checked for a perfect square or cube, else split: below
//    2^40 by the tuned rho of small_split.hpp, from 2^40 by the
//    elliptic-curve method (ecm.hpp), and should either fail, by Brent's
//    variant of Pollard's rho in Montgomery form, its gcds batched; where
//    each starts (its curves, its constants) the run's key and the value
//    say; each part is factorised again from step 3.
//    A rho attempt that fails (no split within its steps, or the trivial
//    one) restarts with another constant; after a few, the fallback finds
//    the smallest prime factor.
#pragma once

#include "common/integer.hpp"
#include "montgomery.hpp"
#include "oddrank/prime_runs.hpp"
#include "oddrank/trial/primary.hpp"
#include "prime_test.hpp"
#include "primes.hpp"
#include "rho.hpp"
#include "small_counts.hpp"
#include "small_split.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace oddrank::fast {

using integer::isqrt;

// The table's primes lie below this; a cofactor below its square that has
// none of them as a factor is prime.
constexpr std::uint64_t table_bound = 4096;
constexpr std::size_t table_size = 563; // the odd primes below 4096
static_assert(table_size == count_primes_below(table_bound) - 1, "the odd primes below table_bound");
// The scan tests a block of primes at a time, without a branch inside it;
// the table is padded to whole blocks with entries that divide nothing.
constexpr std::size_t block = 16;
constexpr std::size_t padded_size = (table_size + block - 1) / block * block;
// The early prime test (odd_divisor_count_by): after this many blocks (the
// primes below 139 at least, as the test needs none below 67), for a y of
// at least this size, in a thread whose large cofactors have mostly been
// primes of late (3 in 4 of them, the last 128 to 256 counted).
constexpr std::size_t early_blocks = 4;
constexpr std::size_t early_end = early_blocks * block;
constexpr std::uint64_t early_test_bound = std::uint64_t{1} << 51;
constexpr std::uint32_t large_cofactors_kept = 256;
static_assert(early_blocks >= 2 && early_end <= padded_size, "the primes below 67 first");

// p divides y exactly when y * inverse <= limit (modulo 2^64, or 2^32 for a
// y below 2^32, which takes the narrower products), where inverse is
// p^-1 and limit the largest quotient that fits (Granlund and Montgomery).
struct small_primes {
    std::array<std::uint64_t, padded_size> inverse;
    std::array<std::uint64_t, padded_size> limit;
    std::array<std::uint32_t, padded_size> inverse32;
    std::array<std::uint32_t, padded_size> limit32;
    std::array<std::uint64_t, padded_size> square; // p^2
    // p and 1/p rounded, for the scans in doubles (count_avx2.hpp); 0 and 0
    // past the primes, which divide nothing there.
    std::array<double, padded_size> prime;
    std::array<double, padded_size> reciprocal;
    // 2^32 mod p, for the scan in doubles of values of 51 bits and more;
    // 1 past the primes, so that no value's rest there is 0.
    std::array<double, padded_size> mod_2_32;
};

constexpr small_primes make_small_primes()
{
    small_primes table{};
    std::size_t k = 0;
    for (std::uint64_t p = 3; p < table_bound; p += 2) {
        if (!is_small_prime(p))
            continue;
        table.inverse[k] = inverse_mod_2_64(p);
        table.limit[k] = ~std::uint64_t{0} / p;
        table.inverse32[k] = static_cast<std::uint32_t>(table.inverse[k]);
        table.limit32[k] = ~std::uint32_t{0} / static_cast<std::uint32_t>(p);
        table.square[k] = p * p;
        table.prime[k] = static_cast<double>(p);
        table.reciprocal[k] = 1.0 / static_cast<double>(p);
        table.mod_2_32[k] = static_cast<double>((std::uint64_t{1} << 32) % p);
        ++k;
    }
    for (; k < padded_size; ++k) { // y * 1 <= 0 for no y >= 3
        table.mod_2_32[k] = 1.0;
        table.inverse[k] = 1;
        table.inverse32[k] = 1;
        table.square[k] = ~std::uint64_t{0};
    }
    return table;
}

// 4096^5 < 2^63 < 4096^6: at most 5 primes above 4096 divide a value.
struct factor_list {
    std::array<std::uint64_t, 8> primes{};
    std::size_t size = 0;
};

// floor(cbrt(n)) for n < 2^63, exact.
inline std::uint64_t integer_cbrt(std::uint64_t n)
{
    auto c = static_cast<std::uint64_t>(std::cbrt(static_cast<double>(n)));
    while (c > 0 && c * c * c > n)
        --c;
    while ((c + 1) * (c + 1) * (c + 1) <= n)
        ++c;
    return c;
}

// One prime test of a large cofactor in the thread's record (none: no
// record).
inline void record_large_cofactor(small_counts *state, bool prime)
{
    if (state == nullptr)
        return;
    large_cofactors &large = state->large;
    ++large.tested;
    large.primes += prime ? 1U : 0U;
    if (large.tested == large_cofactors_kept) {
        large.tested /= 2;
        large.primes /= 2;
    }
}

// Adds the prime factors of n > 1 to the list, n below 2^63 with no prime
// factor below `bound` (at least 67), each as often as it divides n;
// known_composite when the prime test has already found n composite, and
// the test's outcome recorded in `record`'s state for n of
// early_test_bound and more.
inline void add_prime_factors(std::uint64_t n, std::uint64_t bound, factor_list &list,
                              primary_function fallback, std::uint64_t key, bool known_composite = false,
                              small_counts *record = nullptr)
{
    if (n < bound * bound) {
        list.primes[list.size++] = n;
        return;
    }
    const montgomery m = make_montgomery(n);
    if (!known_composite) {
        const bool prime = is_prime_without_small_factors(m);
        if (n >= early_test_bound)
            record_large_cofactor(record, prime);
        if (prime) {
            list.primes[list.size++] = n;
            return;
        }
    }
    // A power's root comes out whole; rho would find it too, but slowly
    // when the root is a large prime, whose square has no other factor.
    const auto s = static_cast<std::uint64_t>(isqrt(static_cast<std::int64_t>(n)));
    if (s * s == n) {
        const std::size_t first = list.size;
        add_prime_factors(s, bound, list, fallback, key);
        for (std::size_t i = first, end = list.size; i < end; ++i)
            list.primes[list.size++] = list.primes[i];
        return;
    }
    if (n >= bound * bound * bound) {
        const std::uint64_t c = integer_cbrt(n);
        if (c * c * c == n) {
            const std::size_t first = list.size;
            add_prime_factors(c, bound, list, fallback, key);
            for (std::size_t i = first, end = list.size; i < end; ++i) {
                list.primes[list.size++] = list.primes[i];
                list.primes[list.size++] = list.primes[i];
            }
            return;
        }
    }
    std::uint64_t d = n < small_split_bound ? small_divisor(m, rho_first_constant(n, key)) : 0;
    if (d == 0)
        d = proper_divisor(m, fallback, key);
    add_prime_factors(d, bound, list, fallback, key);
    add_prime_factors(n / d, bound, list, fallback, key);
}

// The product of e + 1 over the runs of equal primes in the list.
inline std::int32_t count_from_list(factor_list &list)
{
    // Insertion sort: a handful of entries.
    for (std::size_t i = 1; i < list.size; ++i) {
        const std::uint64_t v = list.primes[i];
        std::size_t j = i;
        for (; j > 0 && list.primes[j - 1] > v; --j)
            list.primes[j] = list.primes[j - 1];
        list.primes[j] = v;
    }
    return count_runs(list.primes, list.size);
}

// Divides the primes of the table that the bits of `hits` mark (block
// entries from `first`) out of y as often as they divide it, multiplying
// count by each one's exponent + 1.
inline void divide_out(const small_primes &table, std::size_t first, unsigned hits, std::uint64_t &y,
                       std::int32_t &count)
{
    for (; hits != 0; hits &= hits - 1) {
        const auto i = first + static_cast<std::size_t>(__builtin_ctz(hits));
        std::int32_t e = 0;
        do {
            y *= table.inverse[i]; // the exact quotient y / p
            ++e;
        } while (y * table.inverse[i] <= table.limit[i]);
        count *= e + 1;
    }
}

// Where a scan of the blocks from `first` to `end` stops: at the first
// block in which some of the table's primes divide y (their bits in
// `hits`), or, with no hits, at the block whose first prime squared exceeds
// y (then y is 1 or a prime) or at `end`.
struct scan_stop {
    std::size_t first;
    unsigned hits;
};

// The portable scan's tests of one block: bit j set when the table's entry
// first + j divides y.
struct plain_scan {
    static unsigned hits(const small_primes &table, std::size_t first, std::uint64_t y)
    {
        unsigned hits = 0;
        if (y <= ~std::uint32_t{0}) {
            const auto y32 = static_cast<std::uint32_t>(y);
            for (std::size_t j = 0; j < block; ++j)
                hits |= static_cast<unsigned>(static_cast<std::uint32_t>(y32 * table.inverse32[first + j]) <=
                                              table.limit32[first + j])
                        << j;
        } else {
            for (std::size_t j = 0; j < block; ++j)
                hits |= static_cast<unsigned>(y * table.inverse[first + j] <= table.limit[first + j]) << j;
        }
        return hits;
    }

    static scan_stop find(const small_primes &table, std::size_t first, std::size_t end, std::uint64_t y)
    {
        for (; first < end; first += block) {
            if (table.square[first] > y)
                return {first, 0};
            if (const unsigned found = hits(table, first, y); found != 0)
                return {first, found};
        }
        return {end, 0};
    }
};

// Whether the early prime test pays in this thread: most of its large
// cofactors have been primes of late.
inline bool early_test_pays(const small_counts *state)
{
    return state != nullptr && state->large.primes * 4 > state->large.tested * 3;
}

// The prime test of a cofactor y >= early_test_bound with no prime factor
// below 139, recorded in the thread's state.
inline bool large_cofactor_is_prime(std::uint64_t y, small_counts *state)
{
    const bool prime = is_prime_without_small_factors(make_montgomery(y));
    record_large_cofactor(state, prime);
    return prime;
}

// With `small`, one thread's table of small counts, a value whose odd part
// is below its bound, or comes below it once the first small primes are
// divided out, is looked up there once the table is built.  `Scan` finds
// the next block of the table's primes with hits (plain_scan, or a CPU's
// own in count_avx2.hpp), always the same hits.
template <typename Scan>
__attribute__((always_inline)) inline std::int32_t
odd_divisor_count_by(std::int64_t x, primary_function fallback, small_counts *small, std::uint64_t key)
{
    static constexpr small_primes table = make_small_primes();
    if (x <= 1)
        return 1;
    auto y = static_cast<std::uint64_t>(x);
    y >>= __builtin_ctzll(y);
    if (small != nullptr && y < small_count_bound) {
        if (const std::int32_t c = small_count(*small, y); c != 0)
            return c;
    }
    std::int32_t count = 1;
    // The whole table, whatever the size of y: each prime costs a multiply
    // and a compare, much less than the prime test and the splitting that
    // the larger factors left behind would.  The scan goes from block to
    // block while none of their primes divides y, so that only a hit (rare)
    // or the end of the scan costs a branch taken; once a block's first
    // prime squared exceeds y, y is 1 or a prime.
    // Where the early test pays, a y of early_test_bound and more that the
    // first early_blocks blocks leave is tested there: a prime skips the
    // rest of the scan, a composite goes on with it (a later prime that
    // divides it costs a second test, of the rest), which on random values
    // loses more than it gains, as only about a third of their large
    // cofactors are prime.
    const bool early = early_test_pays(small);
    bool composite = false; // y found composite by the prime test
    for (std::size_t first = 0;;) {
        const std::size_t end = early && first < early_end ? early_end : padded_size;
        const scan_stop stop = Scan::find(table, first, end, y);
        if (stop.hits != 0) {
            divide_out(table, stop.first, stop.hits, y, count);
            if (small != nullptr && y < small_count_bound && small->counts)
                return count * small->counts[y >> 1U];
            composite = false;
            first = stop.first + block;
            continue;
        }
        if (stop.first < end)
            return y == 1 ? count : 2 * count;
        if (end == padded_size)
            break;
        first = end;
        if (y >= early_test_bound) {
            if (large_cofactor_is_prime(y, small))
                return 2 * count;
            composite = true;
        }
    }
    if (y == 1)
        return count;
    factor_list list;
    add_prime_factors(y, table_bound, list, fallback, key, composite, small);
    return count * count_from_list(list);
}

inline std::int32_t odd_divisor_count(std::int64_t x, primary_function fallback,
                                      small_counts *small = nullptr, std::uint64_t key = 0)
{
    return odd_divisor_count_by<plain_scan>(x, fallback, small, key);
}

} // namespace oddrank::fast
