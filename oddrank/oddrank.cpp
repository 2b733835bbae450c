// oddrank: the value with the most odd divisors.
//
// Input, on standard input, as whitespace-separated decimal integers:
//   n v1 v2 ... vn
// n is 32-bit, each value v is 64-bit.  Every value's odd divisors are
// counted by trial division with the prime 2 left out: the product of e + 1
// over the odd primes q^e that divide v exactly.  Powers of two, 1 and every
// value <= 0 count 1.  Nothing after the n-th value is read.
//
// Output: one line "value count" for the value with the most odd divisors,
// the smaller value on ties.  The pair 1 1 takes part as if it had been read,
// so n <= 0 prints "1 1".
//
// Exit status: 0 when the answer was written; 1 when n is missing or not a
// 32-bit integer, when a value is missing or not a 64-bit integer (the
// diagnostic names which), and when the answer cannot be written.
// Diagnostics go to standard error.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "kernels.hpp"

namespace {

using oddrank::primary_function;

// The number of odd divisors of x, with primary the kernel chosen for this
// CPU (oddrank::choose_primary).  The odd prime factors go into a list in
// non-decreasing order (primary yields the smallest first), closed by -1;
// each run of equal primes q^e then contributes a factor e + 1.  A factor 2
// is written but k is not advanced, so the next entry overwrites it.
std::int32_t odd_divisor_count(std::int64_t x, primary_function primary)
{
    if (x == 1)
        return 1;
    // 3^39 < 2^63 < 3^40: at most 39 odd prime factors and the end marker.
    std::array<std::int64_t, 40> factors{};
    std::size_t k = 0;
    std::int64_t y = x;
    for (;;) {
        const std::int64_t p = primary(y);
        if (p == y) { // y is prime or y <= 0
            factors[k] = y;
            if (y > 2)
                ++k;
            break;
        }
        factors[k] = p;
        if (p > 2)
            ++k;
        y /= p;
        if (y == 1)
            break;
    }
    factors[k] = -1;
    if (k == 0)
        return 1;

    std::int32_t count = 1;
    std::int32_t run = 1;
    for (std::size_t j = 1; j <= k; ++j) {
        ++run;
        if (factors[j] != factors[j - 1]) {
            count *= run;
            run = 1;
        }
    }
    return count;
}

int fail(const std::string &message)
{
    std::cerr << "oddrank: " << message << '\n';
    return 1;
}

} // namespace

int main()
{
    const primary_function primary = oddrank::choose_primary();
    // Nothing here uses stdio, and unsynchronised extraction reads 10^6
    // values about four times faster.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);

    std::int32_t n = 0;
    if (!(std::cin >> n))
        return fail("count is missing or not a 32-bit integer");

    std::int64_t best_value = 1;
    std::int32_t best_count = 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int64_t x = 0;
        if (!(std::cin >> x))
            return fail("value " + std::to_string(i) + " of " + std::to_string(n) +
                        " is missing or not a 64-bit integer");
        const std::int32_t count = odd_divisor_count(x, primary);
        if (count > best_count || (count == best_count && x < best_value)) {
            best_count = count;
            best_value = x;
        }
    }

    std::cout << best_value << " " << best_count << std::endl;
    if (!std::cout) {
        const int error = errno;
        return fail(std::string("write error: ") + std::strerror(error));
    }
    return 0;
}
