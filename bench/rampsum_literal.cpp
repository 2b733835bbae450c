// rampsum as its first description has it, literally: the baseline of the
// whole-program benchmark.  K and N by the stream extractor, N slots of 0,
// one scanf a value into its slot, std::sort, the fold, the total and
// std::endl.  The fold is the exact 128-bit one of rampsum, not one in 64
// bits: on the benchmark's values a 64-bit total overflows, and the two
// programs must print the same line.  No diagnostics and no checks: it is
// run on well-formed input only.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

__extension__ typedef __int128 int128; // NOLINT(modernize-use-using)

std::string to_decimal(int128 v)
{
    std::string digits;
    const bool negative = v < 0;
    do {
        const auto digit = static_cast<int>(v % 10);
        digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -digit : digit)));
        v /= 10;
    } while (v != 0);
    return negative ? "-" + digits : digits;
}

int main()
{
    std::int32_t k = 0;
    std::int32_t n = 0;
    std::cin >> k >> n;
    int128 total = 0;
    if (n > 0) {
        const std::unique_ptr<std::int64_t[]> values(new std::int64_t[static_cast<std::size_t>(n)]());
        for (std::int32_t i = 0; i < n; ++i)
            [[maybe_unused]] const int got = std::scanf("%" SCNd64, &values[static_cast<std::size_t>(i)]);
        std::sort(values.get(), values.get() + n);
        const int128 m = static_cast<int128>(k) - 1;
        for (std::int32_t i = 0; i < n; ++i) {
            const int128 a = values[static_cast<std::size_t>(i)];
            total = std::max(total, m * a) + a;
        }
    }
    std::cout << to_decimal(total) << std::endl;
    return 0;
}
