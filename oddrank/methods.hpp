// oddrank's methods, the one list of them: each its --method word, its
// count, and whether that count's searches may be split over the threads of
// a run.  The first is the default.  A method is a folder beside this file
// with its count (trial/, fast/) and a row here; the command line's words,
// and the list of valid words a bad one is answered with, come from the rows.
#pragma once

#include "cpu.hpp"
#include "fast/count.hpp"
#include "fast/count_avx2.hpp"
#include "trial/count.hpp"
#include "trial/kernels.hpp"
#include "trial/split_search.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace oddrank {

// Where a count gets the smallest prime factor of what is left of a value:
// the chosen kernel's primary, or, in threads, that search split over the
// pool's threads that have no value of their own.
struct factor_source {
    const kernel *chosen;
    split::Pool *pool; // none: the kernel's primary alone
    // The fast method's table of small counts for this thread (none: it
    // scans the small primes on every value).
    fast::small_counts *small = nullptr;
    bool fast_avx2 = false;      // the fast count's scan in AVX2 (fast_avx2_available)
    std::uint64_t curve_key = 0; // the run's key to ECM's curves (fast/ecm.hpp)
};

// Whether this CPU runs the fast count's AVX2 scan.
inline bool fast_avx2_available()
{
#ifdef ODDRANK_FAST_AVX2
    return avx2_available();
#else
    return false;
#endif
}

inline std::int64_t smallest_factor(const factor_source &source, std::int64_t y)
{
    if (source.pool == nullptr)
        return source.chosen->primary(y);
    return split::primary(*source.pool, source.chosen->primary, source.chosen->search, y);
}

struct method {
    const char *word; // as --method takes it
    std::int32_t (*odd_divisor_count)(std::int64_t x, const factor_source &source);
    // Whether its count is given a pool in threads: a method whose searches
    // are long enough to pay for splitting.
    bool split_search;
};

inline std::int32_t count_by_trial(std::int64_t x, const factor_source &source)
{
    return trial::odd_divisor_count(x, [&source](std::int64_t y) { return smallest_factor(source, y); });
}

// The fast method splits no search: its last resort, the kernel alone, is
// never reached in practice.
inline std::int32_t count_fast(std::int64_t x, const factor_source &source)
{
#ifdef ODDRANK_FAST_AVX2
    if (source.fast_avx2)
        return fast::odd_divisor_count_avx2(x, source.chosen->primary, source.small, source.curve_key);
#endif
    return fast::odd_divisor_count(x, source.chosen->primary, source.small, source.curve_key);
}

inline constexpr std::array<method, 2> methods{{
    {"trial", count_by_trial, true},
    {"fast", count_fast, false},
}};

// The words of the methods, in the table's order, for the command line.
constexpr std::array<const char *, methods.size()> method_words()
{
    std::array<const char *, methods.size()> words{};
    for (std::size_t i = 0; i < methods.size(); ++i)
        words[i] = methods[i].word;
    return words;
}

} // namespace oddrank
