// Nanoseconds per trial-division candidate of every kernel of primary that
// this CPU runs, side by side with the plain loop, on the worst cases of
// oddrank, and each kernel's ratio to the plain loop.  Each figure is the
// best of a few runs in this one process.
#include "oddrank/kernels.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double best_seconds(oddrank::primary_function function, std::int64_t x, int runs, std::int64_t expected)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t got = function(x);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (got != expected) {
            std::fprintf(stderr, "primary_bench: wrong result %lld for %lld\n", static_cast<long long>(got),
                         static_cast<long long>(x));
            std::exit(1);
        }
        best = std::min(best, took.count());
    }
    return best;
}

} // namespace

int main()
{
    struct Case {
        const char *name;
        std::int64_t x;
        std::int64_t smallest_factor;
    };
    const Case cases[] = {
        {"prime 2^63-25", 9223372036854775783, 9223372036854775783},
        {"prime 2^62-57", 4611686018427387847, 4611686018427387847},
        {"3037000453 * 3037000493", 9223371873002223329, 3037000453},
    };
    std::printf("%-26s %-8s %12s %10s %8s\n", "x", "kernel", "candidates", "ns each", "ratio");
    for (const Case &c : cases) {
        const std::int64_t last = std::min(c.smallest_factor, oddrank::isqrt(c.x));
        const std::int64_t odd_candidates = (last - 3) / 2 + 1; // 3, 5, ..., last
        const auto candidates = static_cast<double>(odd_candidates);
        double plain = 0;
        // The plain loop is the list's last entry: measure it first, as the
        // baseline of the others.
        const auto list = oddrank::kernels();
        for (auto k = list.rbegin(); k != list.rend(); ++k) {
            if (!k->available()) {
                std::printf("%-26s %-8s %12s %10s %8s\n", c.name, k->name, "-", "-",
                            "skipped: not on this CPU");
                continue;
            }
            const bool reference = std::strcmp(k->name, "plain") == 0;
            const double seconds = best_seconds(k->primary, c.x, reference ? 2 : 5, c.smallest_factor);
            if (reference)
                plain = seconds;
            std::printf("%-26s %-8s %12.0f %10.3f %7.1fx\n", c.name, k->name, candidates,
                        seconds / candidates * 1e9, plain / seconds);
        }
    }
    return 0;
}
