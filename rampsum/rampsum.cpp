// rampsum: fold a sorted list of integers into one ramped total.
//
// Input, on standard input, as whitespace-separated decimal integers:
//   K N v1 v2 ... vN
// K and N are 32-bit, each value v is 64-bit.  The values are sorted in
// ascending order and folded, smallest first, into a total that starts at 0:
//   total = max(total, (K - 1) * v) + v
// A value that cannot be read counts as 0.  A character that cannot start a
// number is left in the input, so it stops every later read as well.
// Nothing after the N-th value is read.
//
// Output: the total as one decimal line on standard output.  The fold is
// exact (128-bit), so the total is printed in full even when it does not fit
// in 64 bits.
//
// Exit status: 0 when the total was written; 1 when K or N is missing or not
// a 32-bit integer, when N is negative or N values do not fit in memory, and
// when the total cannot be written.  Diagnostics go to standard error.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>

namespace {

// With K and N in 32 bits, |total| < 2^96 for every input, so 128 bits hold
// every product and every partial total exactly.
__extension__ typedef __int128 int128;           // NOLINT(modernize-use-using)
__extension__ typedef unsigned __int128 uint128; // NOLINT(modernize-use-using)

int fail(const std::string &message)
{
    std::cerr << "rampsum: " << message << '\n';
    return 1;
}

// Each value is read with its own scanf call.  The counts are not checked:
// a failed read leaves its slot at 0, and glibc's scanf consumes a lone sign
// before failing, so a later read may still succeed.  The header was read
// with std::cin; the two readers share one buffer only because std::cin
// stays synchronised with stdio, so that must never be switched off.
void read_values(std::int64_t *slots, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        [[maybe_unused]] const int got = std::scanf("%" SCNd64, &slots[i]);
    }
}

int128 fold(const std::int64_t *sorted, std::int32_t n, std::int32_t k)
{
    // K - 1 leaves the 32-bit range for K = INT32_MIN.
    const int128 m = static_cast<int128>(k) - 1;
    int128 total = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const int128 v = sorted[i];
        total = std::max(total, m * v) + v;
    }
    return total;
}

// The standard library has no output for 128-bit integers.
std::string to_decimal(int128 v)
{
    uint128 magnitude = v < 0 ? -static_cast<uint128>(v) : static_cast<uint128>(v);
    std::array<char, 41> digits{};
    auto first = digits.end();
    do {
        *--first = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (v < 0)
        *--first = '-';
    return std::string(first, digits.end());
}

} // namespace

int main()
{
    std::int32_t k = 0;
    std::int32_t n = 0;
    if (!(std::cin >> k))
        return fail("K is missing or not a 32-bit integer");
    if (!(std::cin >> n))
        return fail("N is missing or not a 32-bit integer");
    if (n < 0)
        return fail("N is negative: " + std::to_string(n));

    std::unique_ptr<std::int64_t[]> values;
    if (n > 0) {
        values.reset(new (std::nothrow) std::int64_t[static_cast<std::size_t>(n)]());
        if (!values)
            return fail("cannot hold " + std::to_string(n) + " values");
    }
    read_values(values.get(), n);
    std::sort(values.get(), values.get() + n);

    std::cout << to_decimal(fold(values.get(), n, k)) << std::endl;
    if (!std::cout) {
        const int error = errno;
        return fail(std::string("write error: ") + std::strerror(error));
    }
    return 0;
}
