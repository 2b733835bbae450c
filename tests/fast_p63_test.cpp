// The fast count's scan of the small primes as the count runs it, block
// after block until a hit or the end (find): each scan's stops against
// divisibility by each prime in remainders, on odd values on both sides of
// each bound where the AVX2 scan changes its lanes (2^32, 2^51) and where
// it stops early (a block's first prime squared), near 2^63 and up to
// 2^64 - 1, and on multiples of every prime of the table in each width.
// And the count with the early prime test and without it, on values built
// from known primes for each of its paths (a prime, a composite with and
// without a later table prime, squares, both sides of its size bound),
// with the thread's record that turns it on and off.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "choose_primary.hpp"
#include "oddrank/fast/count.hpp"
#include "oddrank/fast/count_avx2.hpp"
#include "oddrank/methods.hpp"
#include "prime_oracle.hpp"

namespace {

using oddrank::fast::block;
using oddrank::fast::padded_size;
using oddrank::fast::scan_stop;
using oddrank::fast::small_primes;

constexpr small_primes table = oddrank::fast::make_small_primes();

// Under an emulator every check costs some 30 times more.
#ifdef UNDER_EMULATION
constexpr std::size_t thin = 7;
#else
constexpr std::size_t thin = 1;
#endif

// Where a scan from `first` must stop, by remainders: the first block with
// a prime that divides y, or the first whose first prime squared exceeds y.
scan_stop expected_stop(std::size_t first, std::uint64_t y)
{
    for (; first < padded_size; first += block) {
        const auto p0 = static_cast<std::uint64_t>(table.prime[first]);
        if (p0 * p0 > y)
            return {first, 0};
        unsigned hits = 0;
        for (std::size_t j = 0; j < block; ++j) {
            const auto p = static_cast<std::uint64_t>(table.prime[first + j]);
            if (p != 0 && y % p == 0)
                hits |= 1U << j;
        }
        if (hits != 0)
            return {first, hits};
    }
    return {padded_size, 0};
}

// Odd values at each bound of the scans, and multiples of the table's primes.
std::vector<std::uint64_t> values_at_the_bounds()
{
    std::mt19937_64 random(63);
    std::vector<std::uint64_t> values;
    for (const std::uint64_t bound : {std::uint64_t{1} << 32, std::uint64_t{1} << 51, std::uint64_t{1} << 63})
        for (std::uint64_t d = 1; d < 200; d += 2) {
            values.push_back(bound - d);
            values.push_back(bound + d);
        }
    for (std::uint64_t d = 0; d < 200; d += 2)
        values.push_back(~std::uint64_t{0} - d);
    // Around the squares of the blocks' first primes, where a scan stops.
    for (std::size_t first = 0; first < padded_size; first += block) {
        const auto p = static_cast<std::uint64_t>(table.prime[first]);
        for (const std::uint64_t y : {p * p - 2, p * p, p * p + 2, p * (p + 2), (p + 2) * (p + 2)})
            values.push_back(y);
    }
    for (std::size_t i = 0; i < oddrank::fast::table_size; i += thin) {
        const auto p = static_cast<std::uint64_t>(table.prime[i]);
        for (const std::uint64_t top : {~std::uint32_t{0} + std::uint64_t{0}, std::uint64_t{1} << 51,
                                        std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
            values.push_back(top / p * p);              // the largest multiple below each bound
            values.push_back((top / p + 1) * p);        // and the least above it
            values.push_back((random() % top) / p * p); // and one below at random
        }
        values.push_back(p * p * p);
    }
    for (int bits = 12; bits <= 64; ++bits)
        for (int i = 0; i < 20; ++i)
            values.push_back((random() >> (64 - bits)) | (std::uint64_t{1} << (bits - 1)));
    std::vector<std::uint64_t> odd;
    for (const std::uint64_t y : values)
        if (y % 2 == 1 && y >= 3)
            odd.push_back(y);
    return odd;
}

// Each stop from the start and from the block after each hit, as the count
// takes them, with y unchanged (the count divides the hits out in between,
// which only makes later stops come from smaller values of the same kinds).
template <typename Scan> void expect_the_stops_of_division()
{
    for (const std::uint64_t y : values_at_the_bounds()) {
        for (std::size_t first = 0; first < padded_size;) {
            const scan_stop stop = Scan::find(table, first, padded_size, y);
            const scan_stop expected = expected_stop(first, y);
            ASSERT_EQ(stop.first, expected.first) << "y = " << y << ", from " << first;
            ASSERT_EQ(stop.hits, expected.hits) << "y = " << y << ", from " << first;
            if (stop.hits == 0)
                break;
            first = stop.first + block;
        }
    }
}

TEST(FastScanFind, PlainStopsWhereRemaindersSay)
{
    expect_the_stops_of_division<oddrank::fast::plain_scan>();
}

#ifdef ODDRANK_FAST_AVX2
TEST(FastScanFind, Avx2StopsWhereRemaindersSay)
{
    if (!oddrank::fast_avx2_available())
        GTEST_SKIP() << "this CPU lacks avx2";
    expect_the_stops_of_division<oddrank::fast::avx2_scan>();
}
#endif

using oddrank::fast::small_counts;

// The primes from `from` down (from up, with `up`), `count` of them.
std::vector<std::uint64_t> primes_from(std::uint64_t from, int count, bool up = false)
{
    std::vector<std::uint64_t> primes;
    for (std::uint64_t n = from | 1U; static_cast<int>(primes.size()) < count; n = up ? n + 2 : n - 2)
        if (prime_oracle::is_prime(n))
            primes.push_back(n);
    return primes;
}

struct built_value {
    std::int64_t x;
    std::vector<std::uint64_t> primes; // its odd prime factors, with repeats
};

// Values for each path of the early test, each with its factorisation.
std::vector<built_value> values_for_the_early_test()
{
    std::vector<built_value> values;
    const auto add = [&values](std::vector<std::uint64_t> primes, int twos) {
        prime_oracle::uint128 x = 1;
        for (const std::uint64_t p : primes)
            x *= p;
        x <<= twos;
        if (x >> 63 == 0)
            values.push_back({static_cast<std::int64_t>(x), primes});
    };
    const std::uint64_t two_51 = std::uint64_t{1} << 51;
    const std::vector<std::uint64_t> below_63 = primes_from((std::uint64_t{1} << 63) - 1, 12);
    std::vector<std::uint64_t> near_51 = primes_from(two_51, 6);
    for (const std::uint64_t q : primes_from(two_51, 6, true))
        near_51.push_back(q);
    const std::vector<std::uint64_t> near_31 = primes_from((std::uint64_t{1} << 31) + 11, 4);
    // The table's primes around the early test's place and the table's end.
    const std::uint64_t table_primes[] = {3,   5,   59,  61,  67,   131,  137, 139,
                                          149, 307, 311, 313, 4079, 4091, 4093};
    for (const std::uint64_t q : below_63) {
        add({q}, 0);
        add({3, 3, q}, 0);
    }
    for (const std::uint64_t q : near_51) {
        add({q}, 0);
        add({q}, 3);
        for (const std::uint64_t p : table_primes) {
            add({p, q}, 0); // a composite whose table prime comes early or late
            add({p, p, q}, 1);
            add({3, p, q}, 0);
        }
    }
    for (std::size_t i = 0; i < near_31.size(); ++i)
        for (std::size_t j = i; j < near_31.size(); ++j) {
            add({near_31[i], near_31[j]}, 0); // no table prime: split (a square when i = j)
            add({near_31[i], near_31[j], 4093}, 0);
        }
    return values;
}

template <std::int32_t (*count)(std::int64_t, oddrank::primary_function, small_counts *)>
void expect_the_same_counts_either_way()
{
    const oddrank::primary_function primary = oddrank::choose_primary();
    for (const built_value &value : values_for_the_early_test()) {
        const std::int32_t expected = prime_oracle::odd_divisor_count(value.primes);
        small_counts on;
        on.large = {4, 4}; // the record of a run of primes: the early test on
        ASSERT_TRUE(oddrank::fast::early_test_pays(&on));
        ASSERT_EQ(count(value.x, primary, &on), expected) << "x = " << value.x << ", early test";
        small_counts off;
        off.large = {4, 0};
        ASSERT_FALSE(oddrank::fast::early_test_pays(&off));
        ASSERT_EQ(count(value.x, primary, &off), expected) << "x = " << value.x;
        ASSERT_EQ(count(value.x, primary, nullptr), expected) << "x = " << value.x << ", no record";
    }
}

std::int32_t plain_count(std::int64_t x, oddrank::primary_function fallback, small_counts *small)
{
    return oddrank::fast::odd_divisor_count(x, fallback, small);
}

TEST(FastEarlyTest, PlainSameCountsWithAndWithout)
{
    expect_the_same_counts_either_way<plain_count>();
}

#ifdef ODDRANK_FAST_AVX2
std::int32_t avx2_count(std::int64_t x, oddrank::primary_function fallback, small_counts *small)
{
    return oddrank::fast::odd_divisor_count_avx2(x, fallback, small);
}

TEST(FastEarlyTest, Avx2SameCountsWithAndWithout)
{
    if (!oddrank::fast_avx2_available())
        GTEST_SKIP() << "this CPU lacks avx2";
    expect_the_same_counts_either_way<avx2_count>();
}
#endif

// Random values the early test sees (52 to 63 bits, times none, one or two
// of the table's primes, large primes among them), counted with it and
// without it: the same counts.
TEST(FastEarlyTest, RandomValuesSameCountsWithAndWithout)
{
    const oddrank::primary_function primary = oddrank::choose_primary();
    std::mt19937_64 random(52);
    for (int i = 0; i < 3000 / static_cast<int>(thin); ++i) {
        const int bits = 52 + static_cast<int>(random() % 12);
        std::uint64_t y = (random() >> (64 - bits)) | (std::uint64_t{1} << (bits - 1)) | 1U;
        if (i % 3 == 0)
            y = primes_from(y, 1).front();
        prime_oracle::uint128 x = y;
        for (int k = static_cast<int>(random() % 3); k > 0; --k)
            x *= static_cast<std::uint64_t>(table.prime[random() % oddrank::fast::table_size]);
        if (x >> 63 != 0)
            continue;
        const auto value = static_cast<std::int64_t>(x);
        small_counts on;
        on.large = {4, 4};
        const std::int32_t early = oddrank::fast::odd_divisor_count(value, primary, &on);
        ASSERT_EQ(early, oddrank::fast::odd_divisor_count(value, primary, nullptr)) << "x = " << value;
#ifdef ODDRANK_FAST_AVX2
        if (oddrank::fast_avx2_available()) {
            small_counts avx2_on;
            avx2_on.large = {4, 4};
            ASSERT_EQ(oddrank::fast::odd_divisor_count_avx2(value, primary, &avx2_on), early)
                << "x = " << value;
        }
#endif
    }
}

// The record turns the early test on after a run of large primes and off
// after a run of large composites, and counts only cofactors of its size.
TEST(FastEarlyTest, TheRecordFollowsTheRun)
{
    const oddrank::primary_function primary = oddrank::choose_primary();
    const std::vector<std::uint64_t> primes = primes_from((std::uint64_t{1} << 63) - 1, 8);
    small_counts state;
    EXPECT_FALSE(oddrank::fast::early_test_pays(&state));
    for (const std::uint64_t q : primes)
        ASSERT_EQ(oddrank::fast::odd_divisor_count(static_cast<std::int64_t>(q), primary, &state), 2);
    EXPECT_TRUE(oddrank::fast::early_test_pays(&state));
    EXPECT_EQ(state.large.tested, 8U);
    // 1021 times a large prime: composite where the early test runs.
    const std::vector<std::uint64_t> large = primes_from(std::uint64_t{1} << 52, 40);
    for (const std::uint64_t q : large)
        ASSERT_EQ(oddrank::fast::odd_divisor_count(static_cast<std::int64_t>(1021 * q), primary, &state), 4);
    EXPECT_FALSE(oddrank::fast::early_test_pays(&state));
    // Values below the test's bound leave the record as it is.
    const oddrank::fast::large_cofactors before = state.large;
    for (const std::uint64_t q : primes_from(std::uint64_t{1} << 40, 20))
        ASSERT_EQ(oddrank::fast::odd_divisor_count(static_cast<std::int64_t>(q), primary, &state), 2);
    EXPECT_EQ(state.large.tested, before.tested);
    EXPECT_EQ(state.large.primes, before.primes);
    // The record keeps at most its last 256 tests.
    for (int i = 0; i < 600; ++i)
        oddrank::fast::odd_divisor_count(static_cast<std::int64_t>(primes[0]), primary, &state);
    EXPECT_LT(state.large.tested, oddrank::fast::large_cofactors_kept);
    EXPECT_TRUE(oddrank::fast::early_test_pays(&state));
}

} // namespace
