// The AVX2 + FMA kernel of primary: the plan of block_plan.hpp, four doubles
// a register, four registers (16 odd candidates) a step.  Compiled only for
// x86-64; chosen at run time when the CPU has both extensions.
#pragma once

#include "block_plan.hpp"

#include <immintrin.h>

#include <cstdint>

namespace oddrank {

constexpr std::int64_t avx2_step_span = 32; // 16 odd candidates
static_assert(chord_min_width >= 2 * avx2_step_span, "a chord block must hold a step");

// An estimate of x / d in each lane: division, chord or quadratic.
template <int order>
__attribute__((target("avx2,fma"), always_inline)) inline __m256d
avx2_estimate(__m256d xh, __m256d a, __m256d b, __m256d c, __m256d d)
{
    if constexpr (order == 0)
        return _mm256_div_pd(xh, d);
    else if constexpr (order == 1)
        return _mm256_fmadd_pd(b, d, a);
    else
        return _mm256_fmadd_pd(_mm256_fmadd_pd(c, d, b), d, a);
}

// Runs `steps` steps of 16 odd candidates from d and returns the index of
// the first step in which one of them divides x, or -1; `lanes` gets that
// step's hits, bit k for candidate d + 2k.  Each quotient is estimated by
// division (order 0), the chord a + b d (order 1) or the quadratic
// (c d + b) d + a (order 2).  The candidates are carried in
// registers from step to step, so that the only loop-carried dependency is
// one add; the hits are gathered into a mask only once the loop has stopped.
template <int order>
__attribute__((target("avx2,fma"), always_inline)) inline std::int64_t
avx2_first_hit_step(double xh_scalar, double minus_c_scalar, std::int64_t d, std::int64_t steps,
                    double a_scalar, double b_scalar, double c_scalar, unsigned &lanes)
{
    const __m256d xh = _mm256_set1_pd(xh_scalar);
    const __m256d minus_c = _mm256_set1_pd(minus_c_scalar);
    const __m256d a = _mm256_set1_pd(a_scalar);
    const __m256d b = _mm256_set1_pd(b_scalar);
    const __m256d c = _mm256_set1_pd(c_scalar);
    const __m256d stride = _mm256_set1_pd(static_cast<double>(avx2_step_span));
    __m256d d0 = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(d)), _mm256_setr_pd(0, 2, 4, 6));
    __m256d d1 = _mm256_add_pd(d0, _mm256_set1_pd(8));
    __m256d d2 = _mm256_add_pd(d0, _mm256_set1_pd(16));
    __m256d d3 = _mm256_add_pd(d0, _mm256_set1_pd(24));
    constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    for (std::int64_t step = 0; step < steps; ++step) {
        const __m256d q0 = _mm256_round_pd(avx2_estimate<order>(xh, a, b, c, d0), nearest);
        const __m256d q1 = _mm256_round_pd(avx2_estimate<order>(xh, a, b, c, d1), nearest);
        const __m256d q2 = _mm256_round_pd(avx2_estimate<order>(xh, a, b, c, d2), nearest);
        const __m256d q3 = _mm256_round_pd(avx2_estimate<order>(xh, a, b, c, d3), nearest);
        const __m256d e0 = _mm256_cmp_pd(_mm256_fnmadd_pd(q0, d0, xh), minus_c, _CMP_EQ_OQ);
        const __m256d e1 = _mm256_cmp_pd(_mm256_fnmadd_pd(q1, d1, xh), minus_c, _CMP_EQ_OQ);
        const __m256d e2 = _mm256_cmp_pd(_mm256_fnmadd_pd(q2, d2, xh), minus_c, _CMP_EQ_OQ);
        const __m256d e3 = _mm256_cmp_pd(_mm256_fnmadd_pd(q3, d3, xh), minus_c, _CMP_EQ_OQ);
        const __m256d any = _mm256_or_pd(_mm256_or_pd(e0, e1), _mm256_or_pd(e2, e3));
        if (_mm256_movemask_pd(any) != 0) {
            lanes = static_cast<unsigned>(_mm256_movemask_pd(e0) | _mm256_movemask_pd(e1) << 4 |
                                          _mm256_movemask_pd(e2) << 8 | _mm256_movemask_pd(e3) << 12);
            return step;
        }
        d0 = _mm256_add_pd(d0, stride);
        d1 = _mm256_add_pd(d1, stride);
        d2 = _mm256_add_pd(d2, stride);
        d3 = _mm256_add_pd(d3, stride);
    }
    return -1;
}

// The search of primary for odd x >= 3 from the odd candidate first >= 3:
// the same result as search_plain(x, first).
__attribute__((target("avx2,fma"))) inline std::int64_t search_avx2(std::int64_t x, std::int64_t first)
{
    const std::int64_t limit = isqrt(x);
    const int s = inexact_bits(x);
    const std::int64_t c = x & ((std::int64_t{1} << s) - 1);
    const double xh = static_cast<double>(x - c);
    const double minus_c = -static_cast<double>(c);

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
    std::int64_t quadratic_steps = 1;
    while (d <= limit) {
        const auto dd = static_cast<double>(d);
        std::int64_t steps = 1;
        std::int64_t hit = -1;
        unsigned lanes = 0;
        if (!planned || dd < quadratic_from) {
            if (planned)
                steps =
                    steps_to(d, std::min(limit, static_cast<std::int64_t>(quadratic_from)), avx2_step_span);
            hit = avx2_first_hit_step<0>(xh, minus_c, d, steps, 0, 0, 0, lanes);
        } else if (dd < chords_from) {
            const quadratic_block block = plan_quadratic_block(x, d, limit, avx2_step_span, quadratic_steps);
            steps = block.steps;
            quadratic_steps = steps;
            hit = avx2_first_hit_step<2>(xh, minus_c, d, steps, block.c0, block.c1, block.c2, lanes);
        } else {
            const chord_block block = plan_chord_block(x, d, limit, avx2_step_span);
            steps = block.steps;
            hit = avx2_first_hit_step<1>(xh, minus_c, d, steps, block.intercept, block.slope, 0, lanes);
        }
        if (hit < 0) {
            d += steps * avx2_step_span;
            if (!planned) {
                planned = true;
                chords_from = chord_start(x, limit);
                quadratic_from = std::min(quadratic_start(x, limit), chords_from);
            }
            continue;
        }
        // The first hit in candidate order; lanes past the limit do not count.
        const std::int64_t divisor = d + hit * avx2_step_span + std::int64_t{2} * __builtin_ctz(lanes);
        if (divisor > limit)
            return x;
        // Hits are exact, so this holds; were an estimate ever wrong, the
        // search goes on and still returns the plain loop's answer.
        if (x % divisor == 0)
            return divisor;
        d = divisor + 2;
    }
    return x;
}

// primary on CPUs with AVX2 and FMA.
__attribute__((target("avx2,fma"))) inline std::int64_t primary_avx2(std::int64_t x)
{
    if (x % 2 == 0)
        return x >= 2 ? 2 : x;
    if (x < 3)
        return x;
    return search_avx2(x, 3);
}

inline bool avx2_available()
{
    // libgcc reads CPUID (and the OS's XSAVE support) once at start-up; this
    // only tests the cached bits.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

} // namespace oddrank
