// oddrank's fast odd-divisor count under libFuzzer, against the count from
// an independent factorisation (tests/prime_oracle.hpp) on every value, and
// against the program's own trial-division count where that is cheap:
// below 2^44, or when all but one prime factor are small.  The fuzzer
// shapes the values: raw 64-bit ones; products of two to four primes of
// sizes it chooses (the splitting methods' work); prime powers and powers
// times a prime (the square and cube tests); values just below 2^63; and
// the key that says where the splits start.  Each value is counted as well
// by a thread that tests large cofactors early (its recent ones all prime).  Aborts with a message on a
// disagreement.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define main oddrank_main
#include "oddrank/oddrank.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include "tests/choose_primary.hpp"
#include "tests/prime_oracle.hpp"

namespace {

using oddrank::trial::odd_divisor_count; // the trial method's count, trial/count.hpp

// Trial division tests about max(q, sqrt(p)) / 2 candidates for a value whose
// largest prime factor is p and second largest q: with these bounds at most
// 2^21, a few ms.
constexpr std::uint64_t largest_bound = std::uint64_t{1} << 44;
constexpr std::uint64_t second_bound = std::uint64_t{1} << 22;

// The count, and the largest and second largest prime factors (1 where
// there are none).
std::int32_t oracle_count(std::int64_t x, std::uint64_t &largest, std::uint64_t &second)
{
    largest = 1;
    second = 1;
    if (x <= 1)
        return 1;
    const std::vector<std::uint64_t> primes = prime_oracle::prime_factors(static_cast<std::uint64_t>(x));
    largest = primes.back();
    if (primes.size() >= 2)
        second = primes[primes.size() - 2];
    return prime_oracle::odd_divisor_count(primes);
}

// A prime of about `bits` bits (2 to 31), the first at or above a point the
// fuzzer chooses.
std::uint64_t prime_of(FuzzedDataProvider &data, int bits)
{
    const std::uint64_t low = std::uint64_t{1} << (bits - 1);
    std::uint64_t p = data.ConsumeIntegralInRange<std::uint64_t>(low, 2 * low - 1);
    while (!prime_oracle::is_prime(p))
        ++p;
    return p;
}

std::int64_t shaped_value(FuzzedDataProvider &data)
{
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return data.ConsumeIntegral<std::int64_t>();
    case 1: { // a product of primes, as long as it stays below 2^63
        std::uint64_t x = 1;
        for (int factors = data.ConsumeIntegralInRange<int>(2, 4); factors > 0; --factors) {
            const std::uint64_t p = prime_of(data, data.ConsumeIntegralInRange<int>(2, 31));
            if (x > static_cast<std::uint64_t>(INT64_MAX) / p)
                break;
            x *= p;
        }
        return static_cast<std::int64_t>(x);
    }
    case 2: { // p^k, times a prime q when it fits
        const std::uint64_t p = prime_of(data, data.ConsumeIntegralInRange<int>(2, 31));
        std::uint64_t x = p;
        for (int k = data.ConsumeIntegralInRange<int>(1, 5);
             k > 1 && x <= static_cast<std::uint64_t>(INT64_MAX) / p; --k)
            x *= p;
        const std::uint64_t q = prime_of(data, data.ConsumeIntegralInRange<int>(2, 31));
        if (data.ConsumeBool() && x <= static_cast<std::uint64_t>(INT64_MAX) / q)
            x *= q;
        return static_cast<std::int64_t>(x);
    }
    default:
        return INT64_MAX - data.ConsumeIntegralInRange<std::int64_t>(0, 1 << 20);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const std::int64_t x = shaped_value(data);
    // The run's key moves where the splits start: any key, the same count
    // (the AVX2 scan below runs with key 0).
    const auto key = data.ConsumeIntegral<std::uint64_t>();
    const oddrank::primary_function primary = oddrank::choose_primary();
    const std::int32_t fast = oddrank::fast::odd_divisor_count(x, primary, nullptr, key);
    std::uint64_t largest = 1;
    std::uint64_t second = 1;
    const std::int32_t oracle = oracle_count(x, largest, second);
    if (fast != oracle) {
        std::fprintf(stderr, "fuzz_fast: x = %lld: fast count %d, oracle's %d\n", static_cast<long long>(x),
                     static_cast<int>(fast), static_cast<int>(oracle));
        std::abort();
    }
    // A thread whose large cofactors have all been prime of late tests them
    // before the rest of the scan: the same count.
    oddrank::fast::small_counts primes_of_late;
    primes_of_late.large = {200, 200};
    if (const std::int32_t early = oddrank::fast::odd_divisor_count(x, primary, &primes_of_late, key);
        early != fast) {
        std::fprintf(stderr, "fuzz_fast: x = %lld: fast count %d, with the early prime test %d\n",
                     static_cast<long long>(x), static_cast<int>(fast), static_cast<int>(early));
        std::abort();
    }
#ifdef ODDRANK_FAST_AVX2
    // The AVX2 scan of the small primes where the CPU has it: the same count.
    if (oddrank::fast_avx2_available()) {
        const std::int32_t avx2 = oddrank::fast::odd_divisor_count_avx2(x, primary);
        if (avx2 != fast) {
            std::fprintf(stderr, "fuzz_fast: x = %lld: fast count %d, with the AVX2 scan %d\n",
                         static_cast<long long>(x), static_cast<int>(fast), static_cast<int>(avx2));
            std::abort();
        }
    }
#endif
    if (largest >= largest_bound || second >= second_bound)
        return 0;
    const std::int32_t trial = odd_divisor_count(x, primary);
    if (fast != trial) {
        std::fprintf(stderr, "fuzz_fast: x = %lld: fast count %d, trial division's %d\n",
                     static_cast<long long>(x), static_cast<int>(fast), static_cast<int>(trial));
        std::abort();
    }
    return 0;
}
