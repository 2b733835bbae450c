// oddrank's methods, the one list of them: each its --method word, its
// count, and whether that count's searches may be split over the threads of
// a run.  The first is the default.  A method is a folder beside this file
// with its count (trial/, fast/) and a row here; the command line's words,
// and the list of valid words a bad one is answered with, come from the rows.
#pragma once

#include "fast/count.hpp"
#include "trial/count.hpp"
#include "trial/kernels.hpp"
#include "trial/split_search.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace oddrank {

// Where a count gets the smallest prime factor of what is left of a value:
// the chosen kernel's primary, or, in threads, that search split over the
// pool's threads that have no value of their own.
struct factor_source {
    const kernel *chosen;
    split::Pool *pool; // none: the kernel's primary alone
};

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
    return fast::odd_divisor_count(x, source.chosen->primary);
}

inline constexpr std::array<method, 2> methods{{
    {"trial", count_by_trial, true},
    {"fast", count_fast, false},
}};

// f(row) for the row that `index` names, row a std::integral_constant of
// its index: a caller's loop over the values is then compiled once a
// method, each with its method's count inlined, where a call through the
// row's pointer a value would not be (the fast method took 2 % longer on
// 10^6 values up to 10^6 that way).
template <std::size_t row = 0, typename F> auto with_method(std::size_t index, const F &f)
{
    if constexpr (row + 1 < methods.size()) {
        if (index != row)
            return with_method<row + 1>(index, f);
    }
    return f(std::integral_constant<std::size_t, row>{});
}

// The words of the methods, in the table's order, for the command line.
constexpr std::array<const char *, methods.size()> method_words()
{
    std::array<const char *, methods.size()> words{};
    for (std::size_t i = 0; i < methods.size(); ++i)
        words[i] = methods[i].word;
    return words;
}

} // namespace oddrank
