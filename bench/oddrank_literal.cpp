// oddrank as its description literally says, the baseline of the
// whole-program benchmark: the stream extractor reads each value, the plain
// trial-division loop with one 64-bit remainder a candidate finds each
// factor, and the factor list gives the count.  No diagnostics, no
// kernels, no command line: built for bench/whole_program.sh only.
#include <cstdint>
#include <iostream>

namespace {

std::int64_t primary(std::int64_t x)
{
    for (std::int64_t i = 2 + x % 2; i <= x / i; i += 2) {
        if (x % i == 0)
            return i;
    }
    return x;
}

} // namespace

int main()
{
    std::int32_t n = 0;
    std::cin >> n;
    std::int32_t best_count = 1;
    std::int64_t best_value = 1;
    std::int64_t factors[40];
    for (std::int32_t i = 0; i < n; ++i) {
        std::int64_t x = 0;
        std::cin >> x;
        std::int32_t count = 1;
        if (x != 1) {
            std::int64_t y = x;
            int k = 0;
            for (;;) {
                const std::int64_t p = primary(y);
                if (p == y) {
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
            std::int32_t run = 1;
            for (int j = 1; j <= k; ++j) {
                ++run;
                if (factors[j] != factors[j - 1]) {
                    count *= run;
                    run = 1;
                }
            }
        }
        if (count > best_count || (count == best_count && x < best_value)) {
            best_count = count;
            best_value = x;
        }
    }
    std::cout << best_value << " " << best_count << std::endl;
    return 0;
}
