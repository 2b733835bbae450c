// The splitting of oddrank's fast method: a proper divisor of an odd
// composite below 2^63 with no prime factor below 67, by the
// elliptic-curve method (ecm.hpp) for the larger ones and Brent's variant
// of Pollard's rho, with trial division as the last resort.
//
// Contract: proper_divisor(m, fallback, key) is a proper divisor of the odd
// composite m.n (no prime factor below 67), whatever the key; rho_divisor(m, c, max_steps)
// is one or 0 (none found by the constants c and c + 1).  A divisor either returns is a gcd with n or
// the fallback's smallest factor, so it divides n exactly.
#pragma once

#include "common/integer.hpp"
#include "ecm.hpp"
#include "montgomery.hpp"
#include "oddrank/trial/primary.hpp"
#include "small_split.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace oddrank::fast {

using integer::isqrt;

// A proper divisor of the odd composite m.n by Brent's rho with the maps
// v -> v^2 + c and v -> v^2 + c + 1 side by side, or 0 when neither found
// one within about max_steps steps or each cycle closed modulo n itself.
// The two sequences share their rounds: each step's two squarings and two
// products into q are four independent chains, where one sequence alone
// waits on a product's latency a step.  The first `skipped` steps take no
// products and no gcd (every prime factor lies above 4096, so a cycle
// modulo one is rarely that short, and a shorter one is still caught, a
// round later).  The differences multiply into q, and one gcd is taken
// for each `batch` of steps; when that gcd is n, the batch is replayed
// one step at a time from its start (Brent 1980).  q, the v and c stay in
// Montgomery form: a factor R^-1 per product leaves the gcd alone.
inline std::uint64_t rho_divisor(const montgomery &m, std::uint64_t c, std::uint64_t max_steps)
{
    constexpr std::size_t lanes = 2;
    constexpr std::uint64_t batch = 64;
    constexpr std::uint64_t skipped = 32;
    static_assert(skipped >= 1, "the rounds double from skipped");
    const auto f = [&m](std::uint64_t v, std::uint64_t constant) {
        return montgomery_add(montgomery_mul(v, v, m), constant, m);
    };
    std::array<std::uint64_t, lanes> y{};
    std::array<std::uint64_t, lanes> x{};
    std::array<std::uint64_t, lanes> saved{};
    std::array<std::uint64_t, lanes> q{};
    for (std::size_t l = 0; l < lanes; ++l) {
        y[l] = m.one;
        q[l] = m.one;
        for (std::uint64_t i = 0; i < skipped; ++i)
            y[l] = f(y[l], c + l);
    }
    std::uint64_t g = 1;
    for (std::uint64_t r = skipped; g == 1; r *= 2) {
        if (r > max_steps)
            return 0;
        x = y;
        for (std::uint64_t i = 0; i < r; ++i) {
            for (std::size_t l = 0; l < lanes; ++l)
                y[l] = f(y[l], c + l);
        }
        for (std::uint64_t k = 0; k < r && g == 1; k += batch) {
            saved = y;
            const std::uint64_t steps = r - k < batch ? r - k : batch;
            for (std::uint64_t i = 0; i < steps; ++i) {
                for (std::size_t l = 0; l < lanes; ++l) {
                    y[l] = f(y[l], c + l);
                    q[l] = montgomery_mul(q[l], montgomery_sub(x[l], y[l], m), m);
                }
            }
            g = gcd(montgomery_mul(q[0], q[1], m), m.n);
        }
    }
    if (g != m.n)
        return g;
    // Some sequence met n itself: each on its own, and the batch again one
    // step at a time where its own gcd is n.
    for (std::size_t l = 0; l < lanes; ++l) {
        std::uint64_t own = gcd(q[l], m.n);
        if (own == m.n) {
            do {
                saved[l] = f(saved[l], c + l);
                own = gcd(montgomery_sub(x[l], saved[l], m), m.n);
            } while (own == 1);
        }
        if (own != 1 && own != m.n)
            return own;
    }
    return 0;
}

// Where ECM takes over from rho.
constexpr std::uint64_t ecm_bound = small_split_bound;

// Where rho's constants start for n in a run with this key, for the same
// reason as ECM's curves (ecm_first_sigma): with fixed constants, the
// product of two primes whose cycles are long for the first constants
// could be built (two of 22 bits, when rho split them, took 112 µs against
// 17 for a random pair).  Odd, below 4096, so that c + 7 < 67^2 <= n for
// every n split.
inline std::uint64_t rho_first_constant(std::uint64_t n, std::uint64_t key)
{
    return 1 + 2 * (integer::mix(n ^ key) & 0x7ffU);
}

// A proper divisor of the odd composite n, no prime factor of which lies
// below 67: ECM for the larger n (its curves chosen by n and the run's
// `key`, ecm.hpp), rho with a few constants, then the fallback's smallest
// factor.
// The step bound is some 30 times the expected count for n's smallest
// factor (at most sqrt(n)), so an attempt that fails is rare.
inline std::uint64_t proper_divisor(const montgomery &m, primary_function fallback, std::uint64_t key = 0)
{
    // ECM from 2^40 (small_split_bound: below it small_split.hpp's rho comes
    // first), up to 300 curves.  Measured on the composites that 10^5
    // random 63-bit values leave (AMD EPYC Zen 3), µs a split by ECM
    // against this rho: 4.22 against 5.07 between 2^40 and 2^41, 4.33
    // against 7.24 between 2^43 and 2^44; below 2^40 small_split.hpp's rho
    // is the faster (3.52 against ECM's 4.52 between 2^39 and 2^40).
    if (m.n >= ecm_bound) {
        if (const std::uint64_t d = ecm_divisor(m, 300, ecm_first_sigma(m.n, key)); d != 0)
            return d;
    }
    const std::uint64_t max_steps =
        32 * (static_cast<std::uint64_t>(isqrt(isqrt(static_cast<std::int64_t>(m.n)))) + 64);
    const std::uint64_t first = rho_first_constant(m.n, key);
    for (std::uint64_t c = first; c < first + 8; c += 2) {
        if (const std::uint64_t d = rho_divisor(m, c, max_steps); d != 0)
            return d;
    }
    return static_cast<std::uint64_t>(fallback(static_cast<std::int64_t>(m.n)));
}

} // namespace oddrank::fast
