// The search every vector kernel of primary runs: the plan of block_plan.hpp
// (division steps, then quadratic blocks, then chord blocks) driven over a
// kernel's step functions.  Portable: a kernel supplies its geometry and
// step functions (kernel_avx2.hpp, for instance), and its search is
// search_blocks<its geometry>.  Only the steps themselves use the kernel's
// instructions; each kernel compiles its search flattened for them, so that
// the steps are inlined into this loop.
#pragma once

#include "block_plan.hpp"

#include <algorithm>
#include <cstdint>

namespace oddrank {

// The search of primary for odd x >= 3 from the odd candidate first >= 3,
// with kernel k's steps: the same result as search_plain(x, first).
template <const kernel_geometry &k> std::int64_t search_blocks(std::int64_t x, std::int64_t first)
{
    static_assert(k.chord_min_width >= 512 && k.chord_min_width >= 2 * static_cast<double>(k.chord_span),
                  "the chord bound needs blocks at least 512 wide, each holding a step");
    static_assert(k.quadratic_min_width >= static_cast<double>(k.quadratic_span - 2),
                  "a quadratic block must hold a step");
    const std::int64_t limit = isqrt(x);
    const int s = inexact_bits(x);
    const std::int64_t c = x & ((std::int64_t{1} << s) - 1);
    step_input in{static_cast<double>(x - c), -static_cast<double>(c), 0, 0, 0};

    std::int64_t d = first;
    // From 2^53 only: candidates too small for the division bound.
    for (const std::int64_t last = std::min(limit, division_start(x) - 2); d <= last; d += 2) {
        if (x % d == 0)
            return d;
    }

    // Planned only once the first step has missed: most searches end there.
    bool planned = false;
    double quadratic_from = 0;
    double chords_from = 0;
    std::int64_t short_from = 0;
    std::int64_t quadratic_steps = 1;
    while (d <= limit) {
        const auto dd = static_cast<double>(d);
        std::int64_t steps = 1;
        std::int64_t span = 0;
        std::int64_t hit = -1;
        std::uint64_t lanes = 0;
        if (!planned || dd < quadratic_from) {
            span = k.division_span;
            const bool short_division = short_division_exact(x, d);
            if (planned) {
                std::int64_t last = std::min(limit, static_cast<std::int64_t>(quadratic_from));
                if (!short_division)
                    last = std::min(last, short_from - 1);
                steps = steps_to(d, last, span);
            }
            hit = (short_division ? k.short_division : k.division)(in, d, steps, lanes);
        } else if (dd < chords_from) {
            span = k.quadratic_span;
            const quadratic_block block = plan_quadratic_block(x, d, limit, span, quadratic_steps);
            steps = block.steps;
            quadratic_steps = steps;
            in.a = block.c0;
            in.b = block.c1;
            in.c = block.c2;
            hit = k.quadratic(in, d, steps, lanes);
        } else {
            span = k.chord_span;
            const chord_block block = plan_chord_block(x, d, limit, span);
            steps = block.steps;
            in.a = block.intercept;
            in.b = block.slope;
            hit = k.chord(in, d, steps, lanes);
        }
        if (hit < 0) {
            d += steps * span;
            if (!planned) {
                planned = true;
                chords_from = chord_start(x, limit, k.chord_min_width);
                quadratic_from = std::min(quadratic_start(x, limit, k.quadratic_min_width), chords_from);
                short_from = short_division_start(x);
            }
            continue;
        }
        // The first hit in candidate order; lanes past the limit do not count.
        const std::int64_t divisor = d + hit * span + std::int64_t{2} * __builtin_ctzll(lanes);
        if (divisor > limit)
            return x;
        // A hit is exact (r == -c only where d divides x), so this remainder
        // always confirms it: it costs one division a search and would stop a
        // false hit, were the exact test ever broken, by searching on.  It
        // cannot catch a missed divisor: that rests on the bounds alone.
        if (x % divisor == 0)
            return divisor;
        d = divisor + 2;
    }
    return x;
}

// primary with kernel k's steps, for every x.
template <const kernel_geometry &k> std::int64_t primary_blocks(std::int64_t x)
{
    if (x % 2 == 0)
        return x >= 2 ? 2 : x;
    if (x < 3)
        return x;
    return search_blocks<k>(x, 3);
}

} // namespace oddrank
