// The count both methods end with: the odd divisors of a value from its odd
// prime factors, each listed as often as it divides the value, in
// non-decreasing order.  Each run of e equal primes q (q^e divides the
// value exactly) contributes a factor e + 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace oddrank {

// The product of e + 1 over the runs of equal entries among the first
// `size` of `primes`, which are in non-decreasing order; 1 for none.
template <typename Prime, std::size_t capacity>
std::int32_t count_runs(const std::array<Prime, capacity> &primes, std::size_t size)
{
    std::int32_t count = 1;
    std::int32_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
        ++run;
        if (i + 1 == size || primes[i + 1] != primes[i]) {
            count *= run + 1;
            run = 0;
        }
    }
    return count;
}

} // namespace oddrank
