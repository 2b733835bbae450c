// The fast count's scan of the small primes as the count runs it, block
// after block until a hit or the end (find): each scan's stops against
// divisibility by each prime in remainders, on odd values on both sides of
// each bound where the AVX2 scan changes its lanes (2^32, 2^51) and where
// it stops early (a block's first prime squared), near 2^63 and up to
// 2^64 - 1, and on multiples of every prime of the table in each width.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "oddrank/fast/count.hpp"
#include "oddrank/fast/count_avx2.hpp"
#include "oddrank/methods.hpp"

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
            const scan_stop stop = Scan::find(table, first, y);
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

} // namespace
