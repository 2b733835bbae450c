// What the trial method asks of a kernel, and the plain loop every kernel
// must match: primary(x), the smallest prime factor of x, and search(x,
// first, last), that search over a range of candidates.  The vector kernels
// (kernels.hpp) give the same results as these loops, faster.
#pragma once

#include <cstdint>

namespace oddrank {

// What odd_divisor_count calls for each factor: the plain loop or a kernel.
using primary_function = std::int64_t (*)(std::int64_t);

// A kernel's search over a range of candidates (x, first, last): what a
// split search runs in each thread, and primary's own search from 3.
using search_function = std::int64_t (*)(std::int64_t, std::int64_t, std::int64_t);

// The smallest prime factor of x for x >= 2, else x itself.  Candidates are
// 2 for even x and then every odd number from 3 (from 1 for negative odd x,
// which ends the search at once).  The bound is written i <= x / i because
// i * i overflows for the last candidates of a prime near 2^63.
inline std::int64_t primary_plain(std::int64_t x)
{
    for (std::int64_t i = 2 + x % 2; i <= x / i; i += 2) {
        if (x % i == 0)
            return i;
    }
    return x;
}

// The plain loop resumed at the odd candidate `first` and stopped after
// `last` (odd x >= 3): the smallest odd d with first <= d <= last and
// d * d <= x that divides x, else x.
inline std::int64_t search_plain(std::int64_t x, std::int64_t first, std::int64_t last)
{
    for (std::int64_t i = first; i <= last && i <= x / i; i += 2) {
        if (x % i == 0)
            return i;
    }
    return x;
}

} // namespace oddrank
