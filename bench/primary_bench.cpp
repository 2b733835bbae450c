// Nanoseconds per trial-division candidate of the shipped primary and of the
// plain loop, on the worst cases of oddrank, and the ratio between them.
// Each figure is the best of a few runs in this one process.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#define main oddrank_main
#include "oddrank/oddrank.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

namespace {

double best_seconds(std::int64_t (*function)(std::int64_t), std::int64_t x, int runs, std::int64_t expected)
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
    std::printf("%-26s %12s %10s %10s %7s\n", "x", "candidates", "plain ns", "shipped ns", "ratio");
    for (const Case &c : cases) {
        const std::int64_t last = std::min(c.smallest_factor, isqrt(c.x));
        const double candidates = static_cast<double>((last - 3) / 2 + 1);
        const double plain = best_seconds(primary_plain, c.x, 2, c.smallest_factor);
        const double shipped = best_seconds(primary, c.x, 5, c.smallest_factor);
        std::printf("%-26s %12.0f %10.3f %10.3f %6.1fx\n", c.name, candidates, plain / candidates * 1e9,
                    shipped / candidates * 1e9, plain / shipped);
    }
    return 0;
}
