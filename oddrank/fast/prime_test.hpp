// A deterministic primality test for every 64-bit value, on the Montgomery
// arithmetic of montgomery.hpp.
//
// Contract:
// - is_prime_u64(n) is true exactly when n is prime, for every n < 2^64
//   (0, 1 and even n > 2 are not; 2 is): trial division by the primes
//   below 64, then is_prime_without_small_factors.
// - is_prime_without_small_factors(m) is the same for n = m.n >= 67^2 known
//   to have no prime factor below 67, deterministic for every such n:
//   - below 2^32, the strong tests (Miller-Rabin) to base 2 and to one
//     base of a table chosen by a hash of n, which every strong
//     pseudoprime to base 2 below 2^32 fails (bench/base2_pseudoprimes.cpp
//     proves the table);
//   - below 1 122 004 669 633, to the bases 2, 13, 23, 1662803 (Jaeschke);
//   - above, BPSW: the strong test to base 2 and the strong Lucas test with
//     Selfridge's parameters (Baillie and Wagstaff 1980), which no
//     composite below 2^64 passes (Feitsma's list of the base-2 Fermat
//     pseudoprimes below 2^64, checked against the Lucas test by
//     Gilchrist).
//   Every base of a set is below the n it is used for, so none is a
//   multiple of n.  The tests of a set run side by side (one loop over the
//   bits, their chains of dependent products interleaved), composites too:
//   a prime must pass every test anyway, and in the count a composite goes
//   on to be split, which costs far more than the tests.
#pragma once

#include "montgomery.hpp"
#include "primes.hpp"

#include <array>
#include <cstdint>

namespace oddrank {

// Whether odd n > 2 with n - 1 = d·2^s (d odd) is a strong probable prime to
// every base of the list, each base below n.  The bases run side by side on
// one exponent so that their independent multiplications overlap in the
// pipeline instead of waiting on one another's latency.
template <std::size_t count>
inline bool strong_probable_prime(const montgomery &m, const std::array<std::uint64_t, count> &bases)
{
    const std::uint64_t n_minus_1 = m.n - 1;
    const int s = __builtin_ctzll(n_minus_1);
    const std::uint64_t d = n_minus_1 >> s;
    const std::uint64_t minus_one = m.n - m.one; // -1 in form

    // Right to left over the bits of d: the squarings of the bases form the
    // one chain of dependent products, and the products into power hang
    // off it, so that they overlap with it instead of lengthening it (left
    // to right, each set bit puts a product into the chain).
    std::array<std::uint64_t, count> power{};
    std::array<std::uint64_t, count> square{};
    for (std::size_t i = 0; i < count; ++i) {
        square[i] = to_montgomery(bases[i], m);
        power[i] = square[i]; // d is odd
    }
    for (std::uint64_t e = d >> 1U; e != 0; e >>= 1U) {
        for (std::size_t i = 0; i < count; ++i)
            square[i] = montgomery_mul(square[i], square[i], m);
        if ((e & 1U) != 0) {
            for (std::size_t i = 0; i < count; ++i)
                power[i] = montgomery_mul(power[i], square[i], m);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t x = power[i];
        if (x == m.one || x == minus_one) {
            continue;
        }
        bool witness = true;
        for (int r = 1; r < s && witness; ++r) {
            x = montgomery_mul(x, x, m);
            if (x == minus_one) {
                witness = false;
            } else if (x == m.one) {
                break; // a square root of 1 other than +-1: composite
            }
        }
        if (witness) {
            return false;
        }
    }
    return true;
}

// Base 2 and a second base from this table, chosen by n's hash, decide
// every n from 67^2 to 2^32: each bucket's base is the smallest from 3 that
// every strong pseudoprime to base 2 below 2^32 in the bucket fails, so a
// composite fails one of the two (bench/base2_pseudoprimes.cpp finds them
// all by brute force and builds this table; tests/fast_prime_test.cpp
// checks it against the committed list).  Every base is below 67^2, so no
// base is a multiple of an n it is used for.
inline constexpr std::array<std::uint16_t, 256> hashed_bases{
    3,  5, 3, 3, 5, 3, 3, 5, 5, 3, 3,  3, 3, 3, 5, 7, 3, 7, 3,  3, 3, 5, 3, 3,  3,  5, 5,  3,  3, 3, 3, 3,
    3,  3, 5, 3, 5, 5, 3, 3, 3, 5, 3,  3, 3, 3, 3, 3, 5, 3, 3,  5, 3, 3, 3, 3,  3,  5, 3,  3,  5, 7, 5, 3,
    5,  3, 3, 3, 3, 3, 3, 3, 7, 3, 3,  3, 5, 5, 7, 3, 3, 3, 3,  7, 5, 7, 3, 3,  3,  3, 5,  3,  3, 7, 3, 10,
    5,  3, 3, 3, 5, 5, 3, 3, 3, 3, 3,  3, 3, 3, 3, 5, 3, 7, 3,  7, 5, 3, 3, 3,  5,  3, 3,  3,  3, 5, 3, 5,
    3,  3, 5, 5, 7, 3, 3, 3, 3, 7, 5,  3, 3, 3, 3, 5, 3, 3, 3,  5, 3, 3, 3, 3,  10, 3, 5,  3,  3, 3, 3, 3,
    3,  5, 5, 7, 3, 3, 3, 5, 3, 3, 17, 3, 3, 3, 7, 3, 3, 3, 15, 3, 3, 3, 3, 3,  11, 5, 3,  3,  5, 5, 3, 3,
    13, 3, 3, 7, 3, 3, 3, 5, 3, 3, 5,  3, 3, 3, 3, 3, 5, 7, 3,  5, 3, 5, 3, 10, 5,  3, 13, 11, 5, 5, 3, 3,
    3,  3, 3, 3, 3, 5, 3, 3, 3, 3, 3,  3, 5, 3, 3, 3, 3, 3, 5,  3, 5, 3, 3, 7,  3,  3, 10, 3,  3, 3, 3, 5};

inline std::size_t hash_below_2_32(std::uint64_t n)
{
    return static_cast<std::uint32_t>(static_cast<std::uint32_t>(n) * 0x9E3779B1U) >> 24U;
}

// Jaeschke's set, correct below its first strong pseudoprime.  Between 2^32
// and that bound it measured as fast as BPSW on primes and faster on
// composites.
inline constexpr std::uint64_t first_spsp_to_2_13_23_1662803 = 1122004669633U;
inline constexpr std::array<std::uint64_t, 4> bases_below_spsp_to_1662803{2, 13, 23, 1662803};

// The Jacobi symbol (a/n) for odd n > 0, a < n.
constexpr int jacobi(std::uint64_t a, std::uint64_t n)
{
    int sign = 1;
    while (a != 0) {
        const int twos = __builtin_ctzll(a);
        a >>= twos;
        if ((twos & 1) != 0 && ((n & 7U) == 3 || (n & 7U) == 5))
            sign = -sign;
        if ((a & 3U) == 3 && (n & 3U) == 3)
            sign = -sign;
        const std::uint64_t t = n % a;
        n = a;
        a = t;
    }
    return n == 1 ? sign : 0;
}

inline bool is_square(std::uint64_t n)
{
    auto r = static_cast<std::uint64_t>(__builtin_sqrt(static_cast<double>(n)));
    while (static_cast<u128>(r) * r > n)
        --r;
    while (static_cast<u128>(r + 1) * (r + 1) <= n)
        ++r;
    return r * r == n;
}

// a·b·R^-1 - c mod n for a, b, c in [0, n): c comes off the product's high
// word (below n, as a·b < n^2) while q·n is formed, so the chain of
// dependent products holds one correction, not two.
inline std::uint64_t montgomery_mul_sub(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                        const montgomery &m)
{
    const u128 t = static_cast<u128>(a) * b;
    const auto lo = static_cast<std::uint64_t>(t);
    const auto hi = static_cast<std::uint64_t>(t >> 64);
    const std::uint64_t h = montgomery_sub(hi, c, m);
    const std::uint64_t q = lo * m.inv;
    const auto qn_hi = static_cast<std::uint64_t>((static_cast<u128>(q) * m.n) >> 64);
    return montgomery_sub(h, qn_hi, m);
}

// The Jacobi symbols (r/m) for odd m < 64 and r < m, as bit r of minus[m]
// (the symbol is -1) and of zero[m] (r shares a factor with m).
struct small_symbols {
    std::array<std::uint64_t, 64> minus;
    std::array<std::uint64_t, 64> zero;
};

constexpr small_symbols make_small_symbols()
{
    small_symbols table{};
    for (std::uint64_t m = 1; m < 64; m += 2)
        for (std::uint64_t r = 0; r < m; ++r) {
            const int j = jacobi(r, m);
            table.minus[m] |= static_cast<std::uint64_t>(j == -1) << r;
            table.zero[m] |= static_cast<std::uint64_t>(j == 0) << r;
        }
    return table;
}

// n mod m with the first Selfridge's |D| as constants, so that each is a
// multiply rather than a division.
inline std::uint64_t mod_small(std::uint64_t n, std::uint64_t m)
{
    switch (m) {
    case 5:
        return n % 5;
    case 7:
        return n % 7;
    case 11:
        return n % 11;
    case 13:
        return n % 13;
    case 15:
        return n % 15;
    case 17:
        return n % 17;
    case 19:
        return n % 19;
    default:
        return n % m;
    }
}

// Selfridge's Q for n (Baillie and Wagstaff 1980): D the first of 5, -7, 9,
// -11, ... with (D/n) = -1, Q = (1 - D)/4; or 0 when some D has (D/n) = 0
// or Q shares a factor with n, which proves odd n >= 67^2 composite (|D|
// and |Q| are far below n).
// n must not be a square, for which no D has (D/n) = -1.  Every D is 1 mod
// 4, so by reciprocity (D/n) = (n/|D|) = (n mod |D| / |D|) for every odd n
// > 0: one remainder by a small constant and a table, where the symbol by
// Euclid's remainders took one or two divisions of n and some smaller ones
// a D (with small_inverse_form, a prime near 2^63 from 409 to 390 ns;
// CONTRIBUTING.md).
inline std::int64_t selfridge_q(std::uint64_t n)
{
    static constexpr small_symbols symbols = make_small_symbols();
    for (std::int64_t D = 5;; D = D > 0 ? -(D + 2) : -D + 2) {
        const auto m = static_cast<std::uint64_t>(D > 0 ? D : -D);
        int j = 0;
        if (m < 64) {
            const std::uint64_t r = mod_small(n, m);
            j = (symbols.zero[m] >> r & 1U) != 0 ? 0 : (symbols.minus[m] >> r & 1U) != 0 ? -1 : 1;
        } else {
            j = jacobi(n % m, m);
        }
        if (j == -1) {
            // A Q with a factor of n would void the test; below 67 it has
            // none, and a larger one is asked.
            const std::int64_t Q = (1 - D) / 4;
            const auto q_abs = static_cast<std::uint64_t>(Q < 0 ? -Q : Q);
            return q_abs < 67 || gcd(q_abs, n) == 1 ? Q : 0;
        }
        if (j == 0)
            return 0;
    }
}

// bit ? a : b without a branch: the bits of an exponent are as good as
// random, and a branch on them is mispredicted half the time.  GCC turns
// the plain forms of it (a ternary, a two-entry array) into a branch, and
// the mask's three operations lie on the chain of dependent products, so
// on x86-64 it is one conditional move (1 cycle there).
inline std::uint64_t select(bool bit, std::uint64_t a, std::uint64_t b)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    const std::uint64_t flag = bit ? 1U : 0U;
    __asm__("test %1, %1\n\tcmovnz %2, %0" : "+r"(b) : "r"(flag), "r"(a) : "cc");
    return b;
#else
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(bit);
    return b ^ ((a ^ b) & mask);
#endif
}

// x^2·2^b·R^-1 mod n for x in [0, n), b 0 or 1 and n < 2^63 (so that 2·x^2 <
// n·R, as REDC needs): the doubling of the product comes with the
// reduction's factor, (2·lo)·n^-1 = 2·(lo·n^-1) mod 2^64, one shift beside
// the chain instead of an addition mod n and a choice after it.
inline std::uint64_t montgomery_square_shifted(std::uint64_t x, unsigned b, const montgomery &m)
{
    const u128 t = static_cast<u128>(x) * x;
    const auto lo = static_cast<std::uint64_t>(t);
    const auto hi = static_cast<std::uint64_t>(t >> 64);
    const std::uint64_t h = (hi << b) | ((lo >> 63U) & b);
    const std::uint64_t q = (lo * m.inv) << b;
    const auto qn_hi = static_cast<std::uint64_t>((static_cast<u128>(q) * m.n) >> 64);
    const std::uint64_t r = h - qn_hi;
    return h < qn_hi ? r + m.n : r;
}

// The inverse of the small q mod n in Montgomery form, R/q mod n, for
// gcd(q, n) = 1: (R mod n + k·n)/q for the k < q that makes it whole, which
// is k·(n div q) + (R mod n + k·(n mod q))/q, without a 128-bit division
// (R mod n < 2^63 for every odd n, so the sum does not overflow).
inline std::uint64_t small_inverse_form(std::uint64_t q, const montgomery &m)
{
    const std::uint64_t r = m.n % q;
    std::uint64_t k = 0;
    while ((m.one + k * r) % q != 0)
        ++k;
    return k * (m.n / q) + (m.one + k * r) / q;
}

// The strong Lucas test with Selfridge's parameters, P = 1 and Q as above:
// n + 1 = d·2^s, and n passes when U_d = 0 or V_(d·2^r) = 0 for some r < s;
// with_base_2 runs the strong test to base 2 beside it, and n passes when
// it passes both (BPSW).  For odd n >= 67^2, not a square, and Q =
// selfridge_q(n) != 0.
// It runs on W_j = V_2j / Q^j, the V sequence of P' = P^2/Q - 2 and Q' = 1
// (with a, b the roots of x^2 - Px + Q, W_j = (a/b)^j + (b/a)^j), so that
// no powers of Q are needed: W_2j = W_j^2 - 2 and W_2j+1 = W_j·W_j+1 - P',
// one product of each member of the pair (W_j, W_j+1) a bit.  With d = 2j
// + 1 and Q prime to n, V_d-1 = Q^j·W_j, V_d+1 = Q^j+1·W_j+1 and V_d =
// V_d+1 + Q·V_d-1 = Q^j+1·(W_j + W_j+1), so U_d = 0 (as D·U_d = 2·V_d+1 -
// P·V_d, D prime to n) exactly when W_j+1 = W_j, V_d = 0 when W_j + W_j+1
// = 0, and V_(d·2^r) = Q^(d·2^(r-1))·W_(d·2^(r-1)) = 0 for 0 < r < s when
// W_(d·2^(r-1)) = 0.  (V with the powers of Q, as the test is usually
// written, took four products a bit.)  Base 2's squarings, a set bit
// doubling the power, run beside them: three products a bit, so a prime
// costs little more than the Lucas test alone; a composite pays the Lucas
// test too, which in the count is small beside splitting it.
// The pair is held turned by the current bit of j, (u, v) = (W_k, W_k+1)
// for a 0 and (W_k+1, W_k) for a 1, so that a bit is always u^2 - 2 and
// u·v - P' (the next pair, as turned for this bit) and one choice, by
// whether the next bit differs, instead of a choice of the factor before
// the products and of their places after them.  Below 2^63 base 2's
// doubling rides in its squaring's reduction (montgomery_square_shifted).
// Both, and choices by conditional moves, took a prime near 2^63 from 528
// to 409 ns (bench/prime_test_bench; CONTRIBUTING.md).
template <bool with_base_2> inline bool strong_lucas_side_by_side(const montgomery &m, std::int64_t Q)
{
    const std::uint64_t n = m.n;
    const std::uint64_t minus_one = n - m.one;
    const std::uint64_t two = montgomery_add(m.one, m.one, m);
    const std::uint64_t q_inverse = small_inverse_form(static_cast<std::uint64_t>(Q < 0 ? -Q : Q), m);
    const std::uint64_t q_inverse_form = Q < 0 ? n - q_inverse : q_inverse;
    const std::uint64_t p1 = montgomery_sub(q_inverse_form, two, m); // P' = 1/Q - 2
    const int s = __builtin_ctzll(n + 1); // n + 1 < 2^64: n has the factor 3 otherwise
    const std::uint64_t d = (n + 1) >> s;
    const std::uint64_t j = d >> 1U;
    const int top = j == 0 ? 0 : 64 - __builtin_clzll(j); // the bits of j
    const int s2 = __builtin_ctzll(n - 1);
    const std::uint64_t d2 = (n - 1) >> s2;
    const int top2 = with_base_2 ? 63 - __builtin_clzll(d2) : 0;
    const bool below_2_63 = n < (std::uint64_t{1} << 63);
    // Bit i: whether bit i - 1 of j differs from bit i (bit -1 taken as 0,
    // so that the last pair comes out as (W_j, W_j+1)).
    const std::uint64_t turns = j ^ (j << 1U);

    std::uint64_t x = two; // 2^1, base 2's power
    // (W_0, W_1) turned by j's top bit, a 1.
    std::uint64_t u = top == 0 ? two : p1;
    std::uint64_t v = top == 0 ? p1 : two;
    for (int i = (top > top2 ? top : top2) - 1; i >= 0; --i) {
        if (with_base_2 && i < top2) {
            const bool bit = ((d2 >> i) & 1U) != 0;
            if (below_2_63) {
                x = montgomery_square_shifted(x, bit ? 1U : 0U, m);
            } else {
                x = montgomery_mul(x, x, m);
                x = select(bit, montgomery_add(x, x, m), x);
            }
        }
        if (i >= top)
            continue;
        const std::uint64_t square = montgomery_mul_sub(u, u, two, m); // W_2k, or W_2k+2
        const std::uint64_t mixed = montgomery_mul_sub(u, v, p1, m);   // W_2k+1
        const bool turn = ((turns >> i) & 1U) != 0;
        u = select(turn, mixed, square);
        v = select(turn, square, mixed);
    }
    const std::uint64_t w0 = u;
    const std::uint64_t w1 = v;
    if (with_base_2 && x != m.one && x != minus_one) {
        bool witness = true;
        for (int r = 1; r < s2 && witness; ++r) {
            x = montgomery_mul(x, x, m);
            if (x == minus_one)
                witness = false;
            else if (x == m.one)
                break; // a square root of 1 other than +-1
        }
        if (witness)
            return false;
    }
    if (w0 == w1 || montgomery_add(w0, w1, m) == 0) // U_d = 0 or V_d = 0
        return true;
    std::uint64_t w = montgomery_mul_sub(w0, w1, p1, m); // W_d
    for (int r = 1; r < s; ++r) {
        if (w == 0)
            return true;
        w = montgomery_mul_sub(w, w, two, m);
    }
    return false;
}

// Whether n = m.n is prime, for n >= 67^2 with no prime factor below 67
// (is_prime_u64 after its trial division; callers that have divided out
// the small primes themselves and hold n's constants already).
inline bool is_prime_without_small_factors(const montgomery &m)
{
    if (m.n < (std::uint64_t{1} << 32))
        return strong_probable_prime(m, std::array<std::uint64_t, 2>{2, hashed_bases[hash_below_2_32(m.n)]});
    if (m.n < first_spsp_to_2_13_23_1662803)
        return strong_probable_prime(m, bases_below_spsp_to_1662803);
    if (is_square(m.n))
        return false;
    const std::int64_t Q = selfridge_q(m.n);
    return Q != 0 && strong_lucas_side_by_side<true>(m, Q);
}

inline bool is_prime_u64(std::uint64_t n)
{
    constexpr std::array<std::uint64_t, 18> small_primes = primes_below<64>();
    if (n < 2) {
        return false;
    }
    for (const std::uint64_t p : small_primes) {
        if (n % p == 0) {
            return n == p;
        }
    }
    if (n < std::uint64_t{67} * 67) {
        return true; // no prime factor below 67 and below 67^2
    }
    return is_prime_without_small_factors(make_montgomery(n));
}

} // namespace oddrank
