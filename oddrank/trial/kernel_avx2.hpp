// The AVX2 + FMA kernel of primary: the plan of block_plan.hpp, run by
// block_search.hpp, four doubles a register, four registers (16 odd
// candidates) a step.  Compiled only for x86-64; chosen at run time when the
// CPU has both extensions.
#pragma once

#include "block_search.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace oddrank {

enum class avx2_estimate { division, quadratic, chord };

// xh - q d in each lane, for q the estimate of x / d rounded to an integer:
// the correctly rounded quotient, or a block's estimate with fused rounding.
template <avx2_estimate kind>
__attribute__((target("avx2,fma"), always_inline)) inline __m256d
avx2_residual(__m256d xh, __m256d a, __m256d b, __m256d c, __m256d offset, __m256d d)
{
    __m256d q;
    if constexpr (kind == avx2_estimate::division)
        q = _mm256_round_pd(_mm256_div_pd(xh, d), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    else if constexpr (kind == avx2_estimate::chord)
        q = _mm256_sub_pd(_mm256_fmadd_pd(b, d, a), offset);
    else
        q = _mm256_sub_pd(_mm256_fmadd_pd(_mm256_fmadd_pd(c, d, b), d, a), offset);
    return _mm256_fnmadd_pd(q, d, xh);
}

// `steps` steps of 16 odd candidates from d, as a step_function
// (block_plan.hpp).  The candidates are carried in registers from step to
// step, so that the only loop-carried dependency is one add; the hits are
// gathered into a mask only once the loop has stopped.  With on_bits, every
// candidate of the steps must lie in the binade [2^e, 2^(e+1)) of d, where
// adding 32 to a double adds 32 << (52 - e) to its bits: the candidates then
// advance by an integer add, which leaves the FP adders (also the
// subtraction and the compare) to the rest of the step.
template <avx2_estimate kind, bool on_bits = false>
__attribute__((target("avx2,fma"), always_inline)) inline std::int64_t
avx2_run(const step_input &in, std::int64_t d, std::int64_t steps, std::uint64_t &lanes)
{
    const __m256d xh = _mm256_set1_pd(in.xh);
    const __m256d minus_c = _mm256_set1_pd(in.minus_c);
    const __m256d a = _mm256_set1_pd(in.a);
    const __m256d b = _mm256_set1_pd(in.b);
    const __m256d c = _mm256_set1_pd(in.c);
    const __m256d offset = _mm256_set1_pd(fused_rounding_offset);
    const __m256d stride = _mm256_set1_pd(32);
    const __m256i bit_stride = _mm256_set1_epi64x(
        on_bits ? std::int64_t{32} << (52 - (63 - __builtin_clzll(static_cast<std::uint64_t>(d)))) : 0);
    __m256d d0 = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(d)), _mm256_setr_pd(0, 2, 4, 6));
    __m256d d1 = _mm256_add_pd(d0, _mm256_set1_pd(8));
    __m256d d2 = _mm256_add_pd(d0, _mm256_set1_pd(16));
    __m256d d3 = _mm256_add_pd(d0, _mm256_set1_pd(24));
    for (std::int64_t step = 0; step < steps; ++step) {
        const __m256d e0 = _mm256_cmp_pd(avx2_residual<kind>(xh, a, b, c, offset, d0), minus_c, _CMP_EQ_OQ);
        const __m256d e1 = _mm256_cmp_pd(avx2_residual<kind>(xh, a, b, c, offset, d1), minus_c, _CMP_EQ_OQ);
        const __m256d e2 = _mm256_cmp_pd(avx2_residual<kind>(xh, a, b, c, offset, d2), minus_c, _CMP_EQ_OQ);
        const __m256d e3 = _mm256_cmp_pd(avx2_residual<kind>(xh, a, b, c, offset, d3), minus_c, _CMP_EQ_OQ);
        const __m256d any = _mm256_or_pd(_mm256_or_pd(e0, e1), _mm256_or_pd(e2, e3));
        if (_mm256_movemask_pd(any) != 0) {
            lanes = static_cast<std::uint64_t>(_mm256_movemask_pd(e0) | _mm256_movemask_pd(e1) << 4 |
                                               _mm256_movemask_pd(e2) << 8 | _mm256_movemask_pd(e3) << 12);
            return step;
        }
        if constexpr (on_bits) {
            d0 = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(d0), bit_stride));
            d1 = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(d1), bit_stride));
            d2 = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(d2), bit_stride));
            d3 = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(d3), bit_stride));
        } else {
            d0 = _mm256_add_pd(d0, stride);
            d1 = _mm256_add_pd(d1, stride);
            d2 = _mm256_add_pd(d2, stride);
            d3 = _mm256_add_pd(d3, stride);
        }
    }
    return -1;
}

// A step_function of 16 odd candidates a step.  Chord blocks run in pieces
// within one binade each, the candidates advanced on their bits
// (avx2_run), and a step across a power of two alone: on a Zen 3 the
// compares, the subtractions and the adds of a chord step all queue for
// its two FP adders, and the integer adds took a chord step from 7.4 to
// 7.2 cycles.  The other steps are as avx2_run's plain form.
template <avx2_estimate kind>
__attribute__((target("avx2,fma"), always_inline)) inline std::int64_t
avx2_steps(const step_input &in, std::int64_t d, std::int64_t steps, std::uint64_t &lanes)
{
    if constexpr (kind != avx2_estimate::chord) {
        return avx2_run<kind>(in, d, steps, lanes);
    } else {
        for (std::int64_t step = 0; step < steps;) {
            const std::int64_t first = d + 32 * step;
            const std::int64_t end = std::int64_t{2}
                                     << (63 - __builtin_clzll(static_cast<std::uint64_t>(first)));
            const bool within = first + 30 < end;
            // The whole steps from first whose candidates all lie below end.
            const std::int64_t n = within ? std::min(steps - step, (end - 31 - first) / 32 + 1) : 1;
            const std::int64_t hit =
                within ? avx2_run<kind, true>(in, first, n, lanes) : avx2_run<kind>(in, first, 1, lanes);
            if (hit >= 0)
                return step + hit;
            step += n;
        }
        return -1;
    }
}

// The first 16 candidates, 3 .. 33, of a search from 3 for x below 2^32, by
// the exact divisibility test of block_plan.hpp in 32-bit lanes (the inverse
// modulo 2^64 is one modulo 2^32 too): a multiplication, a minimum and a
// compare a register, where a division step waits on the divider.  On a
// Zen 5 (primary_bench --per-call): about 21 -> 8 ns a call on odd values up
// to 10^6 whose smallest factor is at most 33, 141 -> 110 ns a value of the
// odd-divisor count up to 10^6, and this kernel's whole program 1.36x faster
// on 10^6 values up to 10^6.
struct avx2_first_constants {
    alignas(32) std::uint32_t inverse[16];
    alignas(32) std::uint32_t largest_quotient[16];
};

constexpr avx2_first_constants avx2_first_candidates()
{
    avx2_first_constants k{};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint64_t d = 3 + 2 * i;
        k.inverse[i] = static_cast<std::uint32_t>(inverse_mod_2_64(d));
        k.largest_quotient[i] = static_cast<std::uint32_t>(UINT32_MAX / d);
    }
    return k;
}

inline constexpr avx2_first_constants avx2_first = avx2_first_candidates();

__attribute__((target("avx2,fma"), always_inline)) inline std::uint64_t avx2_first_hits(std::int64_t x)
{
    const __m256i xv = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(x)));
    std::uint64_t hits = 0;
#pragma GCC unroll 2
    for (std::size_t j = 0; j < 2; ++j) {
        const __m256i q = _mm256_mullo_epi32(
            xv, _mm256_load_si256(reinterpret_cast<const __m256i *>(&avx2_first.inverse[8 * j])));
        const __m256i most =
            _mm256_load_si256(reinterpret_cast<const __m256i *>(&avx2_first.largest_quotient[8 * j]));
        const __m256i within = _mm256_cmpeq_epi32(_mm256_min_epu32(q, most), q);
        hits |= static_cast<std::uint64_t>(_mm256_movemask_ps(_mm256_castsi256_ps(within))) << (8 * j);
    }
    return hits;
}

// The divider is correctly rounded, so its quotient needs no correction and
// serves the short division too.  Chords from 512 wide: measured flat from
// 128 to 2048.  Quadratics from 256 wide: on a Zen 3 (AVX2 alone) 128 was
// 1.04x the time of 256 on 10^6 values up to 10^9 and 1.01x on 10^5 up to
// 10^12 (384 between them); narrower blocks cost more to plan than they save.
inline constexpr kernel_geometry avx2_geometry{
    32,
    32,
    32,
    256,
    512,
    avx2_steps<avx2_estimate::division>,
    avx2_steps<avx2_estimate::division>,
    avx2_steps<avx2_estimate::quadratic>,
    avx2_steps<avx2_estimate::chord>,
    32,
    avx2_first_hits,
    std::int64_t{1} << 32,
};

// primary, and its search over a range of candidates, on CPUs with AVX2
// and FMA: the driver and the steps (always_inline) compiled as one
// function for these instructions.
__attribute__((target("avx2,fma"))) inline std::int64_t search_avx2(std::int64_t x, std::int64_t first,
                                                                    std::int64_t last)
{
    return search_blocks<avx2_geometry>(x, first, last);
}

__attribute__((target("avx2,fma"))) inline std::int64_t primary_avx2(std::int64_t x)
{
    return primary_blocks<avx2_geometry>(x);
}

} // namespace oddrank
