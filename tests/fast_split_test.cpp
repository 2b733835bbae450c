// The fast method's splitting (oddrank/fast/rho.hpp, ecm.hpp) directly:
// every divisor proper_divisor and ecm_divisor return divides n and is
// proper, on semiprimes on both sides of 2^44 and 2^60 (fast_ecm2_test
// takes ECM's other bounds), on the values built against a fixed sequence
// of curves or rho's first constants, under any run's key, and the counts
// of those values, of squares and cubes of primes and of products of three
// primes against the independent oracle or trial division.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#define main oddrank_main
#include "oddrank/oddrank.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include "choose_primary.hpp"
#include "prime_oracle.hpp"

namespace {

std::int32_t fast_count(std::uint64_t x)
{
    return oddrank::fast::odd_divisor_count(static_cast<std::int64_t>(x), oddrank::choose_primary());
}

std::int32_t trial_count(std::uint64_t x)
{
    return oddrank::trial::odd_divisor_count(static_cast<std::int64_t>(x), oddrank::choose_primary());
}

// The odd-divisor count from the oracle's factorisation.
std::int32_t oracle_count(std::uint64_t x)
{
    return prime_oracle::odd_divisor_count(static_cast<std::int64_t>(x));
}

// The first prime from `from` on.
std::uint64_t next_prime(std::uint64_t from)
{
    std::uint64_t p = from | 1U;
    while (!oddrank::is_prime_u64(p))
        p += 2;
    return p;
}

void expect_proper_divisor(std::uint64_t n, std::uint64_t key = 0)
{
    const std::uint64_t d =
        oddrank::fast::proper_divisor(oddrank::make_montgomery(n), oddrank::choose_primary(), key);
    EXPECT_TRUE(d > 1 && d < n && n % d == 0) << "n = " << n << ", key = " << key << ", d = " << d;
}

// Products of two primes built against ECM's curves (bench/ecm_worst_case.cpp
// gives the first curve that finds each alone): both found only late, or
// both by the first curve at once, and against rho's first constants; the
// divisor must be proper and the count 4.
TEST(FastSplit, ValuesBuiltAgainstTheCurves)
{
    const struct {
        std::uint64_t p;
        std::uint64_t q;
    } pairs[] = {
        {2914052189, 3155943983}, // 1.4.1's curve 116 gave n; here curve 47 finds the first
        {2148433621, 2148926453}, // first found by curves 42 and 43
        {2148434207, 2149291981}, // past 64 and 51
        {2147752889, 2147925761}, // both past 64
        {2421212867, 2432012441}, // both past 64: the slowest found (bench/ecm_worst_case.cpp)
        {3000000109, 3000000151}, // the first curve gives n: replayed, it splits
        {3000000109, 3000000599},
        {3046301, 4076207}, // rho's constants 1 and 2 cycle late modulo both: 112 µs, 6.5 times the average
        {524309, 786433},   // below 2^40, where rho's other form splits
    };
    // Whatever the run's key, which moves where each value's curves start:
    // 0, keys that leave n's own bits or set them all, and a clock's.
    const std::uint64_t keys[] = {0, 1, ~std::uint64_t{0}, 0x5851f42d4c957f2dU, 1767225600123456789U};
    for (const auto &pair : pairs) {
        ASSERT_TRUE(oddrank::is_prime_u64(pair.p) && oddrank::is_prime_u64(pair.q));
        const std::uint64_t n = pair.p * pair.q;
        for (const std::uint64_t key : keys)
            expect_proper_divisor(n, key);
        EXPECT_EQ(fast_count(n), 4) << "n = " << n;
        EXPECT_EQ(oddrank::fast::odd_divisor_count(static_cast<std::int64_t>(n), oddrank::choose_primary(),
                                                   nullptr, n),
                  4)
            << "n = " << n << ", key = n";
    }
}

// Where n's curves start: always a valid sigma (6 on), never one near n,
// and spread by both n and the key, so that no one sequence serves every
// value or every run.
TEST(FastSplit, CurvesStartByValueAndKey)
{
    std::mt19937_64 random(44);
    std::vector<std::uint64_t> starts;
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t n = (std::uint64_t{1} << 44) + 2 * (random() >> 25) + 1;
        for (const std::uint64_t key : {std::uint64_t{0}, std::uint64_t{1}, random()}) {
            const std::uint64_t first = oddrank::fast::ecm_first_sigma(n, key);
            EXPECT_TRUE(first >= 6 && first + 300 < (std::uint64_t{1} << 44)) << first;
            starts.push_back(first);
        }
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(std::unique(starts.begin(), starts.end()), starts.end());
}

// The careful replay of a curve that gave n: sigma = 6 finds both primes of
// each pair (so that together it gives n) with the bounds of the curve
// given, and one gcd a prime parts them; in the second pair that curve is
// the first n meets, so ecm_divisor's own replay parts them too.
TEST(FastSplit, CurveThatGivesNIsReplayed)
{
    const struct {
        std::uint64_t p;
        std::uint64_t q;
        std::uint64_t curve; // whose bounds sigma = 6 takes
    } cases[] = {
        {3000000109, 3000000151, oddrank::fast::ecm_middle_curves}, // the first of B1 = 250
        {3000000599, 3000001427, 0},
    };
    for (const auto &c : cases) {
        const std::uint64_t n = c.p * c.q;
        const oddrank::montgomery m = oddrank::make_montgomery(n);
        const oddrank::fast::ecm_curve_plan plan = oddrank::fast::ecm_plan(c.curve, n);
        EXPECT_EQ(oddrank::fast::ecm_curves<1>(m, 6, *plan.multiplier, plan.stage.steps), n) << n;
        const std::uint64_t d = oddrank::fast::ecm_curve_careful(m, 6, plan.stage.bound, plan.stage.steps);
        EXPECT_TRUE(d == c.p || d == c.q) << n << ": " << d;
        if (c.curve == 0) {
            const std::uint64_t e = oddrank::fast::ecm_divisor(m, 1, 6);
            EXPECT_TRUE(e == c.p || e == c.q) << n << ": " << e;
        }
    }
}

// Semiprimes on both sides of each size bound, balanced (the hardest for
// rho and ECM) and not, against trial division where it is cheap and the
// oracle elsewhere.
TEST(FastSplit, SemiprimesAtEachSizeBound)
{
    std::mt19937_64 random(31);
    for (const int bits : {44, 60}) {
        const std::uint64_t bound = std::uint64_t{1} << bits;
        for (const int smaller_bits : {12, 16, 20, bits / 2}) {
            for (int i = 0; i < 6; ++i) {
                // p near 2^smaller_bits, q so that p q lies just below or above the bound.
                const std::uint64_t p =
                    next_prime((std::uint64_t{1} << smaller_bits) + random() % 4096 + 4096);
                const std::uint64_t target = i % 2 == 0 ? bound - bound / 64 : bound + bound / 64;
                const std::uint64_t q = next_prime(target / p + random() % 1024);
                if (p == q)
                    continue;
                const std::uint64_t n = p * q;
                expect_proper_divisor(n);
                EXPECT_EQ(fast_count(n), bits <= 44 ? trial_count(n) : oracle_count(n)) << "n = " << n;
            }
        }
    }
}

// Rho on products of two primes from 67 up: modulo such small primes both
// sequences close their cycles within the same few steps, so the gcd is n
// and each sequence is replayed; whatever rho gives must be proper, and
// proper_divisor must still end with one (other constants, or trial
// division).
TEST(FastSplit, RhoOnSmallPrimesReplaysAndFallsBack)
{
    std::vector<std::uint64_t> primes;
    for (std::uint64_t p = 67; p < 1200; p += 2) {
        if (oddrank::is_prime_u64(p))
            primes.push_back(p);
    }
    for (std::size_t i = 0; i < primes.size(); ++i) {
        for (std::size_t j = i + 1; j < primes.size(); j += 3) {
            const std::uint64_t n = primes[i] * primes[j];
            const oddrank::montgomery m = oddrank::make_montgomery(n);
            const std::uint64_t d = oddrank::fast::rho_divisor(m, 1, 1U << 12);
            ASSERT_TRUE(d == 0 || d == primes[i] || d == primes[j]) << "n = " << n << ", d = " << d;
            expect_proper_divisor(n);
        }
    }
}

// Squares and cubes of primes, and products of three primes, through the
// whole count.
TEST(FastSplit, PowersAndThreePrimes)
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t p = next_prime((std::uint64_t{1} << (13 + 2 * i)) + random() % 4096);
        const std::uint64_t square = p * p;
        EXPECT_EQ(fast_count(square), oracle_count(square)) << "p = " << p;
        if (p < (std::uint64_t{1} << 21)) {
            const std::uint64_t cube = square * p;
            EXPECT_EQ(fast_count(cube), oracle_count(cube)) << "p = " << p;
        }
    }
    for (int i = 0; i < 12; ++i) {
        const std::uint64_t a = next_prime(4096 + random() % (std::uint64_t{1} << 20));
        const std::uint64_t b = next_prime(4096 + random() % (std::uint64_t{1} << 20));
        const std::uint64_t c = next_prime(4096 + random() % (std::uint64_t{1} << (10 + i)));
        const std::uint64_t n = a * b * c;
        EXPECT_EQ(fast_count(n), oracle_count(n)) << "n = " << n;
        if (a != b && b != c && a != c)
            expect_proper_divisor(n);
    }
}

} // namespace
