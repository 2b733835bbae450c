// The primality lanes of prime_lanes.hpp against the plain loop over
// is_prime_u64, every variant this CPU runs, on every lane: strong
// pseudoprimes, Carmichael numbers and primes of many trailing zeros of
// n - 1 moved through each lane position of mixed batches, the edges of the
// stages (67^2, 2^32, 2 152 302 898 747, 2^52, 2^63, 2^64), random values;
// and the plain loop itself against the independent oracle on the same
// cases.
#include <gtest/gtest.h>

#include "tests/prime_oracle.hpp"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "experimental/prime_lanes/variants.hpp"

namespace oddrank {
// Test names and failure messages name the variant.
inline void PrintTo(const prime_lane_variant &v, std::ostream *os)
{
    *os << v.name;
}
} // namespace oddrank

namespace {

using oddrank::prime_lane_variant;

// Values that fool some strong-probable-prime tests, or sit on an edge of
// the stages, each with its reason.
const std::vector<std::uint64_t> &adversarial()
{
    static const std::vector<std::uint64_t> values = [] {
        std::vector<std::uint64_t> v{
            // Strong pseudoprimes to base 2 (the first with a factor below
            // 64, the rest without), to 2 and 3, to 2, 3 and 5, to 2, 3, 5
            // and 7; to every prime base up to 11, 13, 17 and 23.
            2047, 49141, 65281, 88357, 90751, 1373653, 25326001, 3215031751, 2152302898747, 3474749660383,
            341550071728321, 3825123056546413051,
            // A strong pseudoprime to 2, 7 and 61 just above 2^32, where the
            // seven bases take over from those three.
            4759123141,
            // Carmichael numbers (6k+1)(12k+1)(18k+1): small ones with small
            // factors, then ones free of the primes below 64, some strong
            // pseudoprimes to base 2 (k = 276, 370, 188810, 189926), some
            // not (k = 35, 189296).
            561, 1105, 1729, 2465, 2821, 6601, 8911, 41041, 825265, 321197185, 5394826801, 56052361,
            27278026129, 65700513721, 8723297442522308761, 8878895925979035529, 8790832671924570049,
            // The edges: the last value settled by small primes alone, 2^32
            // and the primes around it, the primes around the strong
            // pseudoprime to 2, 3, 5, 7 and 11 above, 2^52, 2^63, 2^64.
            4487, 4489, 4493, 4294967291, 4294967295, 4294967297, 4294967311, 2152302898729, 2152302898771,
            4503599627370449, 4503599627370495, 4503599627370497, 4503599627370517, 9223372036854775783,
            9223372036854775807, 9223372036854775809U, 9223372036854775837U, 18446744073709551557U,
            18446744073709551613U, 18446744073709551615U,
            // Primes and composites k 2^s + 1 of many trailing zeros.
            65537, 167772161, 469762049, 998244353, 2013265921, 4294967297, 18446744069414584321U,
            4179340454199820289, 9223372036854775809U, 13835058055282163713U, 13835058055282163711U,
            // Squares of primes, and a product of two primes near 2^32.
            4295098369, 18446744030759878681U, 18446743979220271189U,
            // Settled before any test: 0, 1, 2, small primes, even values.
            0, 1, 2, 3, 4, 61, 63, 67, 4096, 18446744073709551614U};
        return v;
    }();
    return values;
}

std::vector<std::uint64_t> random_values(std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> v;
    for (std::size_t i = 0; i < count; ++i) {
        // Sizes from a few bits to 64, odd or not.
        const auto bits = static_cast<int>(random() % 64) + 1;
        const std::uint64_t x = bits == 64 ? random() : random() & ((std::uint64_t{1} << bits) - 1);
        v.push_back(i % 4 == 0 ? x : x | 1U);
    }
    return v;
}

void expect_same_as_plain(const prime_lane_variant &variant, const std::vector<std::uint64_t> &n)
{
    std::vector<char> expected(n.size());
    bool got[1024];
    ASSERT_LE(n.size(), 1024U);
    for (std::size_t i = 0; i < n.size(); ++i)
        expected[i] = oddrank::is_prime_u64(n[i]) ? 1 : 0;
    variant.are_primes(n.data(), n.size(), got);
    for (std::size_t i = 0; i < n.size(); ++i)
        ASSERT_EQ(got[i], expected[i] != 0)
            << variant.name << " at lane " << i << " of " << n.size() << ": " << n[i];
}

std::vector<prime_lane_variant> variants_under_test()
{
    std::vector<prime_lane_variant> v;
    for (const prime_lane_variant &k : oddrank::prime_lane_variants()) {
        if (k.available() && std::string(k.name) != "plain")
            v.push_back(k);
    }
    return v;
}

class PrimeLanes : public testing::TestWithParam<prime_lane_variant> {};

TEST_P(PrimeLanes, AdversarialValuesInEveryLanePosition)
{
    // The list rotated through every position of a batch, and cut short of
    // full batches, so that each value meets every lane, padded lanes and
    // neighbours of every stage.
    const std::vector<std::uint64_t> &all = adversarial();
    for (std::size_t shift = 0; shift < 40; ++shift) {
        std::vector<std::uint64_t> n;
        for (std::size_t i = 0; i < all.size(); ++i)
            n.push_back(all[(i + shift) % all.size()]);
        n.resize(all.size() - shift % 7);
        expect_same_as_plain(GetParam(), n);
    }
}

TEST_P(PrimeLanes, OneAdversarialValueAmongPrimes)
{
    // A batch whose other lanes all pass every base: a lane that fails
    // must fail alone, and a survivor's stage may hold one value only.
    const std::vector<std::uint64_t> primes{9223372036854775783, 4294967291, 18446744073709551557U,
                                            4503599627370449,    998244353,  2013265921};
    for (const std::uint64_t odd : adversarial()) {
        for (std::size_t lane = 0; lane < 33; lane += 4) {
            std::vector<std::uint64_t> n;
            for (std::size_t i = 0; i < 40; ++i)
                n.push_back(i == lane ? odd : primes[i % primes.size()]);
            expect_same_as_plain(GetParam(), n);
            expect_same_as_plain(
                GetParam(),
                std::vector<std::uint64_t>(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(lane + 1)));
        }
    }
}

TEST_P(PrimeLanes, RandomValuesOfEverySize)
{
    const std::vector<std::uint64_t> n = random_values(1000, 20270102);
    expect_same_as_plain(GetParam(), n);
}

TEST_P(PrimeLanes, RandomPrimesAndTheirProducts)
{
    // Values that reach the later bases: primes, and products of two primes
    // (which pass base 2 more often than random composites do).
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> n;
    while (n.size() < 400) {
        const int bits = 2 + static_cast<int>(random() % 31);
        const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
        std::uint64_t p = (random() & mask) | (std::uint64_t{1} << (bits - 1)) | 1U;
        std::uint64_t q = (random() & mask) | (std::uint64_t{1} << (bits - 1)) | 1U;
        while (!prime_oracle::is_prime(p))
            p += 2;
        while (!prime_oracle::is_prime(q))
            q += 2;
        n.push_back(p);
        n.push_back(p * q);
    }
    expect_same_as_plain(GetParam(), n);
}

TEST_P(PrimeLanes, EmptyAndSingleValues)
{
    GetParam().are_primes(nullptr, 0, nullptr);
    for (const std::uint64_t x : adversarial())
        expect_same_as_plain(GetParam(), {x});
}

INSTANTIATE_TEST_SUITE_P(EveryVariant, PrimeLanes, testing::ValuesIn(variants_under_test()),
                         [](const testing::TestParamInfo<prime_lane_variant> &p) { return p.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PrimeLanes);

TEST(PrimeLanesPlain, MatchesTheOracle)
{
    std::vector<std::uint64_t> n = adversarial();
    const std::vector<std::uint64_t> r = random_values(2000, 99);
    n.insert(n.end(), r.begin(), r.end());
    for (const std::uint64_t x : n)
        ASSERT_EQ(oddrank::is_prime_u64(x), prime_oracle::is_prime(x)) << x;
}

TEST(PrimeLanesChoice, FirstVariantThisCpuRuns)
{
    const auto list = oddrank::prime_lane_variants();
    EXPECT_EQ(std::string(list.back().name), "plain");
    for (const prime_lane_variant &k : list) {
        if (k.available()) {
            EXPECT_EQ(oddrank::choose_are_primes(), k.are_primes) << "expected " << k.name;
            return;
        }
    }
    FAIL() << "no variant every CPU runs";
}

TEST(PrimeLanesChoice, VariantsNotTestedHere)
{
    std::string missing;
    for (const prime_lane_variant &k : oddrank::prime_lane_variants()) {
        if (!k.available())
            missing += std::string(missing.empty() ? "" : ", ") + k.name + " (needs " + k.cpu_flags + ")";
    }
    if (!missing.empty())
        GTEST_SKIP() << "this CPU does not run: " << missing;
}

} // namespace
