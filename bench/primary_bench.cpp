// Nanoseconds per trial-division candidate of every kernel of primary that
// this CPU runs, side by side with the plain loop, on the worst cases of
// oddrank, and each kernel's ratio to the plain loop; then each vector
// kernel's steady-state cost a candidate for each kind of estimate, its step
// function run alone over 2^24 candidates of a prime.  Each figure is the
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

// ns a candidate of one step function over `candidates` candidates from d
// of the prime x, which no candidate divides: the best of 5 runs.
double step_ns(oddrank::step_function step, const oddrank::step_input &in, std::int64_t d, std::int64_t span,
               std::int64_t candidates)
{
    const std::int64_t steps = candidates / (span / 2);
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        std::uint64_t lanes = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t hit = step(in, d, steps, lanes);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (hit >= 0) {
            std::fprintf(stderr, "primary_bench: a step hit a prime\n");
            std::exit(1);
        }
        best = std::min(best, took.count());
    }
    return best / static_cast<double>(steps * (span / 2)) * 1e9;
}

void steady_state()
{
    // Largest primes below 2^63 and 2^53 (the short division needs x < 2^53).
    const std::int64_t x63 = 9223372036854775783;
    const std::int64_t x53 = 9007199254740881;
    const std::int64_t candidates = std::int64_t{1} << 24;
    std::printf("\n%-8s %10s %10s %10s %10s   (ns a candidate, steady state)\n", "kernel", "division",
                "short div", "quadratic", "chord");
    for (const oddrank::kernel &k : oddrank::kernels()) {
        if (k.geometry == nullptr || !k.available())
            continue;
        const oddrank::kernel_geometry &g = *k.geometry;
        const std::int64_t c63 = x63 & 1023; // 10 bits a double cannot hold
        const oddrank::step_input division{static_cast<double>(x63 - c63), -static_cast<double>(c63), 0, 0,
                                           0};
        const oddrank::step_input short_division{static_cast<double>(x53), 0, 0, 0, 0};
        // Blocks from the middle of each region of 2^63 - 25; a prime has no
        // hit, so their width does not matter here.
        const std::int64_t dq = std::int64_t{1} << 22 | 1;
        const std::int64_t dc = std::int64_t{1} << 30 | 1;
        const std::int64_t limit = oddrank::isqrt(x63);
        const oddrank::quadratic_block qb =
            oddrank::plan_quadratic_block(x63, dq, limit, g.quadratic_span, 1);
        const oddrank::chord_block cb = oddrank::plan_chord_block(x63, dc, limit, g.chord_span);
        oddrank::step_input quadratic = division;
        quadratic.a = qb.c0;
        quadratic.b = qb.c1;
        quadratic.c = qb.c2;
        oddrank::step_input chord = division;
        chord.a = cb.intercept;
        chord.b = cb.slope;
        std::printf("%-8s %10.3f %10.3f %10.3f %10.3f\n", k.name,
                    step_ns(g.division, division, 4097, g.division_span, candidates),
                    step_ns(g.short_division, short_division, 3, g.division_span, candidates),
                    step_ns(g.quadratic, quadratic, dq, g.quadratic_span, candidates),
                    step_ns(g.chord, chord, dc, g.chord_span, candidates));
    }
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
    steady_state();
    return 0;
}
