// Lenstra's elliptic-curve method for the odd composites of oddrank's fast
// method from 2^40 on, where it finds a factor sooner than rho, most of
// all when both factors are large: curves in Montgomery's form B y^2 = x^3 + A x^2 + x on x and z
// alone (Montgomery 1987), chosen by Suyama's parametrisation, which gives
// every curve a group order divisible by 12; stage 1 multiplies a point by
// the prime powers up to B1 in one Montgomery ladder, stage 2 pairs baby
// and giant steps (D = 210) so that one product catches every prime up to
// B2.  B1 and the number of cheap first curves follow the size of n.  A
// curve that catches every factor at once (its gcd is n) is replayed with
// a gcd after each prime, so that one factor comes out before the other.
// A divisor it returns is a gcd with n, so it divides n exactly; the
// method only decides how soon one turns up.
//
// Contract: ecm_divisor(m, curves, first) is a proper divisor of the odd
// composite m.n (below 2^63, no prime factor below 67), or 0 when none of
// the `curves` curves sigma = first, first + 1, ... (first >= 6) gave one.
// ecm_first_sigma(n, key) is where n's curves start for a run's key.
#pragma once

#include "common/integer.hpp"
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

// The arithmetic of the curves' hot loops in three forms, by the size of
// n: exact (residues in [0, n), any n); for n below 2^62, sums and
// differences left unreduced (below 2n, which an exact product still
// takes: t < 4n^2 < n·R); and for n below montgomery_lazy_bound (2^60)
// lazy products as well (montgomery.hpp): each product in (0, 2n), each
// sum or difference of two below 4n.  All three give the same residues
// modulo n, so the same gcds; the unreduced forms only take the
// conditional corrections out of the chains of dependent products.  Every
// sum and difference below is of two products (or exact residues), and
// every product's operands are such sums, differences or products.
enum class residues { exact, sums_unreduced, lazy };

constexpr std::uint64_t sums_unreduced_bound = std::uint64_t{1} << 62;

template <residues form> inline std::uint64_t ecm_mul(std::uint64_t a, std::uint64_t b, const montgomery &m)
{
    if constexpr (form == residues::lazy)
        return montgomery_mul_lazy(a, b, m);
    else
        return montgomery_mul(a, b, m);
}

template <residues form> inline std::uint64_t ecm_add(std::uint64_t a, std::uint64_t b, const montgomery &m)
{
    if constexpr (form == residues::exact)
        return montgomery_add(a, b, m);
    else
        return a + b;
}

template <residues form> inline std::uint64_t ecm_sub(std::uint64_t a, std::uint64_t b, const montgomery &m)
{
    if constexpr (form == residues::lazy)
        return a + 2 * m.n - b;
    else if constexpr (form == residues::sums_unreduced)
        return a + m.n - b;
    else
        return montgomery_sub(a, b, m);
}

// A product by b, fixed for a loop, with b_inv = b·n^-1 mod 2^64 (see
// montgomery_mul_by): the same result as ecm_mul, a multiplication sooner.
template <residues form>
inline std::uint64_t ecm_mul_by(std::uint64_t a, std::uint64_t b, std::uint64_t b_inv, const montgomery &m)
{
    if constexpr (form == residues::lazy)
        return montgomery_mul_lazy_by(a, b, b_inv, m);
    else
        return montgomery_mul_by(a, b, b_inv, m);
}

// 2P, with a24 = (A + 2) / 4: 2 squarings and 3 products.
template <residues form>
inline curve_point curve_double(curve_point p, std::uint64_t a24, const montgomery &m)
{
    const std::uint64_t s = ecm_add<form>(p.x, p.z, m);
    const std::uint64_t d = ecm_sub<form>(p.x, p.z, m);
    const std::uint64_t s2 = ecm_mul<form>(s, s, m);
    const std::uint64_t d2 = ecm_mul<form>(d, d, m);
    const std::uint64_t t = ecm_sub<form>(s2, d2, m); // 4xz
    return {ecm_mul<form>(s2, d2, m), ecm_mul<form>(t, ecm_add<form>(d2, ecm_mul<form>(a24, t, m), m), m)};
}

// P + Q from P, Q and P - Q: 2 squarings and 4 products.
template <residues form>
inline curve_point curve_add(curve_point p, curve_point q, curve_point difference, const montgomery &m)
{
    const std::uint64_t u = ecm_mul<form>(ecm_sub<form>(p.x, p.z, m), ecm_add<form>(q.x, q.z, m), m);
    const std::uint64_t v = ecm_mul<form>(ecm_add<form>(p.x, p.z, m), ecm_sub<form>(q.x, q.z, m), m);
    const std::uint64_t plus = ecm_add<form>(u, v, m);
    const std::uint64_t minus = ecm_sub<form>(u, v, m);
    return {ecm_mul<form>(difference.z, ecm_mul<form>(plus, plus, m), m),
            ecm_mul<form>(difference.x, ecm_mul<form>(minus, minus, m), m)};
}

// kP by Montgomery's ladder, k >= 1.
template <residues form>
inline curve_point curve_multiply(curve_point p, std::uint64_t k, std::uint64_t a24, const montgomery &m)
{
    curve_point r0 = p;
    curve_point r1 = curve_double<form>(p, a24, m);
    for (int bit = 62 - __builtin_clzll(k); bit >= 0; --bit) {
        if (((k >> bit) & 1U) != 0) {
            r0 = curve_add<form>(r1, r0, p, m);
            r1 = curve_double<form>(r1, a24, m);
        } else {
            r1 = curve_add<form>(r1, r0, p, m);
            r0 = curve_double<form>(r0, a24, m);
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
// the most giant steps a curve takes (stage2_pairs lists the pairs).
constexpr std::uint64_t stage2_d = 210;
constexpr std::size_t stage2_babies = 24;
constexpr std::uint64_t stage2_max_steps = 72;

static_assert(stage2_max_steps * stage2_d + stage2_d / 2 < small_prime_bound, "stage 2 beyond the sieve");

// The pairs (i, j) of stage 2 in order of i, each as the index of iD among
// the giants and of j among the babies, and for each number of giant
// steps the count of the pairs it takes.
constexpr std::size_t count_stage2_pairs()
{
    std::size_t k = 0;
    for (std::uint64_t i = 1; i <= stage2_max_steps; ++i) {
        for (std::uint64_t j = 1; j < stage2_d / 2; j += 2) {
            if (j % 3 != 0 && j % 5 != 0 && j % 7 != 0 &&
                (is_small_prime(i * stage2_d + j) || is_small_prime(i * stage2_d - j)))
                ++k;
        }
    }
    return k;
}
constexpr std::size_t stage2_pair_count = count_stage2_pairs();

struct stage2_pair_list {
    std::array<std::uint8_t, stage2_pair_count> giant;
    std::array<std::uint8_t, stage2_pair_count> baby;
    std::array<std::uint16_t, stage2_max_steps + 1> taken; // the pairs with i <= steps
};

constexpr stage2_pair_list stage2_pairs()
{
    stage2_pair_list list{};
    std::size_t k = 0;
    for (std::uint64_t i = 1; i <= stage2_max_steps; ++i) {
        std::size_t b = 0;
        for (std::uint64_t j = 1; j < stage2_d / 2; j += 2) {
            if (j % 3 == 0 || j % 5 == 0 || j % 7 == 0)
                continue;
            if (is_small_prime(i * stage2_d + j) || is_small_prime(i * stage2_d - j)) {
                list.giant[k] = static_cast<std::uint8_t>(i - 1);
                list.baby[k] = static_cast<std::uint8_t>(b);
                ++k;
            }
            ++b;
        }
        list.taken[i] = static_cast<std::uint16_t>(k);
    }
    return list;
}

// Replaces the first `count` values (in form, count >= 1) by their
// inverses with one inversion for all (Montgomery's trick), and gives 1;
// or, when one of them shares a factor with n, leaves them and gives the
// gcd of their product with n (n itself when the product is 0 modulo n).
template <std::size_t size>
inline std::uint64_t invert_all(std::array<std::uint64_t, size> &values, std::size_t count,
                                const montgomery &m)
{
    std::array<std::uint64_t, size> prefix{};
    prefix[0] = values[0];
    for (std::size_t i = 1; i < count; ++i)
        prefix[i] = montgomery_mul(prefix[i - 1], values[i], m);
    const std::uint64_t plain = from_montgomery(prefix[count - 1], m);
    const std::uint64_t inverse = inverse_mod(plain, m.n);
    if (inverse == 0)
        return gcd(plain, m.n);
    // Back down the prefixes: (v_0 ... v_i)^-1 times v_0 ... v_(i-1) is
    // v_i^-1, and times v_i the next prefix's inverse.
    std::uint64_t running = to_montgomery(inverse, m);
    for (std::size_t i = count - 1; i > 0; --i) {
        const std::uint64_t value = values[i];
        values[i] = montgomery_mul(running, prefix[i - 1], m);
        running = montgomery_mul(running, value, m);
    }
    values[0] = running;
    return 1;
}

// A curve by Suyama's parametrisation, its starting point made z = 1.
struct suyama_curve {
    std::uint64_t a24; // (A + 2) / 4
    std::uint64_t x;
};

// The curves sigma, sigma + 1, ... (sigma >= 6), one inversion for all of
// them: 1, or the gcd that made the inversion fail.
template <std::size_t lanes>
inline std::uint64_t make_curves(std::uint64_t sigma, std::array<suyama_curve, lanes> &curve,
                                 const montgomery &m)
{
    // u = sigma^2 - 5, v = 4 sigma, x = u^3 / v^3,
    // (A + 2) / 4 = (v - u)^3 (3u + v) / (16 u^3 v).
    std::array<std::uint64_t, lanes> numerator{};
    std::array<std::uint64_t, lanes> denominator{};
    std::array<std::uint64_t, lanes> u3{};
    std::array<std::uint64_t, lanes> v3{};
    std::array<std::uint64_t, lanes> both{};
    for (std::size_t l = 0; l < lanes; ++l) {
        const std::uint64_t s = to_montgomery(sigma + l, m);
        const std::uint64_t u = montgomery_sub(montgomery_mul(s, s, m), to_montgomery(5, m), m);
        const std::uint64_t v = montgomery_add(montgomery_add(s, s, m), montgomery_add(s, s, m), m);
        u3[l] = montgomery_mul(montgomery_mul(u, u, m), u, m);
        v3[l] = montgomery_mul(montgomery_mul(v, v, m), v, m);
        const std::uint64_t vu = montgomery_sub(v, u, m);
        const std::uint64_t vu3 = montgomery_mul(montgomery_mul(vu, vu, m), vu, m);
        numerator[l] =
            montgomery_mul(vu3, montgomery_add(montgomery_add(montgomery_add(u, u, m), u, m), v, m), m);
        denominator[l] = montgomery_mul(to_montgomery(16, m), montgomery_mul(u3[l], v, m), m);
        both[l] = montgomery_mul(denominator[l], v3[l], m);
    }
    if (const std::uint64_t g = invert_all(both, lanes, m); g != 1)
        return g;
    for (std::size_t l = 0; l < lanes; ++l) {
        curve[l].a24 = montgomery_mul(numerator[l], montgomery_mul(both[l], v3[l], m), m);
        curve[l].x = montgomery_mul(u3[l], montgomery_mul(both[l], denominator[l], m), m);
    }
    return 1;
}

// kP for each lane's P = (x : 1), by Montgomery's ladder over the bits of
// k, the lanes side by side: each lane's step is a chain of three
// products' latency, which the other lanes' products fill.  The two
// points always differ by P, whose z = 1 saves a product in each step's
// addition; the products by P's x and by a24, fixed for the whole ladder,
// are ecm_mul_by's, a multiplication shorter (stage 1 of B1 = 250 in the
// lazy form 6.04 -> 5.74 µs, AMD EPYC Zen 3).  Which point doubles follows a
// branch on the bit: a masked swap of the points, or an index into them,
// measured 10 % and 20-35 % slower on semiprimes (AMD EPYC Zen 3), and the
// ladder over a k of all ones or all zeros was no faster than over the
// real k, so its branches cost little.
template <std::size_t lanes, residues form>
inline std::array<curve_point, lanes> stage1_ladder(const std::array<suyama_curve, lanes> &curve,
                                                    const stage1_scalar &k, const montgomery &m)
{
    std::array<curve_point, lanes> r0{};
    std::array<curve_point, lanes> r1{};
    std::array<std::uint64_t, lanes> x_inv{};
    std::array<std::uint64_t, lanes> a24_inv{};
    for (std::size_t l = 0; l < lanes; ++l) {
        r0[l] = curve_point{curve[l].x, m.one};
        r1[l] = curve_double<form>(r0[l], curve[l].a24, m);
        x_inv[l] = curve[l].x * m.inv;
        a24_inv[l] = curve[l].a24 * m.inv;
    }
    // r1 + r0 from r1 - r0 = P: with P's z = 1, its x alone.
    const auto add = [&m](curve_point a, curve_point b, std::uint64_t x, std::uint64_t x_inverse) {
        const std::uint64_t u = ecm_mul<form>(ecm_sub<form>(a.x, a.z, m), ecm_add<form>(b.x, b.z, m), m);
        const std::uint64_t v = ecm_mul<form>(ecm_add<form>(a.x, a.z, m), ecm_sub<form>(b.x, b.z, m), m);
        const std::uint64_t plus = ecm_add<form>(u, v, m);
        const std::uint64_t minus = ecm_sub<form>(u, v, m);
        return curve_point{ecm_mul<form>(plus, plus, m),
                           ecm_mul_by<form>(ecm_mul<form>(minus, minus, m), x, x_inverse, m)};
    };
    // curve_double, its product by a24 as ecm_mul_by's.
    const auto twice = [&m](curve_point p, std::uint64_t a24, std::uint64_t a24_inverse) {
        const std::uint64_t s = ecm_add<form>(p.x, p.z, m);
        const std::uint64_t d = ecm_sub<form>(p.x, p.z, m);
        const std::uint64_t s2 = ecm_mul<form>(s, s, m);
        const std::uint64_t d2 = ecm_mul<form>(d, d, m);
        const std::uint64_t t = ecm_sub<form>(s2, d2, m);
        return curve_point{
            ecm_mul<form>(s2, d2, m),
            ecm_mul<form>(t, ecm_add<form>(d2, ecm_mul_by<form>(t, a24, a24_inverse, m), m), m)};
    };
    for (int bit = k.bits - 2; bit >= 0; --bit) {
        if (((k.words[static_cast<std::size_t>(bit) / 64] >> (bit % 64)) & 1U) != 0) {
            for (std::size_t l = 0; l < lanes; ++l) {
                r0[l] = add(r1[l], r0[l], curve[l].x, x_inv[l]);
                r1[l] = twice(r1[l], curve[l].a24, a24_inv[l]);
            }
        } else {
            for (std::size_t l = 0; l < lanes; ++l) {
                r1[l] = add(r1[l], r0[l], curve[l].x, x_inv[l]);
                r0[l] = twice(r0[l], curve[l].a24, a24_inv[l]);
            }
        }
    }
    return r0;
}

// Where each baby j (odd, below D / 2, prime to D) goes among stage 2's
// points: its rank, in the order of the pairs' list; no_slot for the rest.
constexpr std::uint8_t no_slot = 0xff;

constexpr std::array<std::uint8_t, stage2_d / 2> baby_slots()
{
    std::array<std::uint8_t, stage2_d / 2> slot{};
    std::uint8_t b = 0;
    for (std::uint64_t j = 0; j < stage2_d / 2; ++j)
        slot[j] = j % 2 != 0 && j % 3 != 0 && j % 5 != 0 && j % 7 != 0 ? b++ : no_slot;
    return slot;
}

// Stage 2's points for one curve: the babies jQ (j < D / 2 odd, prime to
// D) and the giants iDQ (i = 1 .. steps), all made z = 1.
constexpr std::size_t stage2_most_points = stage2_babies + stage2_max_steps;

struct stage2_points {
    std::array<std::uint64_t, stage2_most_points> x; // the babies, then the giants
};

// Each lane's stage-2 points from its Q, one inversion for all of them:
// 1, or the gcd that made the inversion fail (Q is then of small order
// modulo a factor, or the identity: stage 1 found it).
template <std::size_t lanes, residues form>
inline std::uint64_t make_stage2_points(const std::array<curve_point, lanes> &q,
                                        const std::array<suyama_curve, lanes> &curve, std::uint64_t steps,
                                        std::array<stage2_points, lanes> &out, const montgomery &m)
{
    const std::size_t per_lane = stage2_babies + steps;
    std::array<std::uint64_t, lanes * stage2_most_points> z{};
    static constexpr std::array<std::uint8_t, stage2_d / 2> slot = baby_slots();
    // The giants iDQ in two chains, the odd i and the even, each a step of
    // 2DQ, so that two additions run at once: iDQ = (i - 2)DQ + 2DQ, their
    // difference (i - 4)DQ.
    std::array<curve_point, lanes> two_giants{}; // 2DQ
    std::array<std::array<curve_point, 2>, lanes> previous{};
    std::array<std::array<curve_point, 2>, lanes> giant{};
    for (std::size_t l = 0; l < lanes; ++l) {
        const auto keep = [&out, &z, l, per_lane](std::uint64_t j, curve_point point) {
            if (j < stage2_d / 2 && slot[j] != no_slot) {
                out[l].x[slot[j]] = point.x;
                z[l * per_lane + slot[j]] = point.z;
            }
        };
        // jQ for j = 1 and 5 mod 6 in two chains of steps of 6Q, each
        // addition's difference the chain's previous point; then 210Q =
        // 107Q + 103Q, their difference 4Q.
        const std::uint64_t a24 = curve[l].a24;
        const curve_point q1 = q[l];
        const curve_point q2 = curve_double<form>(q1, a24, m);
        const curve_point q3 = curve_add<form>(q2, q1, q1, m);
        const curve_point q4 = curve_double<form>(q2, a24, m);
        const curve_point q5 = curve_add<form>(q3, q2, q1, m);
        const curve_point q6 = curve_double<form>(q3, a24, m);
        curve_point one_previous = q1;
        curve_point one = curve_add<form>(q6, q1, q5, m); // 7Q
        curve_point five_previous = q5;
        curve_point five = curve_add<form>(q6, q5, q1, m); // 11Q
        keep(1, q1);
        keep(5, q5);
        keep(7, one);
        keep(11, five);
        for (std::uint64_t j = 13; j < stage2_d / 2; j += 6) {
            const curve_point next_one = curve_add<form>(one, q6, one_previous, m);
            one_previous = one;
            one = next_one;
            keep(j, one);
            const curve_point next_five = curve_add<form>(five, q6, five_previous, m);
            five_previous = five;
            five = next_five;
            keep(j + 4, five);
        }
        static_assert((stage2_d / 2 - 2) % 6 == 1, "the chains end at 103Q and 107Q");
        const curve_point g1 = curve_add<form>(five, one, q4, m);
        const curve_point g2 = curve_double<form>(g1, a24, m);
        two_giants[l] = g2;
        previous[l] = {g2, g1}; // by i % 2: the even chain, the odd
        giant[l] = {curve_double<form>(g2, a24, m), curve_add<form>(g2, g1, g1, m)}; // 4DQ, 3DQ
        out[l].x[stage2_babies] = g1.x;
        z[l * per_lane + stage2_babies] = g1.z;
        if (steps >= 2) {
            out[l].x[stage2_babies + 1] = g2.x;
            z[l * per_lane + stage2_babies + 1] = g2.z;
        }
    }
    // Giant i (from 1) at stage2_babies + i - 1.
    for (std::size_t i = 3; i <= steps; ++i) {
        const std::size_t chain = i % 2;
        for (std::size_t l = 0; l < lanes; ++l) {
            const curve_point current = giant[l][chain];
            out[l].x[stage2_babies + i - 1] = current.x;
            z[l * per_lane + stage2_babies + i - 1] = current.z;
            giant[l][chain] = curve_add<form>(current, two_giants[l], previous[l][chain], m);
            previous[l][chain] = current;
        }
    }
    if (const std::uint64_t g = invert_all(z, lanes * per_lane, m); g != 1)
        return g;
    for (std::size_t l = 0; l < lanes; ++l) {
        for (std::size_t i = 0; i < per_lane; ++i)
            out[l].x[i] = ecm_mul<form>(out[l].x[i], z[l * per_lane + i], m);
    }
    return 1;
}

// The product of x(iDQ) - x(jQ) over the pairs first .. last - 1 of
// stage 2's list, in form: a prime p = iD +- j that is the last one the
// order of Q modulo a factor needs makes that factor divide it.  Four
// products side by side, as one chain would wait a product's latency a
// pair.
template <residues form>
inline std::uint64_t stage2_product(const stage2_points &point, std::size_t first, std::size_t last,
                                    const montgomery &m)
{
    static constexpr stage2_pair_list pairs = stage2_pairs();
    const auto term = [&point, &m](std::size_t k) {
        return ecm_sub<form>(point.x[stage2_babies + pairs.giant[k]], point.x[pairs.baby[k]], m);
    };
    std::array<std::uint64_t, 4> products{m.one, m.one, m.one, m.one};
    std::size_t k = first;
    for (; k + 4 <= last; k += 4) {
        for (std::size_t a = 0; a < 4; ++a)
            products[a] = ecm_mul<form>(products[a], term(k + a), m);
    }
    for (; k < last; ++k)
        products[0] = ecm_mul<form>(products[0], term(k), m);
    return ecm_mul<form>(ecm_mul<form>(products[0], products[1], m),
                         ecm_mul<form>(products[2], products[3], m), m);
}

// The curves sigma .. sigma + lanes - 1 side by side (stage 1 to B1 as
// `multiplier`, stage 2 `steps` giant steps): the gcd with n of the
// product of everything they caught: a proper divisor, 1 (none), or n
// (some factor each, or one curve all of them: the caller then takes the
// curves one at a time, carefully).
template <std::size_t lanes, residues form>
inline std::uint64_t ecm_curves_in(const montgomery &m, std::uint64_t sigma, const stage1_scalar &multiplier,
                                   std::uint64_t steps)
{
    std::array<suyama_curve, lanes> curve{};
    if (const std::uint64_t g = make_curves(sigma, curve, m); g != 1)
        return g;
    const std::array<curve_point, lanes> q = stage1_ladder<lanes, form>(curve, multiplier, m);
    // No gcd after stage 1: a Q that is the identity modulo a factor makes
    // the inversion of stage 2's points fail with that factor.
    std::array<stage2_points, lanes> points{};
    if (const std::uint64_t g = make_stage2_points<lanes, form>(q, curve, steps, points, m); g != 1)
        return g;
    static constexpr stage2_pair_list pairs = stage2_pairs();
    std::uint64_t product = m.one;
    for (std::size_t l = 0; l < lanes; ++l)
        product = ecm_mul<form>(product, stage2_product<form>(points[l], 0, pairs.taken[steps], m), m);
    return gcd(from_montgomery(product, m), m.n);
}

// The arithmetic by the size of n.
// Flattened: what GCC inlined into it otherwise changed with the size of
// the rest of the program (on an AVX2-only Zen 3, the kernels' forced
// inlining made semiprimes 5.8 % slower).
template <std::size_t lanes>
[[gnu::flatten]] inline std::uint64_t ecm_curves(const montgomery &m, std::uint64_t sigma,
                                                 const stage1_scalar &multiplier, std::uint64_t steps)
{
    if (m.n < montgomery_lazy_bound)
        return ecm_curves_in<lanes, residues::lazy>(m, sigma, multiplier, steps);
    if (m.n < sums_unreduced_bound)
        return ecm_curves_in<lanes, residues::sums_unreduced>(m, sigma, multiplier, steps);
    return ecm_curves_in<lanes, residues::exact>(m, sigma, multiplier, steps);
}

// One curve with a gcd after each prime of stage 1 and each pair of
// stage 2, for when curves side by side gave n: a proper divisor, or 1 or
// n when this curve has none to give (n: one prime of stage 1, or one pair
// of stage 2, took every factor's order to its end at once).  The gcds
// are taken a block at a time (8 primes of stage 1, 128 pairs of stage
// 2), and a block whose gcd is n is taken again one prime or pair at a
// time: a gcd costs some 20 products, and most blocks give 1.
inline std::uint64_t ecm_curve_careful(const montgomery &m, std::uint64_t sigma, std::uint64_t bound,
                                       std::uint64_t steps)
{
    std::array<suyama_curve, 1> curve{};
    if (const std::uint64_t g = make_curves(sigma, curve, m); g != 1)
        return g;
    // Stage 1's primes, each as often as its highest power up to B1 has it
    // (some 90 entries for the largest B1 that stage1_words allows).
    std::array<std::uint16_t, 128> primes{};
    std::size_t count = 0;
    for (std::uint64_t p = 2; p <= bound && count < primes.size(); ++p) {
        if (!is_small_prime(p))
            continue;
        for (std::uint64_t power = p; power <= bound && count < primes.size(); power *= p)
            primes[count++] = static_cast<std::uint16_t>(p);
    }
    const std::uint64_t a24 = curve[0].a24;
    std::array<curve_point, 1> q{curve_point{curve[0].x, m.one}};
    constexpr std::size_t primes_a_block = 8;
    for (std::size_t first = 0; first < count; first += primes_a_block) {
        const std::size_t last = first + primes_a_block < count ? first + primes_a_block : count;
        curve_point next = q[0];
        for (std::size_t i = first; i < last; ++i)
            next = curve_multiply<residues::exact>(next, primes[i], a24, m);
        std::uint64_t g = gcd(from_montgomery(next.z, m), m.n);
        if (g == m.n) {
            // Every factor within the block: one prime at a time.
            next = q[0];
            for (std::size_t i = first; i < last; ++i) {
                next = curve_multiply<residues::exact>(next, primes[i], a24, m);
                g = gcd(from_montgomery(next.z, m), m.n);
                if (g != 1)
                    break;
            }
        }
        if (g != 1)
            return g;
        q[0] = next;
    }
    std::array<stage2_points, 1> points{};
    if (const std::uint64_t g = make_stage2_points<1, residues::exact>(q, curve, steps, points, m); g != 1)
        return g;
    static constexpr stage2_pair_list pairs = stage2_pairs();
    const std::size_t taken = pairs.taken[steps];
    constexpr std::size_t block = 128;
    for (std::size_t first = 0; first < taken; first += block) {
        const std::size_t last = first + block < taken ? first + block : taken;
        std::uint64_t g =
            gcd(from_montgomery(stage2_product<residues::exact>(points[0], first, last, m), m), m.n);
        for (std::size_t k = first; g == m.n && k < last; ++k) {
            // The block took every factor: one pair at a time.
            if (const std::uint64_t one =
                    gcd(from_montgomery(stage2_product<residues::exact>(points[0], k, k + 1, m), m), m.n);
                one != 1)
                return one;
        }
        if (g != 1)
            return g;
    }
    return 1;
}

// A curve's bounds: B1, and the giant steps of stage 2 (B2 about D times
// them).
struct ecm_stage {
    std::uint64_t bound;
    std::uint64_t steps;
};

// The curves are tried one at a time: two side by side took 9.3 µs a
// curve against 11.1 alone (ladder and stage-2 points; AMD EPYC Zen 3), too
// little to pay for the extra curves they run past the one that splits n
// (semiprimes of 31-32-bit primes: 45.4 against 44.3 µs a value).
constexpr std::uint64_t ecm_lanes = 1;

// Measured on the composites that random 63-bit values leave after the
// small primes, and on products of two 31- and 32-bit primes: below 2^60,
// where a factor is mostly far below sqrt(n), cheap curves first: below
// 2^48 eight of B1 = 40, B2 about 2100 (on the composites from 2^40 to
// 2^48, 53.3 ms against 61.3 with the six of B1 = 60 below; B1 from 35 to
// 45 and 8 to 10 giant steps were within 2 %), from 2^48 six of B1 = 60,
// B2 about 3400 (against four of B1 = 80, 8.57 µs a split against 8.81;
// B1 = 40 or 50 was slower from 2^48); from 2^60 two of B1 = 120, B2
// about 6700 (two of B1 = 150, B2 about 8400, took the random values'
// composites from 2^60 to 2^62 from 72.7 to 61.7 ms, the semiprimes' there
// 132.0 -> 132.1; from 2^62 too, where most semiprimes lie, whole runs of
// random values below 2^63 1.015 times as fast and of the semiprimes
// 0.997; B1 = 120 then 1.013 and 0.978 again, which the random values'
// target needed more than the semiprimes' margin; B1 = 100, or more such
// curves, lost more on the semiprimes).  Then B1 = 250, B2 about 11800; B1
// from 200 to 300 and B2 from 8400 to 15100 were within 1 % on the
// semiprimes.
constexpr ecm_stage ecm_least_stage{40, 10};
constexpr ecm_stage ecm_small_stage{60, 16};
constexpr ecm_stage ecm_middle_stage{120, 32};
constexpr ecm_stage ecm_large_stage{250, 56};
constexpr std::uint64_t ecm_least_curves_below = std::uint64_t{1} << 48;
constexpr std::uint64_t ecm_least_curves = 8;
constexpr std::uint64_t ecm_small_curves_below = std::uint64_t{1} << 60;
constexpr std::uint64_t ecm_small_curves = 6;
constexpr std::uint64_t ecm_middle_curves = 2;
// Raising B1 after the twelfth curve, to 400 or 1000, made the slowest
// value built against a fixed sequence of curves (bench/ecm_worst_case.cpp)
// from the 94 000 primes above 2^31 no faster (0.83 and 1.19 ms against
// 0.81), so every later curve is as the twelfth.
struct ecm_curve_plan {
    ecm_stage stage;
    const stage1_scalar *multiplier;
};

// The bounds of curve `curve` (from 0) for n.
inline ecm_curve_plan ecm_plan(std::uint64_t curve, std::uint64_t n)
{
    static constexpr stage1_scalar least_multiplier = stage1_multiplier(ecm_least_stage.bound);
    static constexpr stage1_scalar small_multiplier = stage1_multiplier(ecm_small_stage.bound);
    static constexpr stage1_scalar middle_multiplier = stage1_multiplier(ecm_middle_stage.bound);
    static constexpr stage1_scalar large_multiplier = stage1_multiplier(ecm_large_stage.bound);
    if (n < ecm_least_curves_below && curve < ecm_least_curves)
        return {ecm_least_stage, &least_multiplier};
    if (n >= ecm_least_curves_below && n < ecm_small_curves_below && curve < ecm_small_curves)
        return {ecm_small_stage, &small_multiplier};
    if (n >= ecm_small_curves_below && curve < ecm_middle_curves)
        return {ecm_middle_stage, &middle_multiplier};
    return {ecm_large_stage, &large_multiplier};
}

// A fixed sequence of curves lets values be built against it: each curve
// finds a given 32-bit prime with a chance of about 0.16, so among the
// primes of that size some are missed by the first 64 curves, and the
// product of two of them takes 20 times the average split.  So n's curves
// start at a sigma drawn from n and a key the run draws afresh: whoever
// writes the input cannot know which curves a value will meet, and every
// value's expected cost is that of a random one of its size.
inline std::uint64_t ecm_first_sigma(std::uint64_t n, std::uint64_t key)
{
    // The top bits: rho's constants take the low ones (rho.hpp).
    return 6 + (integer::mix(n ^ key) >> 36U); // below 2^28 + 6, far below every n ECM takes
}

inline std::uint64_t ecm_divisor(const montgomery &m, std::uint64_t curves, std::uint64_t first)
{
    for (std::uint64_t curve = 0; curve < curves; curve += ecm_lanes) {
        const ecm_curve_plan plan = ecm_plan(curve, m.n);
        const std::uint64_t sigma = first + curve;
        const std::uint64_t g = ecm_curves<ecm_lanes>(m, sigma, *plan.multiplier, plan.stage.steps);
        if (g == 1)
            continue;
        if (g != m.n)
            return g;
        // Every factor at once: the same curves again, a gcd after each
        // prime, so that the factor whose order ends first comes out.
        for (std::uint64_t l = 0; l < ecm_lanes; ++l) {
            if (const std::uint64_t d = ecm_curve_careful(m, sigma + l, plan.stage.bound, plan.stage.steps);
                d != 1 && d != m.n)
                return d;
        }
    }
    return 0;
}

} // namespace oddrank::fast
