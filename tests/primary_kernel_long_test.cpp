// The kernels' longest differential cases: smaller factors near 2^28 ..
// 2^31.5, switch points of the largest x, and the largest primes below 2^63,
// each up to a few tenths of a second with a kernel; and the longest search
// of primary_test's table run by the plain loop itself, several seconds
// (7.8 s measured).  They carry the label `slow`.
#include "kernel_support.hpp"

#include <cmath>

namespace {

using namespace kernel_support;

using KernelLong = Kernel;
using oddrank::chord_start;

TEST_P(KernelLong, SemiprimesNearHighPowersOfTwo)
{
    expect_all(semiprimes_near_powers_of_two(27.5, 31.5));
}

TEST_P(KernelLong, SquaresAndTwinsNearHighPowersOfTwo)
{
    expect_all(squares_and_twins(27.5, 31.5));
}

TEST_P(KernelLong, SemiprimesAroundHighChordStarts)
{
    std::vector<Known> cases;
    for (const double size : {60.0, 61.5, 62.5, 63.0}) {
        const double target = std::min(std::exp2(size), 9.2e18);
        const auto x_near = static_cast<std::int64_t>(target);
        const std::vector<Known> near =
            semiprimes_around(chord_start(x_near, isqrt(x_near), geometry().chord_min_width), target, 64, 32);
        cases.insert(cases.end(), near.begin(), near.end());
    }
    expect_all(cases);
}

TEST_P(KernelLong, LargestPrimesBelow2To63)
{
    std::vector<Known> cases;
    for (std::int64_t p = prev_prime(int64_max); cases.size() < 6; p = prev_prime(p - 2))
        cases.push_back({p, p});
    expect_all(cases);
}

TEST_P(KernelLong, LargestPrimesBelow2To62)
{
    expect_all({{4611686018427387847LL, 4611686018427387847LL}});
}

INSTANTIATE_FOR_EVERY_KERNEL(KernelLong);

// The long searches of primary_test's table, run by the plain loop itself.
TEST(PlainLoop, LongestSearchesOfTheTable)
{
    EXPECT_EQ(oddrank::primary_plain(3037000493LL * 3037000493LL), 3037000493LL);
}

} // namespace
