// The vector kernel of primary against the plain loop and independent
// oracles: random values of every size, and values built to sit on the
// kernel's switch points and bounds.  The longest cases are in
// primary_kernel_long_test.
#include "kernel_support.hpp"

#include <cmath>
#include <random>

namespace {

using namespace kernel_support;

std::int64_t log_uniform(std::mt19937_64 &random, double lo_bits, double hi_bits)
{
    const double e = std::uniform_real_distribution<double>(lo_bits, hi_bits)(random);
    return static_cast<std::int64_t>(std::min(std::exp2(e), 9.223372036854775e18));
}

TEST(Dispatch, PrimaryRunsTheCheckedPath)
{
    const std::int64_t values[] = {3,
                                   std::int64_t{1} << 40,
                                   1099511627791,
                                   INT64_MAX,
                                   INT64_MAX - 1,
                                   INT64_MIN,
                                   std::int64_t{1000000007} * 998244353};
    for (const std::int64_t x : values)
        EXPECT_EQ(primary(x), kernel_available() ? kernel(x) : primary_plain(x)) << "x = " << x;
}

TEST_F(Kernel, MatchesPlainLoopOnRandomValues)
{
    // Every size, sign and parity; the plain loop runs wherever it is cheap
    // (a search below 2^18), the rest is left to the oracle tests below.
    std::mt19937_64 random(11);
    int compared = 0;
    for (int i = 0; i < 300000; ++i) {
        std::int64_t x = log_uniform(random, 0, 63);
        if (i % 7 == 0)
            x = -x;
        const std::int64_t fast = kernel(x);
        const std::int64_t bound = std::min(fast, x > 0 ? isqrt(x) : 0);
        if (bound < (std::int64_t{1} << 18)) {
            ASSERT_EQ(fast, primary_plain(x)) << "x = " << x;
            ++compared;
        }
    }
    EXPECT_GT(compared, 250000);
}

TEST_F(Kernel, MatchesCoreutilsFactorOnRandomValues)
{
    std::mt19937_64 random(12);
    std::vector<std::int64_t> values;
    values.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        values.push_back(log_uniform(random, 20, 63) | 1);
    const auto smallest = smallest_factors_from_factor(values);
    ASSERT_FALSE(smallest.empty()) << "factor did not run";
    for (const std::int64_t x : values) {
        const std::int64_t expected = smallest.at(x);
        // Leave out the few whose search runs past 2^23 candidates: the built
        // cases cover those.
        if (std::min(expected, isqrt(x)) < (std::int64_t{1} << 24)) {
            ASSERT_EQ(kernel(x), expected) << "x = " << x;
        }
    }
}

TEST_F(Kernel, SemiprimesNearPowersOfTwo)
{
    expect_all(semiprimes_near_powers_of_two(6, 27));
}

TEST_F(Kernel, SquaresOfPrimesAndTwinProducts)
{
    expect_all(squares_and_twins(6, 27));
}

TEST_F(Kernel, SemiprimesAroundSwitchPoints)
{
    // The smaller prime just below and above where the division steps begin
    // and where the chord blocks take over, for x of many sizes.
    std::vector<Known> cases;
    for (int step = 0; step <= 22; ++step) {
        const double size = 30 + 1.5 * step;
        const double target = std::min(std::exp2(size), 9.2e18);
        const auto x_near = static_cast<std::int64_t>(target);
        const std::int64_t limit = isqrt(x_near);
        const double switches[] = {static_cast<double>(division_start(x_near)), chord_start(x_near, limit)};
        for (const double at : switches) {
            const std::vector<Known> near = semiprimes_around(at, target, 96, 12);
            cases.insert(cases.end(), near.begin(), near.end());
        }
    }
    expect_all(cases);
}

TEST_F(Kernel, SemiprimesInsideChordBlocks)
{
    // Random smaller primes across the chord region, where each block's
    // estimate is worst at its ends and middle.
    std::mt19937_64 random(13);
    std::vector<Known> cases;
    for (int i = 0; i < 150; ++i) {
        const std::int64_t p = next_prime(log_uniform(random, 24, 27));
        const std::int64_t lo = p;
        const std::int64_t hi = int64_max / p;
        const std::int64_t q =
            prev_prime(std::uniform_int_distribution<std::int64_t>(lo + (hi - lo) / 2, hi)(random));
        if (q >= p)
            cases.push_back({p * q, p});
    }
    expect_all(cases);
}

TEST_F(Kernel, ValuesNear2To32And2To53)
{
    std::vector<std::int64_t> values;
    for (const std::int64_t centre : {std::int64_t{1} << 32, std::int64_t{1} << 53}) {
        for (std::int64_t x = centre - 801; x <= centre + 801; x += 2)
            values.push_back(x);
    }
    const auto smallest = smallest_factors_from_factor(values);
    ASSERT_EQ(smallest.size(), values.size());
    for (const std::int64_t x : values)
        ASSERT_EQ(kernel(x), smallest.at(x)) << "x = " << x;
}

TEST_F(Kernel, ProductsOfThreePrimes)
{
    std::mt19937_64 random(14);
    std::vector<Known> cases;
    for (int i = 0; i < 3000; ++i) {
        const std::int64_t p = next_prime(log_uniform(random, 2, 20));
        const std::int64_t q = next_prime(std::uniform_int_distribution<std::int64_t>(p, p * 64)(random));
        const std::int64_t room = int64_max / p / q;
        if (room < q)
            continue;
        const std::int64_t r = prev_prime(std::uniform_int_distribution<std::int64_t>(q, room)(random));
        if (r >= q)
            cases.push_back({p * q * r, p});
    }
    expect_all(cases);
}

TEST_F(Kernel, LargestPrimeBelow2To63)
{
    expect_all({{9223372036854775783LL, 9223372036854775783LL}});
}

} // namespace
