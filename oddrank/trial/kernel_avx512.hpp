// The AVX-512 (F and DQ) kernel of primary: the plan of block_plan.hpp, run
// by block_search.hpp, eight doubles a register; four registers (32 odd
// candidates) a division or quadratic step, eight (64) a chord step.  No
// divider: the division region divides by a reciprocal (rcp14, one Newton
// step, one correction that short steps drop), whose bounds are in
// block_plan.hpp.  Compiled only for x86-64; chosen at run time when the
// CPU has both extensions.
#pragma once

#include "block_search.hpp"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace oddrank {

enum class avx512_estimate { division, short_division, quadratic, chord };

// xh - q d in each lane, for q the estimate of x / d rounded to an integer.
template <avx512_estimate kind>
__attribute__((target("avx512f,avx512dq"), always_inline)) inline __m512d
avx512_residual(__m512d xh, __m512d a, __m512d b, __m512d c, __m512d offset, __m512d d)
{
    __m512d q;
    if constexpr (kind == avx512_estimate::division || kind == avx512_estimate::short_division) {
        // The zero-masked forms under a full mask are the plain instructions;
        // GCC 12 takes the plain forms' undefined source for uninitialised.
        const __m512d y0 = _mm512_maskz_rcp14_pd(0xff, d);
        const __m512d y1 = _mm512_fmadd_pd(y0, _mm512_fnmadd_pd(d, y0, _mm512_set1_pd(1)), y0);
        q = _mm512_mul_pd(xh, y1);
        if constexpr (kind == avx512_estimate::division)
            q = _mm512_fmadd_pd(_mm512_fnmadd_pd(q, d, xh), y1, q);
        q = _mm512_maskz_roundscale_pd(0xff, q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    } else if constexpr (kind == avx512_estimate::chord) {
        q = _mm512_sub_pd(_mm512_fmadd_pd(b, d, a), offset);
    } else {
        q = _mm512_sub_pd(_mm512_fmadd_pd(_mm512_fmadd_pd(c, d, b), d, a), offset);
    }
    return _mm512_fnmadd_pd(q, d, xh);
}

// A step_function (block_plan.hpp) of `registers` x 8 odd candidates a step,
// its loops over the registers unrolled (at -O2 GCC kept each register's
// candidates in memory).  The misses are chained through the mask
// registers: each register's compare is masked by the misses so far, so one
// test a step tells whether any lane hit, and only the step that hit sorts
// out which.
template <avx512_estimate kind, std::size_t registers>
__attribute__((target("avx512f,avx512dq"), always_inline)) inline std::int64_t
avx512_steps(const step_input &in, std::int64_t d, std::int64_t steps, std::uint64_t &lanes)
{
    const __m512d xh = _mm512_set1_pd(in.xh);
    const __m512d minus_c = _mm512_set1_pd(in.minus_c);
    const __m512d a = _mm512_set1_pd(in.a);
    const __m512d b = _mm512_set1_pd(in.b);
    const __m512d c = _mm512_set1_pd(in.c);
    const __m512d offset = _mm512_set1_pd(fused_rounding_offset);
    const __m512d stride = _mm512_set1_pd(16 * static_cast<double>(registers));
    __m512d dv[registers];
    dv[0] = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(d)), _mm512_setr_pd(0, 2, 4, 6, 8, 10, 12, 14));
#pragma GCC unroll 8
    for (std::size_t j = 1; j < registers; ++j)
        dv[j] = _mm512_add_pd(dv[0], _mm512_set1_pd(16 * static_cast<double>(j)));
    for (std::int64_t step = 0; step < steps; ++step) {
        __m512d r[registers];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < registers; ++j)
            r[j] = avx512_residual<kind>(xh, a, b, c, offset, dv[j]);
        __mmask8 misses = _mm512_cmp_pd_mask(r[0], minus_c, _CMP_NEQ_UQ);
#pragma GCC unroll 8
        for (std::size_t j = 1; j < registers; ++j)
            misses = _mm512_mask_cmp_pd_mask(misses, r[j], minus_c, _CMP_NEQ_UQ);
        if (misses != 0xff) {
            std::uint64_t hits = 0;
#pragma GCC unroll 8
            for (std::size_t j = 0; j < registers; ++j)
                hits |= std::uint64_t{_mm512_cmp_pd_mask(r[j], minus_c, _CMP_EQ_OQ)} << (8 * j);
            lanes = hits;
            return step;
        }
#pragma GCC unroll 8
        for (std::size_t j = 0; j < registers; ++j)
            dv[j] = _mm512_add_pd(dv[j], stride);
    }
    return -1;
}

// The first 32 candidates, 3 .. 65, of a search from 3, by the exact
// divisibility test of block_plan.hpp: their inverses and largest quotients
// are constants, so the test is a multiplication and a compare a register,
// some 12 cycles from x to the hits against some 30 for a division step.
// That latency is all there is to a search that ends in its first step, as
// most of those of small values do (CONTRIBUTING.md, Benchmarks).
struct avx512_first_constants {
    alignas(64) std::uint64_t inverse[32];
    alignas(64) std::uint64_t largest_quotient[32];
};

constexpr avx512_first_constants avx512_first_candidates()
{
    avx512_first_constants k{};
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint64_t d = 3 + 2 * i;
        k.inverse[i] = inverse_mod_2_64(d);
        k.largest_quotient[i] = UINT64_MAX / d;
    }
    return k;
}

inline constexpr avx512_first_constants avx512_first = avx512_first_candidates();

__attribute__((target("avx512f,avx512dq"), always_inline)) inline std::uint64_t
avx512_first_hits(std::int64_t x)
{
    const __m512i xv = _mm512_set1_epi64(x);
    std::uint64_t hits = 0;
#pragma GCC unroll 8
    for (std::size_t j = 0; j < 4; ++j) {
        const __m512i q = _mm512_mullo_epi64(xv, _mm512_load_si512(&avx512_first.inverse[8 * j]));
        const __m512i most = _mm512_load_si512(&avx512_first.largest_quotient[8 * j]);
        hits |= std::uint64_t{_mm512_cmple_epu64_mask(q, most)} << (8 * j);
    }
    return hits;
}

// Chords from 2048 wide, 64 candidates a step.  Quadratics from 512 wide:
// where x < 2^53 they compete with the short division, and on a Zen 4 CPU
// 128 was 10 % slower than 512 on 10^6 values up to 10^9 (and 512 to 2048
// flat); narrower blocks cost more to plan than they save.
inline constexpr kernel_geometry avx512_geometry{
    64,
    64,
    128,
    512,
    2048,
    avx512_steps<avx512_estimate::division, 4>,
    avx512_steps<avx512_estimate::short_division, 4>,
    avx512_steps<avx512_estimate::quadratic, 4>,
    avx512_steps<avx512_estimate::chord, 8>,
    64,
    avx512_first_hits,
};

// primary, and its search over a range of candidates, on CPUs with
// AVX-512 F and DQ: the driver and the steps (always_inline) compiled as
// one function for these instructions.
__attribute__((target("avx512f,avx512dq"))) inline std::int64_t
search_avx512(std::int64_t x, std::int64_t first, std::int64_t last)
{
    return search_blocks<avx512_geometry>(x, first, last);
}

__attribute__((target("avx512f,avx512dq"))) inline std::int64_t primary_avx512(std::int64_t x)
{
    return primary_blocks<avx512_geometry>(x);
}

} // namespace oddrank
