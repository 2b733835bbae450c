// oddrank: the value with the most odd divisors.
//
// Input, on standard input, as whitespace-separated decimal integers:
//   n v1 v2 ... vn
// n is 32-bit, each value v is 64-bit, and each must be a whole token.
// Every value's odd divisors are counted by trial division with the prime 2
// left out: the product of e + 1 over the odd primes q^e that divide v
// exactly.  Powers of two, 1 and every value <= 0 count 1.  Nothing after
// the n-th value is read.
//
// Output: one line "value count" for the value with the most odd divisors,
// the smaller value on ties.  The pair 1 1 takes part as if it had been read,
// so n <= 0 prints "1 1".  The only arguments taken are a lone --help (the
// usage) and a lone --version (the version and licence).
//
// Exit status: 0 when the answer (or the usage or version) was written; 1
// when n is missing or not a 32-bit integer, when a value is missing or not
// a 64-bit integer (the diagnostic names which and quotes it; reading stops
// at the first byte that cannot belong to an integer), when standard input
// cannot be read and when the answer cannot be written; 2 for any other
// command line.  Diagnostics go to standard error.

#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "common/console.hpp"
#include "kernels.hpp"

namespace {

using oddrank::primary_function;

// The number of odd divisors of x, with primary the kernel chosen for this
// CPU (oddrank::choose_primary).  The odd prime factors go into a list in
// non-decreasing order (primary yields the smallest first), closed by -1;
// each run of equal primes q^e then contributes a factor e + 1.  The prime
// 2 never counts, so it is shifted out at once instead of found and divided
// out one call at a time.
std::int32_t odd_divisor_count(std::int64_t x, primary_function primary)
{
    if (x <= 1) // 1, 0 and every negative value: one odd divisor, or none counted
        return 1;
    // 3^39 < 2^63 < 3^40: at most 39 odd prime factors and the end marker.
    std::array<std::int64_t, 40> factors; // entries 0 .. k are written before they are read
    std::size_t k = 0;
    std::int64_t y = x >> __builtin_ctzll(static_cast<unsigned long long>(x));
    while (y != 1) {
        const std::int64_t p = primary(y);
        factors[k++] = p;
        if (p == y) // y is prime
            break;
        y /= p;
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

constexpr const char *description = "Reads n v1 ... vn, whitespace-separated decimal integers (n 32-bit,\n"
                                    "each value 64-bit), counts each value's odd divisors by trial\n"
                                    "division, and prints the value with the most and that count (the\n"
                                    "smaller value on ties; 1 1 takes part as if it had been read).\n";

constexpr const char *exit_status = "Exit status: 0 the answer was written; 1 n or a value missing or not\n"
                                    "an integer of its width, a read or write error; 2 a usage error.";

// The whole program, on the given streams: main's exit status.
int run(int argc, char **argv, std::FILE *in, std::ostream &out, std::ostream &err)
{
    const console::Io io{"oddrank", in, out, err};
    if (const auto status = console::command_line(io, argc, argv, description, exit_status))
        return *status;

    console::Token token;
    std::int64_t n = 0;
    if (const console::Got got = console::read_integer(in, 32, n, token); got.read != console::Read::ok)
        return console::bad_integer(io, "count", 32, got, token);

    const primary_function primary = oddrank::choose_primary();
    std::int64_t best_value = 1;
    std::int32_t best_count = 1;
    // A 64-bit counter: with a 32-bit one, n = INT32_MAX would never end.
    for (std::int64_t i = 1; i <= n; ++i) {
        std::int64_t x = 0;
        if (const console::Got got = console::read_integer(in, 64, x, token); got.read != console::Read::ok)
            return console::bad_integer(io, "value " + std::to_string(i) + " of " + std::to_string(n), 64,
                                        got, token);
        const std::int32_t count = odd_divisor_count(x, primary);
        if (count > best_count || (count == best_count && x < best_value)) {
            best_count = count;
            best_value = x;
        }
    }
    return console::write_line(io, std::to_string(best_value) + " " + std::to_string(best_count));
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, stdin, std::cout, std::cerr);
}
