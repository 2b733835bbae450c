// White-box tests of oddrank's arithmetic: primary's exact results, for
// every kernel of the list, and the odd-divisor count, against independent
// oracles.  The count is no kernel but part of the program, so its source is
// compiled in here with main renamed: the functions are the shipped ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#define main oddrank_main
#include "oddrank/oddrank.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include "kernel_support.hpp"

namespace {

using oddrank::trial::odd_divisor_count; // the trial method's count, trial/count.hpp

using oddrank::kernel;

// Every kernel of the list this CPU runs, the plain loop included (the
// kernels it cannot run are named once, by primary_kernel_test).  The
// suites whose names end in VsFactor run coreutils' factor.
class EveryPrimary : public testing::TestWithParam<kernel> {
  protected:
    std::int64_t primary(std::int64_t x) const { return GetParam().primary(x); }
};

constexpr std::int64_t int64_max = INT64_MAX;
constexpr std::int64_t int64_min = INT64_MIN;

// Smallest prime factor by trying every integer from 2: no odd-only stepping,
// no parity trick, so it shares nothing with primary but the idea.
std::int64_t smallest_factor_brute(std::int64_t x)
{
    if (x <= 1)
        return x;
    for (std::int64_t d = 2; d <= x / d; ++d) {
        if (x % d == 0)
            return d;
    }
    return x;
}

std::vector<std::int64_t> primes_below(std::int64_t limit)
{
    std::vector<bool> composite(static_cast<std::size_t>(limit), false);
    std::vector<std::int64_t> primes;
    for (std::int64_t i = 2; i < limit; ++i) {
        if (composite[static_cast<std::size_t>(i)])
            continue;
        primes.push_back(i);
        for (std::int64_t j = i * i; j < limit; j += i)
            composite[static_cast<std::size_t>(j)] = true;
    }
    return primes;
}

struct PrimaryCase {
    std::int64_t x;
    std::int64_t expected;
};

void PrintTo(const PrimaryCase &c, std::ostream *os)
{
    *os << "x=" << c.x;
}

class PrimaryTable : public testing::TestWithParam<std::tuple<kernel, PrimaryCase>> {};

TEST_P(PrimaryTable, ExactResult)
{
    const kernel &k = std::get<0>(GetParam());
    const PrimaryCase &c = std::get<1>(GetParam());
    if (k.primary == oddrank::primary_plain && c.x > 0 &&
        std::min(c.expected, oddrank::isqrt(c.x)) > (1 << 27))
        GTEST_SKIP()
            << "a search of over 2^26 candidates: the plain loop runs it in primary_kernel_long_test";
    EXPECT_EQ(k.primary(c.x), c.expected) << "x = " << c.x;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrimaryTable,
    testing::Combine(
        testing::ValuesIn(kernel_support::kernels_runnable()),
        testing::Values(PrimaryCase{2, 2}, PrimaryCase{3, 3}, PrimaryCase{4, 2}, PrimaryCase{6, 2},
                        PrimaryCase{9, 3}, PrimaryCase{15, 3}, PrimaryCase{25, 5}, PrimaryCase{49, 7},
                        PrimaryCase{91, 7}, PrimaryCase{121, 11}, PrimaryCase{97, 97}, PrimaryCase{997, 997},
                        PrimaryCase{961, 31}, PrimaryCase{899, 29}, PrimaryCase{1, 1}, PrimaryCase{0, 0},
                        PrimaryCase{-1, -1}, PrimaryCase{-2, -2}, PrimaryCase{-7, -7}, PrimaryCase{-9, -9},
                        PrimaryCase{(std::int64_t{1} << 32) + 1, 641}, PrimaryCase{int64_max, 7},
                        PrimaryCase{int64_min, int64_min}, PrimaryCase{int64_min + 1, int64_min + 1},
                        // Largest square of a prime below 2^63: the divisor is the bound itself.
                        PrimaryCase{3037000493LL * 3037000493LL, 3037000493LL},
                        // Even values above the 32-bit range still stop at 2.
                        PrimaryCase{int64_max - 1, 2})),
    // The kernel's name, so that a filter can pick one kernel's cases.
    [](const testing::TestParamInfo<std::tuple<kernel, PrimaryCase>> &param) {
        return std::string(std::get<0>(param.param).name) + "_" + std::to_string(param.index);
    });

TEST_P(EveryPrimary, MatchesBruteForceOnSmallValues)
{
    for (std::int64_t x = -5000; x <= 200000; ++x)
        ASSERT_EQ(primary(x), smallest_factor_brute(x)) << "x = " << x;
}

TEST_P(EveryPrimary, MatchesSievedPrimesOnRandomValues)
{
    // Trial division by sieved primes up to 10^6 settles every x below 10^12.
    const std::vector<std::int64_t> primes = primes_below(1000000);
    std::mt19937_64 random(1);
    std::uniform_int_distribution<std::int64_t> value(-1000000, 999999999999);
    for (int i = 0; i < 3000; ++i) {
        const std::int64_t x = value(random);
        std::int64_t expected = x;
        for (const std::int64_t p : primes) {
            if (p > x / p)
                break;
            if (x % p == 0) {
                expected = p;
                break;
            }
        }
        ASSERT_EQ(primary(x), expected) << "x = " << x;
    }
}

TEST_P(EveryPrimary, ProductsOfKnownPrimes)
{
    // x = p * q * r with primes p <= q <= r: the answer is p, whatever the size.
    const std::vector<std::int64_t> primes = primes_below(1 << 21);
    std::mt19937_64 random(2);
    std::uniform_int_distribution<std::size_t> pick(0, primes.size() - 1);
    for (int i = 0; i < 2000; ++i) {
        std::int64_t f[3] = {primes[pick(random)], primes[pick(random)], primes[pick(random)]};
        std::sort(f, f + 3);
        const std::int64_t x = f[0] * f[1] * f[2];
        ASSERT_EQ(primary(x), f[0]) << "x = " << x;
    }
}

TEST_P(EveryPrimary, OddDivisorCountMatchesBruteForceOnSmallValues)
{
    for (std::int64_t x = -100; x <= 100000; ++x)
        ASSERT_EQ(odd_divisor_count(x, GetParam().primary), oracles::odd_divisors_brute(x)) << "x = " << x;
}

struct CountCase {
    std::int64_t x;
    std::int32_t expected;
};

void PrintTo(const CountCase &c, std::ostream *os)
{
    *os << "x=" << c.x;
}

class CountTable : public testing::TestWithParam<CountCase> {};

TEST_P(CountTable, ExactCount)
{
    // The count with the kernel main chooses for this CPU.
    EXPECT_EQ(odd_divisor_count(GetParam().x, oddrank::choose_primary()), GetParam().expected)
        << "x = " << GetParam().x;
}

INSTANTIATE_TEST_SUITE_P(
    LongLists, CountTable,
    testing::Values(CountCase{4052555153018976267LL, 40},      // 3^39: 39 factors and the end marker
                    CountCase{8105110306037952534LL, 40},      // 2 * 3^39: the 2 is overwritten
                    CountCase{int64_max, 96},                  // 7^2 * 73 * 127 * 337 * 92737 * 649657
                    CountCase{std::int64_t{1} << 62, 1},       // a power of two
                    CountCase{10240000000000LL, 11},           // 2^10 * 5^10
                    CountCase{(std::int64_t{1} << 32) + 1, 4}, // 641 * 6700417
                    CountCase{0, 1}, CountCase{-45, 1}, CountCase{int64_min, 1}));

using EveryPrimaryVsFactor = EveryPrimary;

// The odd-divisor count from coreutils' factor, which factorises
// independently: the product of e + 1 over the odd primes q^e.
std::map<std::int64_t, std::int32_t> counts_from_factor(const std::vector<std::int64_t> &values)
{
    std::map<std::int64_t, std::int32_t> counts;
    for (const auto &vf : oracles::factorisations(values)) {
        std::map<std::int64_t, std::int32_t> exponents;
        for (const std::int64_t q : vf.second) {
            if (q != 2)
                ++exponents[q];
        }
        std::int32_t count = 1;
        for (const auto &qe : exponents)
            count *= qe.second + 1;
        counts[vf.first] = count;
    }
    return counts;
}

TEST_P(EveryPrimaryVsFactor, OddDivisorCountMatchesCoreutilsFactor)
{
    std::mt19937_64 random(3);
    std::vector<std::int64_t> values;
    values.reserve(600);
    // Random values up to 2^40: their largest prime factor may be large.
    std::uniform_int_distribution<std::int64_t> up_to_2_40(2, std::int64_t{1} << 40);
    for (int i = 0; i < 300; ++i)
        values.push_back(up_to_2_40(random));
    // Smooth values up to 2^63: products of small random numbers.
    std::uniform_int_distribution<std::int64_t> small(2, 1 << 16);
    for (int i = 0; i < 300; ++i) {
        std::int64_t v = 1;
        for (std::int64_t f = small(random); v <= int64_max / f; f = small(random))
            v *= f;
        values.push_back(v);
    }
    const std::map<std::int64_t, std::int32_t> expected = counts_from_factor(values);
    ASSERT_FALSE(expected.empty()) << "factor did not run";
    for (const std::int64_t v : values) {
        ASSERT_EQ(expected.count(v), 1U) << "factor gave no line for " << v;
        ASSERT_EQ(odd_divisor_count(v, GetParam().primary), expected.at(v)) << "x = " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, EveryPrimary, testing::ValuesIn(kernel_support::kernels_runnable()),
                         kernel_support::kernel_name);
INSTANTIATE_TEST_SUITE_P(EveryKernel, EveryPrimaryVsFactor,
                         testing::ValuesIn(kernel_support::kernels_runnable()), kernel_support::kernel_name);

} // namespace
