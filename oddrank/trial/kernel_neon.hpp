// The Advanced SIMD (NEON) kernel of primary for 64-bit Arm: the plan of
// block_plan.hpp, run by block_search.hpp, two doubles a register, eight
// registers (16 odd candidates) a step, so that eight independent chains
// cover the latency of the FMA.  Advanced SIMD with double precision is part
// of every AArch64 core, so nothing is checked at run time.
#pragma once

#include "block_search.hpp"

#include <arm_neon.h>

#include <cstdint>

namespace oddrank {

enum class neon_estimate { division, quadratic, chord };

constexpr int neon_registers = 8;
constexpr std::int64_t neon_step_span = std::int64_t{4} * neon_registers; // 16 odd candidates

// xh - q d in each lane, for q the estimate of x / d rounded to an integer:
// the correctly rounded quotient, or a block's estimate with fused rounding.
template <neon_estimate kind>
[[gnu::always_inline]] inline float64x2_t neon_residual(float64x2_t xh, float64x2_t a, float64x2_t b,
                                                        float64x2_t c, float64x2_t offset, float64x2_t d)
{
    float64x2_t q;
    if constexpr (kind == neon_estimate::division)
        q = vrndnq_f64(vdivq_f64(xh, d));
    else if constexpr (kind == neon_estimate::chord)
        q = vsubq_f64(vfmaq_f64(a, b, d), offset);
    else
        q = vsubq_f64(vfmaq_f64(a, vfmaq_f64(b, c, d), d), offset);
    return vfmsq_f64(xh, q, d);
}

// A step_function (block_plan.hpp) of 16 odd candidates a step; register k
// holds candidates d + 4k and d + 4k + 2.  The candidates stay in registers
// from step to step, so that the only loop-carried dependency is one add;
// the eight compare results are ORed and reduced to one any-hit test, and
// the hits are gathered into a mask only once the loop has stopped.
template <neon_estimate kind>
[[gnu::always_inline]] inline std::int64_t neon_steps(const step_input &in, std::int64_t d,
                                                      std::int64_t steps, std::uint64_t &lanes)
{
    const float64x2_t xh = vdupq_n_f64(in.xh);
    const float64x2_t minus_c = vdupq_n_f64(in.minus_c);
    const float64x2_t a = vdupq_n_f64(in.a);
    const float64x2_t b = vdupq_n_f64(in.b);
    const float64x2_t c = vdupq_n_f64(in.c);
    const float64x2_t offset = vdupq_n_f64(fused_rounding_offset);
    const float64x2_t stride = vdupq_n_f64(static_cast<double>(neon_step_span));
    const float64x2_t pair = {0.0, 2.0};
    float64x2_t candidates[neon_registers];
#pragma GCC unroll 8
    for (int k = 0; k < neon_registers; ++k)
        candidates[k] = vaddq_f64(vdupq_n_f64(static_cast<double>(d + std::int64_t{4} * k)), pair);
    for (std::int64_t step = 0; step < steps; ++step) {
        uint64x2_t hits[neon_registers];
#pragma GCC unroll 8
        for (int k = 0; k < neon_registers; ++k)
            hits[k] = vceqq_f64(neon_residual<kind>(xh, a, b, c, offset, candidates[k]), minus_c);
        const uint64x2_t any = vorrq_u64(vorrq_u64(vorrq_u64(hits[0], hits[1]), vorrq_u64(hits[2], hits[3])),
                                         vorrq_u64(vorrq_u64(hits[4], hits[5]), vorrq_u64(hits[6], hits[7])));
        if (vmaxvq_u32(vreinterpretq_u32_u64(any)) != 0) {
            lanes = 0;
            for (int k = 0; k < neon_registers; ++k) {
                lanes |= (vgetq_lane_u64(hits[k], 0) & 1) << (2 * k);
                lanes |= (vgetq_lane_u64(hits[k], 1) & 1) << (2 * k + 1);
            }
            return step;
        }
#pragma GCC unroll 8
        for (int k = 0; k < neon_registers; ++k)
            candidates[k] = vaddq_f64(candidates[k], stride);
    }
    return -1;
}

// The divider is correctly rounded, so its quotient needs no correction and
// serves the short division too.  The minimum block widths are the AVX2
// kernel's, whose step has the same span; they are not measured on Arm.
inline constexpr kernel_geometry neon_geometry{
    neon_step_span,
    neon_step_span,
    neon_step_span,
    128,
    512,
    neon_steps<neon_estimate::division>,
    neon_steps<neon_estimate::division>,
    neon_steps<neon_estimate::quadratic>,
    neon_steps<neon_estimate::chord>,
};

// primary, and its search over a range of candidates, on 64-bit Arm: the
// driver and the steps (always_inline) compiled as one function.
inline std::int64_t search_neon(std::int64_t x, std::int64_t first, std::int64_t last)
{
    return search_blocks<neon_geometry>(x, first, last);
}

inline std::int64_t primary_neon(std::int64_t x)
{
    return primary_blocks<neon_geometry>(x);
}

} // namespace oddrank
