// The fast method's prime test (oddrank/fast/prime_test.hpp) against the
// independent oracle (prime_oracle.hpp) on both sides of every bound where
// the test changes, on the strong pseudoprimes to the bases of earlier
// ranges, Carmichael numbers and squares of primes; its strong Lucas test
// against a plain one (the U and V doubling formulas in 128-bit remainders)
// on every value where that is cheap; and the hashed bases below 2^32
// against the committed list of every strong pseudoprime to base 2 below
// 2^32 (bench/base2_pseudoprimes.cpp found it by brute force, and says how
// to find it again).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "oddrank/fast/prime_test.hpp"
#include "prime_oracle.hpp"

namespace {

// Under an emulator every check costs some 30 times more.
#ifdef UNDER_EMULATION
constexpr int scale = 1;
#else
constexpr int scale = 8;
#endif

constexpr std::uint64_t base2_pseudoprimes[] = {
#include "base2_pseudoprimes.inc"
};

using prime_oracle::mul_mod;
using prime_oracle::pow_mod;

bool plain_strong_probable_prime(std::uint64_t n, std::uint64_t base)
{
    std::uint64_t d = n - 1;
    int s = 0;
    for (; d % 2 == 0; d /= 2)
        ++s;
    std::uint64_t y = pow_mod(base % n, d, n);
    if (y == 1 || y == n - 1)
        return true;
    for (int r = 1; r < s; ++r) {
        y = mul_mod(y, y, n);
        if (y == n - 1)
            return true;
    }
    return false;
}

std::uint64_t add_mod(std::uint64_t a, std::uint64_t b, std::uint64_t n)
{
    return static_cast<std::uint64_t>((static_cast<prime_oracle::uint128>(a) + b) % n);
}

std::uint64_t half_mod(std::uint64_t a, std::uint64_t n)
{
    return (a % 2 == 0) ? a / 2 : a / 2 + n / 2 + 1;
}

std::uint64_t signed_mod(std::int64_t a, std::uint64_t n)
{
    const std::uint64_t r = static_cast<std::uint64_t>(a < 0 ? -a : a) % n;
    return a < 0 && r != 0 ? n - r : r;
}

// The Jacobi symbol (a/m) for odd m > 0 by reciprocity, written out again
// for the tests (Euler's criterion is not at hand for composite m).
int reference_jacobi(std::uint64_t a, std::uint64_t m)
{
    int j = 1;
    while (a != 0) {
        while (a % 2 == 0) {
            a /= 2;
            if (m % 8 == 3 || m % 8 == 5)
                j = -j;
        }
        std::swap(a, m);
        if (a % 4 == 3 && m % 4 == 3)
            j = -j;
        a %= m;
    }
    return m == 1 ? j : 0;
}

// The strong Lucas test with Selfridge's parameters as its definition has
// it, for odd n > 1 that is not a square, gcd(n, D) = 1 for the D chosen:
// U_d and V_d by doubling (U_2k = U_k·V_k, V_2k = V_k^2 - 2Q^k) and adding
// one (U_k+1 = (P·U_k + V_k)/2, V_k+1 = (D·U_k + P·V_k)/2).
bool plain_strong_lucas(std::uint64_t n)
{
    std::int64_t D = 5;
    for (;; D = D > 0 ? -(D + 2) : -D + 2) {
        const int j = reference_jacobi(signed_mod(D, n), n);
        if (j == 0)
            return false;
        if (j == -1)
            break;
    }
    const std::uint64_t d_form = signed_mod(D, n);
    const std::uint64_t q = signed_mod((1 - D) / 4, n);
    std::uint64_t d = n + 1;
    int s = 0;
    for (; d % 2 == 0; d /= 2)
        ++s;
    std::uint64_t u = 1;
    std::uint64_t v = 1;
    std::uint64_t qk = q;
    int top = 63;
    while (((d >> top) & 1U) == 0)
        --top;
    for (int i = top - 1; i >= 0; --i) {
        u = mul_mod(u, v, n);
        v = add_mod(mul_mod(v, v, n), n - add_mod(qk, qk, n), n);
        qk = mul_mod(qk, qk, n);
        if (((d >> i) & 1U) != 0) {
            const std::uint64_t u1 = half_mod(add_mod(u, v, n), n);
            v = half_mod(add_mod(mul_mod(d_form, u, n), v, n), n);
            u = u1;
            qk = mul_mod(qk, q, n);
        }
    }
    if (u == 0)
        return true;
    for (int r = 0; r < s; ++r) {
        if (v == 0)
            return true;
        v = add_mod(mul_mod(v, v, n), n - add_mod(qk, qk, n), n);
        qk = mul_mod(qk, qk, n);
    }
    return false;
}

bool is_square(std::uint64_t n)
{
    std::uint64_t r = 0;
    for (std::uint64_t bit = std::uint64_t{1} << 31; bit != 0; bit >>= 1)
        if ((r + bit) * (r + bit) <= n)
            r += bit;
    return r * r == n;
}

bool has_factor_below_67(std::uint64_t n)
{
    for (std::uint64_t p = 2; p < 67; ++p)
        if (n % p == 0)
            return n != p;
    return false;
}

// The test on n, checked against the oracle, through both entry points.
void expect_exact(std::uint64_t n)
{
    const bool prime = prime_oracle::is_prime(n);
    ASSERT_EQ(oddrank::is_prime_u64(n), prime) << n;
    if (n >= 67 * 67 && !has_factor_below_67(n)) {
        ASSERT_EQ(oddrank::is_prime_without_small_factors(oddrank::make_montgomery(n)), prime) << n;
    }
}

// Where the test changes, and the values it must hold each side of.
constexpr std::uint64_t bounds[] = {67 * 67,
                                    std::uint64_t{1} << 32,
                                    oddrank::first_spsp_to_2_13_23_1662803,
                                    std::uint64_t{1} << 44,
                                    std::uint64_t{1} << 63,
                                    0}; // 2^64

TEST(FastPrime, BothSidesOfEveryBound)
{
    for (const std::uint64_t bound : bounds)
        for (std::uint64_t d = 1; d <= 500U * scale; ++d) {
            expect_exact(bound - d);
            if (bound != 0)
                expect_exact(bound + d - 1);
        }
}

// Values that pass the tests of an earlier range, Carmichael numbers
// (some with no factor below 67, as the count hands the test), and the
// strong Lucas pseudoprimes that a plain test finds below 10^5.
TEST(FastPrime, PseudoprimesOfEarlierRanges)
{
    std::vector<std::uint64_t> values = {
        // Strong pseudoprimes to the first primes as bases (each the least to
        // 2..3, 2..5, 2..7, 2..11, 2..13, 2..17, 2..23, 2..37 below 2^64),
        // to 2, 7, 61 and to 2, 13, 23, 1662803 (the least, and the least
        // past it that the test without the end check would pass).
        1373653, 25326001, 3215031751, 2152302898747, 3474749660383, 341550071728321, 3825123056546413051U,
        4759123141, 1122004669633, 3141703961467,
        // Carmichael numbers.
        561, 1105, 1729, 2465, 2821, 6601, 8911, 41041, 62745, 825265, 321197185, 5394826801, 232250619601,
        9746347772161, 1436697831295441, 60977817398996785, 7156857700403137441U};
    // Chernick's (6k+1)(12k+1)(18k+1), Carmichael when all three are prime.
    for (std::uint64_t k = 1; k < 10000U * scale; ++k) {
        const std::uint64_t a = 6 * k + 1;
        const std::uint64_t b = 12 * k + 1;
        const std::uint64_t c = 18 * k + 1;
        if (static_cast<prime_oracle::uint128>(a) * b * c >> 64 != 0)
            break;
        if (prime_oracle::is_prime(a) && prime_oracle::is_prime(b) && prime_oracle::is_prime(c))
            values.push_back(a * b * c);
    }
    std::size_t carmichael = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint64_t n = values[i];
        expect_exact(n);
        // Korselt: squarefree, and p - 1 divides n - 1 for every prime p of n.
        const std::vector<std::uint64_t> primes = prime_oracle::prime_factors(n);
        bool korselt = primes.size() >= 3;
        for (std::size_t j = 0; j < primes.size(); ++j)
            korselt = korselt && (n - 1) % (primes[j] - 1) == 0 && (j == 0 || primes[j] != primes[j - 1]);
        carmichael += korselt ? 1 : 0;
        if (i >= 10) {
            EXPECT_TRUE(korselt) << n;
        }
    }
    EXPECT_GT(carmichael, 40U);
    std::size_t lucas = 0;
    for (std::uint64_t n = 5; n < 100000; n += 2)
        if (!is_square(n) && plain_strong_lucas(n) && !prime_oracle::is_prime(n)) {
            expect_exact(n);
            ++lucas;
        }
    EXPECT_GT(lucas, 5U);
}

// Squares (no D with (D/n) = -1 exists for them, which the Lucas test must
// not search for forever), cubes and products of two close primes.
TEST(FastPrime, SquaresAndCloseProducts)
{
    std::vector<std::uint64_t> primes;
    for (const std::uint64_t from :
         {std::uint64_t{67}, std::uint64_t{1} << 16, std::uint64_t{1} << 21, std::uint64_t{1} << 31,
          std::uint64_t{3037000499}, std::uint64_t{1} << 32}) {
        std::uint64_t p = from;
        for (int found = 0; found < 6 * scale && p > 2; --p)
            if (prime_oracle::is_prime(p)) {
                primes.push_back(p);
                ++found;
            }
    }
    for (std::size_t i = 0; i < primes.size(); ++i) {
        const std::uint64_t p = primes[i];
        expect_exact(p * p);
        if (p < (std::uint64_t{1} << 21))
            expect_exact(p * p * p);
        if (i + 1 < primes.size() && static_cast<prime_oracle::uint128>(p) * primes[i + 1] >> 64 == 0)
            expect_exact(p * primes[i + 1]);
    }
}

// Random odd values of every width, those without a factor below 67 as
// the count hands them, and random primes, against the oracle.
TEST(FastPrime, RandomValuesOfEveryWidth)
{
    std::mt19937_64 random(31);
    for (int bits = 13; bits <= 64; ++bits) {
        const std::uint64_t top = std::uint64_t{1} << (bits - 1);
        for (int i = 0; i < 60 * scale; ++i) {
            const std::uint64_t n = (random() >> (64 - bits)) | top | 1U;
            if (!has_factor_below_67(n))
                expect_exact(n);
        }
        // The first prime from a random odd value of the width.
        for (int found = 0; found < scale;) {
            std::uint64_t n = (random() >> (64 - bits)) | top | 1U;
            while (!prime_oracle::is_prime(n) && n + 2 > n)
                n += 2;
            if (prime_oracle::is_prime(n)) {
                expect_exact(n);
                ++found;
            }
        }
    }
}

// The fast strong Lucas test on odd n, not a square, alone and beside base 2
// (both at once), against the plain ones.
void expect_lucas_as_plain(std::uint64_t n)
{
    const std::int64_t q = oddrank::selfridge_q(n);
    const bool lucas = q != 0 && oddrank::strong_lucas_side_by_side<false>(oddrank::make_montgomery(n), q);
    ASSERT_EQ(lucas, plain_strong_lucas(n)) << n;
    const bool both = q != 0 && oddrank::strong_lucas_side_by_side<true>(oddrank::make_montgomery(n), q);
    ASSERT_EQ(both, lucas && plain_strong_probable_prime(n, 2)) << n;
}

// The fast strong Lucas test, alone and beside base 2, against the plain
// ones on every odd non-square below 2^17 and on random values of every
// width; the pseudoprimes among them (composites that pass) are where a
// slip would show.
TEST(FastPrime, StrongLucasMatchesThePlainForm)
{
    for (std::uint64_t n = 5; n < (std::uint64_t{1} << 14) * scale; n += 2)
        if (!is_square(n))
            expect_lucas_as_plain(n);
    std::mt19937_64 random(37);
    for (int i = 0; i < 2000 * scale; ++i) {
        const std::uint64_t n = (random() >> (random() % 50)) | 1U;
        if (n > 3 && !is_square(n) && n != ~std::uint64_t{0})
            expect_lucas_as_plain(n);
    }
}

// The committed list is what it says: ascending, each entry an odd
// composite and a strong pseudoprime to base 2 (the oracle's arithmetic),
// 2314 of them, and complete below 2^20 (every odd value there tested); and
// the hashed base of each entry's bucket proves it composite.
TEST(FastPrime, HashedBasesRejectEveryBase2Pseudoprime)
{
    const std::set<std::uint64_t> listed(std::begin(base2_pseudoprimes), std::end(base2_pseudoprimes));
    ASSERT_EQ(listed.size(), std::size(base2_pseudoprimes));
    EXPECT_EQ(listed.size(), 2314U);
    for (const std::uint64_t n : base2_pseudoprimes) {
        ASSERT_LT(n, std::uint64_t{1} << 32);
        ASSERT_TRUE(n % 2 == 1 && !prime_oracle::is_prime(n) && plain_strong_probable_prime(n, 2)) << n;
        const std::uint64_t base = oddrank::hashed_bases[oddrank::hash_below_2_32(n)];
        ASSERT_FALSE(plain_strong_probable_prime(n, base)) << n << " " << base;
        ASSERT_FALSE(oddrank::is_prime_u64(n)) << n;
    }
    const std::uint64_t limit = std::uint64_t{1} << 20;
    std::vector<bool> composite(limit);
    for (std::uint64_t p = 2; p * p < limit; ++p)
        for (std::uint64_t q = p * p; q < limit; q += p)
            composite[q] = true;
    for (std::uint64_t n = 3; n < limit; n += 2)
        ASSERT_EQ(listed.count(n) == 1, composite[n] && plain_strong_probable_prime(n, 2)) << n;
    for (const std::uint16_t base : oddrank::hashed_bases)
        ASSERT_TRUE(base >= 3 && base < 67 * 67) << base;
}

// The Lucas test's pair turned by the bits of j (n + 1 = (2j + 1)·2^s) on
// every shape of j a turn could slip on: all ones (primes just below
// 2^63), alternating bits, a lone top bit, runs of each length and none
// (n + 1 a power of two, 2^61 - 1 among them), with s from 1 to 3, each side
// of 2^63 (where base 2's doubling leaves its squaring's reduction), against
// the plain form; and the squaring with the doubling in it against a
// product and an addition mod n.
TEST(FastPrime, StrongLucasOnEveryShapeOfItsExponent)
{
    std::vector<std::uint64_t> js;
    for (int bits = 1; bits <= 62; ++bits) {
        const std::uint64_t ones = (std::uint64_t{1} << bits) - 1;
        js.push_back(ones);
        js.push_back(ones & 0x5555555555555555U);
        js.push_back(ones & 0xAAAAAAAAAAAAAAAAU);
        js.push_back(std::uint64_t{1} << (bits - 1));
        js.push_back(ones ^ (std::uint64_t{1} << (bits / 2))); // one 0 inside the ones
        js.push_back(ones & 0xF0F0F0F0F0F0F0F0U);
    }
    std::vector<std::uint64_t> values{(std::uint64_t{1} << 61) - 1, (std::uint64_t{1} << 31) - 1,
                                      (std::uint64_t{1} << 59) - 1, (std::uint64_t{1} << 63) - 1};
    for (const std::uint64_t j : js)
        for (int s = 1; s <= 3; ++s) {
            const std::uint64_t d = 2 * j + 1;
            if (d >> (64 - s) != 0)
                continue;
            values.push_back((d << s) - 1);
        }
    for (std::uint64_t k = 1; k < 3000; k += 2) {
        values.push_back((std::uint64_t{1} << 63) - k);
        values.push_back((std::uint64_t{1} << 63) + k);
        values.push_back(~std::uint64_t{0} - k + 1);
    }
    std::size_t checked = 0;
    for (const std::uint64_t n : values) {
        if (n % 2 == 0 || n < 67 * 67 || is_square(n))
            continue;
        expect_lucas_as_plain(n);
        if (HasFatalFailure())
            return;
        ++checked;
    }
    EXPECT_GT(checked, 3000U);

    std::mt19937_64 random(63);
    for (const std::uint64_t n :
         {std::uint64_t{67 * 67}, std::uint64_t{1000003}, (std::uint64_t{1} << 63) - 25,
          (std::uint64_t{1} << 63) - 1, (std::uint64_t{1} << 62) + 1, (std::uint64_t{1} << 40) + 15}) {
        const oddrank::montgomery m = oddrank::make_montgomery(n);
        for (int i = 0; i < 300 * scale; ++i) {
            const std::uint64_t x = i < 3 ? n - 1 - static_cast<std::uint64_t>(i) : random() % n;
            const std::uint64_t square = oddrank::montgomery_mul(x, x, m);
            ASSERT_EQ(oddrank::montgomery_square_shifted(x, 0, m), square) << n << " " << x;
            ASSERT_EQ(oddrank::montgomery_square_shifted(x, 1, m), oddrank::montgomery_add(square, square, m))
                << n << " " << x;
        }
    }
}

// Selfridge's Q, whose symbols come from n's remainder by |D| and a table,
// against the symbols (D/n) by Euclid's remainders on n itself; and the
// inverse of Q in Montgomery form.  On every odd non-square below 2^16,
// multiples of each |D| the table holds, values near 2^63 and 2^64, and
// random ones.
TEST(FastPrime, SelfridgeQAndItsInverse)
{
    const auto expected_q = [&](std::uint64_t n) -> std::int64_t {
        for (std::int64_t D = 5;; D = D > 0 ? -(D + 2) : -D + 2) {
            const int j = reference_jacobi(signed_mod(D, n), n);
            if (j == 0)
                return 0;
            if (j == -1) {
                // As the contract has it: a |Q| below 67 is taken as it is.
                const std::int64_t Q = (1 - D) / 4;
                const auto q_abs = static_cast<std::uint64_t>(Q < 0 ? -Q : Q);
                return q_abs < 67 || std::gcd(q_abs, n) == 1 ? Q : 0;
            }
        }
    };
    std::vector<std::uint64_t> values;
    for (std::uint64_t n = 67 * 67; n < (std::uint64_t{1} << 16); n += 2)
        values.push_back(n);
    std::mt19937_64 random(17);
    for (std::uint64_t m = 5; m < 80; m += 2)
        for (int i = 0; i < 20; ++i) {
            const std::uint64_t k = (random() >> 8) | 1U;
            values.push_back(k * m | 1U); // odd: m and k odd
        }
    for (std::uint64_t k = 1; k < 2000; k += 2) {
        values.push_back((std::uint64_t{1} << 63) - k);
        values.push_back(~std::uint64_t{0} - k + 1);
    }
    for (int i = 0; i < 2000 * scale; ++i)
        values.push_back(random() | 1U);
    for (const std::uint64_t n : values) {
        if (n < 67 * 67 || is_square(n))
            continue;
        const std::int64_t q = oddrank::selfridge_q(n);
        ASSERT_EQ(q, expected_q(n)) << n;
        if (q == 0)
            continue;
        const oddrank::montgomery m = oddrank::make_montgomery(n);
        const auto q_abs = static_cast<std::uint64_t>(q < 0 ? -q : q);
        const std::uint64_t inverse = oddrank::small_inverse_form(q_abs, m);
        ASSERT_LT(inverse, n) << n;
        ASSERT_EQ(oddrank::montgomery_mul(inverse, oddrank::to_montgomery(q_abs, m), m), m.one)
            << n << " " << q;
    }
}

} // namespace
