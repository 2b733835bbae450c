// The fast method's split of a small composite: Pollard's rho (Brent's
// variant) for n below 2^40, tuned for the composites the count leaves
// there, whose prime factors all lie above the table's 4096.
//
// Contract: small_divisor(m, first) for an odd composite n = m.n below
// small_split_bound is a proper divisor of n, or 0 when none turned up
// within its steps with the constants first .. first + 7 (first below
// 4096; the caller then splits n the general way).
#pragma once

#include "common/integer.hpp"
#include "montgomery.hpp"

#include <cstdint>

namespace oddrank::fast {

constexpr std::uint64_t small_split_bound = std::uint64_t{1} << 40;

// Montgomery's reduction without its final correction: t / R mod n in
// [0, 2n) for t < n * R.  Below 2^40 every operand stays below 7n, so the
// products stay far below n * R and the correction is never needed for
// the next product; a residue off by n changes no gcd with n.
inline std::uint64_t lazy_reduce(u128 t, const montgomery &m)
{
    const std::uint64_t q = static_cast<std::uint64_t>(t) * m.neg_inv; // t + q·n = 0 mod R
    return static_cast<std::uint64_t>((t + static_cast<u128>(q) * m.n) >> 64);
}

// One rho sequence v -> v^2 / R + c (in [0, 3n)), Brent's cycle search with
// the differences multiplied into q and one gcd a batch.  The first stages
// (the first 31 steps) only advance the sequence: a prime factor above
// 4096 takes some 80 steps or more to show, and their gcds would cost more
// than the steps.  A gcd of n replays its batch one step at a time.
// Measured on the composites of 10^5 random values up to 10^12: 1.88 µs a
// split, against 2.83 µs for the general rho (CONTRIBUTING.md, Benchmarks).
inline std::uint64_t small_rho(const montgomery &m, std::uint64_t c, std::uint64_t max_steps)
{
    constexpr std::uint64_t first_stage = 32;
    constexpr std::uint64_t batch = 32;
    const std::uint64_t n = m.n;
    const auto f = [&m, c](std::uint64_t v) { return lazy_reduce(static_cast<u128>(v) * v, m) + c; };
    const auto difference = [n](std::uint64_t x, std::uint64_t y) { return x + 4 * n - y; }; // in (n, 7n)
    std::uint64_t y = m.one;
    for (std::uint64_t r = 1; r < first_stage; r *= 2)
        for (std::uint64_t i = 0; i < r; ++i)
            y = f(y);
    std::uint64_t x = y;
    std::uint64_t saved = y;
    std::uint64_t q = m.one;
    std::uint64_t g = 1;
    for (std::uint64_t r = first_stage; g == 1; r *= 2) {
        if (r > max_steps)
            return 0;
        x = y;
        for (std::uint64_t i = 0; i < r; ++i)
            y = f(y);
        for (std::uint64_t k = 0; k < r && g == 1; k += batch) {
            saved = y;
            const std::uint64_t steps = r - k < batch ? r - k : batch;
            for (std::uint64_t i = 0; i < steps; ++i) {
                y = f(y);
                q = lazy_reduce(static_cast<u128>(q) * difference(x, y), m);
            }
            g = gcd(q, n); // q = 0 or n gives n
        }
    }
    if (g == n) {
        g = 1;
        for (std::uint64_t i = 0; i < batch && g == 1; ++i) {
            saved = f(saved);
            g = gcd(difference(x, saved) % n, n);
        }
    }
    return g == 1 || g == n ? 0 : g;
}

inline std::uint64_t small_divisor(const montgomery &m, std::uint64_t first = 1)
{
    const std::uint64_t max_steps =
        32 *
        (static_cast<std::uint64_t>(integer::isqrt(integer::isqrt(static_cast<std::int64_t>(m.n)))) + 64);
    for (std::uint64_t c = first; c < first + 8; ++c) {
        if (const std::uint64_t d = small_rho(m, c, max_steps); d != 0)
            return d;
    }
    return 0;
}

} // namespace oddrank::fast
