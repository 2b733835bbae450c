// The odd-divisor count of oddrank's trial method: each odd prime factor
// found by trial division, smallest first, through a primary (the chosen
// kernel, or in threads that kernel with its long searches split,
// split_search.hpp).
//
// Contract: odd_divisor_count(x, primary) is 1 for x <= 1, and otherwise
// the product of e + 1 over the odd primes q^e dividing x exactly, where
// primary(y) is the smallest prime factor of odd y >= 3 (y itself when it
// is prime).
#pragma once

#include "oddrank/prime_runs.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace oddrank::trial {

// The factors go into a list in non-decreasing order, as primary yields the
// smallest first.  The prime 2 never counts, so it is shifted out at once
// instead of found and divided out one call at a time.
template <typename Primary> std::int32_t odd_divisor_count(std::int64_t x, Primary primary)
{
    if (x <= 1) // 1, 0 and every negative value: one odd divisor, or none counted
        return 1;
    // 3^39 < 2^63 < 3^40: at most 39 odd prime factors.
    std::array<std::int64_t, 39> factors; // entries below k are written before they are read
    std::size_t k = 0;
    std::int64_t y = x >> __builtin_ctzll(static_cast<unsigned long long>(x));
    while (y != 1) {
        const std::int64_t p = primary(y);
        factors[k++] = p;
        if (p == y) // y is prime
            break;
        y /= p;
    }
    return count_runs(factors, k);
}

} // namespace oddrank::trial
