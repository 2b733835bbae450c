// Lenstra's elliptic-curve method for the odd composites of oddrank's fast
// method from 2^44 on, where it finds a factor sooner than rho, most of
// all when both factors are large: curves in Montgomery's form B y^2 = x^3 + A x^2 + x on x and z
// alone (Montgomery 1987), chosen by Suyama's parametrisation, which gives
// every curve a group order divisible by 12; stage 1 multiplies a point by
// the prime powers up to B1 in one Montgomery ladder, stage 2 pairs baby
// and giant steps (D = 210) so that one product catches every prime up to
// B2.  A divisor it returns is a gcd with n, so it divides n exactly; the
// method only decides how soon one turns up.
//
// Contract: ecm_divisor(m, curves) is a proper divisor of the odd
// composite m.n (below 2^63, no prime factor below 67), or 0 when none of
// the `curves` curves gave one.
#pragma once

#include "montgomery.hpp"
#include "primes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace oddrank::fast {

struct curve_point {
    std::uint64_t x;
    std::uint64_t z;
};

// 2P, with a24 = (A + 2) / 4: 2 squarings and 3 products.
inline curve_point curve_double(curve_point p, std::uint64_t a24, const montgomery &m)
{
    const std::uint64_t s = montgomery_add(p.x, p.z, m);
    const std::uint64_t d = montgomery_sub(p.x, p.z, m);
    const std::uint64_t s2 = montgomery_mul(s, s, m);
    const std::uint64_t d2 = montgomery_mul(d, d, m);
    const std::uint64_t t = montgomery_sub(s2, d2, m); // 4xz
    return {montgomery_mul(s2, d2, m),
            montgomery_mul(t, montgomery_add(d2, montgomery_mul(a24, t, m), m), m)};
}

// P + Q from P, Q and P - Q: 2 squarings and 4 products.
inline curve_point curve_add(curve_point p, curve_point q, curve_point difference, const montgomery &m)
{
    const std::uint64_t u = montgomery_mul(montgomery_sub(p.x, p.z, m), montgomery_add(q.x, q.z, m), m);
    const std::uint64_t v = montgomery_mul(montgomery_add(p.x, p.z, m), montgomery_sub(q.x, q.z, m), m);
    const std::uint64_t plus = montgomery_add(u, v, m);
    const std::uint64_t minus = montgomery_sub(u, v, m);
    return {montgomery_mul(difference.z, montgomery_mul(plus, plus, m), m),
            montgomery_mul(difference.x, montgomery_mul(minus, minus, m), m)};
}

// kP by Montgomery's ladder, k >= 1.
inline curve_point curve_multiply(curve_point p, std::uint64_t k, std::uint64_t a24, const montgomery &m)
{
    curve_point r0 = p;
    curve_point r1 = curve_double(p, a24, m);
    for (int bit = 62 - __builtin_clzll(k); bit >= 0; --bit) {
        if (((k >> bit) & 1U) != 0) {
            r0 = curve_add(r1, r0, p, m);
            r1 = curve_double(r1, a24, m);
        } else {
            r1 = curve_add(r1, r0, p, m);
            r0 = curve_double(r0, a24, m);
        }
    }
    return r0;
}

// The stage-1 multiplier for a bound B1, the product of the prime powers
// up to it, as one multiword number (some 1.44 B1 bits), so that a single
// ladder runs over all of it: the ladder's two points always differ by
// the starting point, which can then be made z = 1 once, saving a product
// in every step's addition.
constexpr std::size_t stage1_words = 8;

struct stage1_scalar {
    std::array<std::uint64_t, stage1_words> words; // least significant first
    int bits;
};

constexpr stage1_scalar stage1_multiplier(std::uint64_t bound)
{
    stage1_scalar k{};
    k.words[0] = 1;
    std::size_t used = 1;
    for (std::uint64_t p = 2; p <= bound; ++p) {
        if (!is_small_prime(p))
            continue;
        std::uint64_t power = p;
        while (power * p <= bound)
            power *= p;
        u128 carry = 0;
        for (std::size_t w = 0; w < used; ++w) {
            const u128 t = static_cast<u128>(k.words[w]) * power + carry;
            k.words[w] = static_cast<std::uint64_t>(t);
            carry = t >> 64;
        }
        if (carry != 0)
            k.words[used++] = static_cast<std::uint64_t>(carry);
    }
    k.bits = static_cast<int>(64 * used) - __builtin_clzll(k.words[used - 1]);
    return k;
}

// kP for P = (x : 1) by Montgomery's ladder over the bits of k.
inline curve_point curve_multiply_normalised(std::uint64_t x, const stage1_scalar &k, std::uint64_t a24,
                                             const montgomery &m)
{
    const curve_point p{x, m.one};
    curve_point r0 = p;
    curve_point r1 = curve_double(p, a24, m);
    for (int bit = k.bits - 2; bit >= 0; --bit) {
        // r1 + r0 from r1 - r0 = P: with P's z = 1, its x alone.
        const auto add = [&m, x](curve_point a, curve_point b) {
            const std::uint64_t u =
                montgomery_mul(montgomery_sub(a.x, a.z, m), montgomery_add(b.x, b.z, m), m);
            const std::uint64_t v =
                montgomery_mul(montgomery_add(a.x, a.z, m), montgomery_sub(b.x, b.z, m), m);
            const std::uint64_t plus = montgomery_add(u, v, m);
            const std::uint64_t minus = montgomery_sub(u, v, m);
            return curve_point{montgomery_mul(plus, plus, m),
                               montgomery_mul(x, montgomery_mul(minus, minus, m), m)};
        };
        if (((k.words[static_cast<std::size_t>(bit) / 64] >> (bit % 64)) & 1U) != 0) {
            r0 = add(r1, r0);
            r1 = curve_double(r1, a24, m);
        } else {
            r1 = add(r1, r0);
            r0 = curve_double(r0, a24, m);
        }
    }
    return r0;
}

// The inverse of a modulo n (odd), or 0 when gcd(a, n) > 1; extended Euclid.
inline std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t n)
{
    __extension__ typedef __int128 i128; // NOLINT(modernize-use-using)
    i128 t = 0;
    i128 new_t = 1;
    std::uint64_t r = n;
    std::uint64_t new_r = a % n;
    while (new_r != 0) {
        const std::uint64_t q = r / new_r;
        const i128 next_t = t - static_cast<i128>(q) * new_t;
        t = new_t;
        new_t = next_t;
        const std::uint64_t next_r = r - q * new_r;
        r = new_r;
        new_r = next_r;
    }
    if (r != 1)
        return 0;
    if (t < 0)
        t += n;
    return static_cast<std::uint64_t>(t);
}

// Stage 2's giant step D, its babies (the odd j < D / 2 prime to D), and
// for each i up to the largest number of giant steps the mask of the j
// with iD + j or iD - j prime.
constexpr std::uint64_t stage2_d = 210;
constexpr std::size_t stage2_babies = 24;
constexpr std::uint64_t stage2_max_steps = 40;

static_assert(stage2_max_steps * stage2_d + stage2_d / 2 < small_prime_bound, "stage 2 beyond the sieve");

constexpr std::array<std::uint32_t, stage2_max_steps + 1> stage2_pairs()
{
    std::array<std::uint32_t, stage2_max_steps + 1> masks{};
    for (std::uint64_t i = 1; i <= stage2_max_steps; ++i) {
        std::size_t b = 0;
        for (std::uint64_t j = 1; j < stage2_d / 2; j += 2) {
            if (j % 3 == 0 || j % 5 == 0 || j % 7 == 0)
                continue;
            if (is_small_prime(i * stage2_d + j) || is_small_prime(i * stage2_d - j))
                masks[i] |= std::uint32_t{1} << b;
            ++b;
        }
    }
    return masks;
}

// One curve, sigma >= 6, at most stage2_max_steps giant steps: a divisor
// of n > 1 (n itself when the curve found every factor at once), or 1.
// Flattened: what GCC inlined into it otherwise changed with the size of
// the rest of the program (on an AVX2-only Zen 3, the kernels' forced
// inlining made semiprimes 5.8 % slower); flattened, 1.7 % faster than
// before either.
[[gnu::flatten]] inline std::uint64_t ecm_curve(const montgomery &m, std::uint64_t sigma,
                                                const stage1_scalar &multiplier, std::uint64_t stage2_steps)
{
    const std::uint64_t n = m.n;
    // Suyama: u = sigma^2 - 5, v = 4 sigma, x = u^3, z = v^3,
    // (A + 2) / 4 = (v - u)^3 (3u + v) / (16 u^3 v).
    const std::uint64_t s = to_montgomery(sigma, m);
    const std::uint64_t u = montgomery_sub(montgomery_mul(s, s, m), to_montgomery(5, m), m);
    const std::uint64_t v = montgomery_add(montgomery_add(s, s, m), montgomery_add(s, s, m), m);
    const std::uint64_t u3 = montgomery_mul(montgomery_mul(u, u, m), u, m);
    const std::uint64_t v3 = montgomery_mul(montgomery_mul(v, v, m), v, m);
    const std::uint64_t vu = montgomery_sub(v, u, m);
    const std::uint64_t vu3 = montgomery_mul(montgomery_mul(vu, vu, m), vu, m);
    const std::uint64_t u3v = montgomery_mul(u3, v, m);
    const std::uint64_t numerator =
        montgomery_mul(vu3, montgomery_add(montgomery_add(montgomery_add(u, u, m), u, m), v, m), m);
    const std::uint64_t denominator = montgomery_mul(to_montgomery(16, m), u3v, m);
    // One inversion, of the denominator times z = v^3, for both a24 and
    // the starting point's x = u^3 / v^3.
    const std::uint64_t both = from_montgomery(montgomery_mul(denominator, v3, m), m);
    const std::uint64_t plain_inverse = inverse_mod(both, n);
    if (plain_inverse == 0)
        return gcd(both, n); // a divisor, or n
    const std::uint64_t inverse = to_montgomery(plain_inverse, m);
    const std::uint64_t a24 = montgomery_mul(numerator, montgomery_mul(inverse, v3, m), m);
    const std::uint64_t x = montgomery_mul(u3, montgomery_mul(inverse, denominator, m), m);
    const curve_point q = curve_multiply_normalised(x, multiplier, a24, m);
    std::uint64_t g = gcd(from_montgomery(q.z, m), n);
    if (g != 1)
        return g;

    // Stage 2: the primes p = iD +- j up to stage2_steps * D, each caught
    // by x(iD Q) - x(jQ) z(iD Q) = 0 modulo a factor, jQ made z = 1 first
    // by one inversion for all of them (Montgomery's trick), and only the
    // pairs (i, j) where iD + j or iD - j is prime taken.
    std::array<curve_point, stage2_babies> baby{};
    std::size_t babies = 0;
    const curve_point q2 = curve_double(q, a24, m);
    curve_point previous = q; // jQ for j = 1, 3, 5, ...
    curve_point current = curve_add(q2, q, q, m);
    baby[babies++] = q;
    for (std::uint64_t j = 3; j < stage2_d / 2; j += 2) {
        if (j % 3 != 0 && j % 5 != 0 && j % 7 != 0)
            baby[babies++] = current;
        const curve_point next = curve_add(current, q2, previous, m);
        previous = current;
        current = next;
    }
    std::array<std::uint64_t, stage2_babies> prefix{}; // z_0 ... z_b
    prefix[0] = baby[0].z;
    for (std::size_t b = 1; b < babies; ++b)
        prefix[b] = montgomery_mul(prefix[b - 1], baby[b].z, m);
    const std::uint64_t plain_prefix = from_montgomery(prefix[babies - 1], m);
    const std::uint64_t prefix_inverse = inverse_mod(plain_prefix, n);
    if (prefix_inverse == 0)
        return gcd(plain_prefix, n);
    // Back down the prefixes: (z_0 ... z_b)^-1 times z_0 ... z_(b-1) is
    // z_b^-1, and times z_b the next prefix's inverse.
    std::uint64_t running = to_montgomery(prefix_inverse, m);
    for (std::size_t b = babies - 1; b > 0; --b) {
        const std::uint64_t z_inverse = montgomery_mul(running, prefix[b - 1], m);
        running = montgomery_mul(running, baby[b].z, m);
        baby[b].x = montgomery_mul(baby[b].x, z_inverse, m);
    }
    baby[0].x = montgomery_mul(baby[0].x, running, m);

    static constexpr std::array<std::uint32_t, stage2_max_steps + 1> pairs = stage2_pairs();
    const curve_point giant_step = curve_multiply(q, stage2_d, a24, m);
    curve_point giant_previous = giant_step;
    curve_point giant = curve_double(giant_step, a24, m);
    const auto pair_up = [&baby, babies, &m](curve_point point, std::uint32_t mask, std::uint64_t product) {
        for (std::size_t b = 0; b < babies; ++b) {
            if (((mask >> b) & 1U) != 0)
                product = montgomery_mul(
                    product, montgomery_sub(point.x, montgomery_mul(baby[b].x, point.z, m), m), m);
        }
        return product;
    };
    std::uint64_t product = pair_up(giant_step, pairs[1], m.one);
    for (std::uint64_t i = 2; i <= stage2_steps; ++i) {
        product = pair_up(giant, pairs[i], product);
        const curve_point next = curve_add(giant, giant_step, giant_previous, m);
        giant_previous = giant;
        giant = next;
    }
    return gcd(from_montgomery(product, m), n);
}

inline std::uint64_t ecm_divisor(const montgomery &m, std::uint64_t curves)
{
    // Measured on random 63-bit values and on products of two 31- and
    // 32-bit primes: three cheap curves (B1 = 80, B2 about 4200) first for
    // the smaller factors, then B1 = 250, B2 about 8400.
    static constexpr stage1_scalar small = stage1_multiplier(80);
    static constexpr stage1_scalar large = stage1_multiplier(250);
    for (std::uint64_t sigma = 6; sigma < 6 + curves; ++sigma) {
        const bool first = sigma < 6 + 3;
        const std::uint64_t g = ecm_curve(m, sigma, first ? small : large, first ? 20 : 40);
        if (g != 1 && g != m.n)
            return g;
    }
    return 0;
}

} // namespace oddrank::fast
