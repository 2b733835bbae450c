// The smallest-factor search of oddrank: the plain loop every kernel must
// match, and the plan the vector kernels share (where each estimate of x / d
// is valid, how wide a chord block may be, and its coefficients).  Portable:
// nothing here depends on an instruction set.
//
// Every kernel tests the same candidates as the plain loop, in the same
// order, and returns the same first divisor.  It only replaces the 64-bit
// hardware remainder by a few floating-point operations:
//
// x = xh + c, where xh is x with its low s bits cleared (s = 0 below 2^53),
// so xh is exact as a double and 0 <= c < 2^s <= 2^10.  For a candidate d
// and any integer q near x / d, r = fma(-q, d, xh) is exact (|r| < 2^53),
// so d divides x exactly when r == -c: there are no false hits.  A hit is
// never missed when q = round(estimate) and |estimate - x / d| < 1/2, since
// then q is the true quotient whenever d divides x.  Three estimates, each
// where it is cheapest:
//
// Division.  Below 2^53 (c = 0) from d = 3: when d divides x, x / d is an
// integer below 2^53, which the correctly rounded quotient gives exactly.
// From 2^53, from d >= 2^(s+2): fl(xh / d) is within c/d + 2^-53 x/d <
// 2^(s+1)/d <= 1/2 of x / d; smaller candidates take the hardware remainder.
//
// Quadratic, where x / d is flat enough over blocks at least 128 wide:
// around the block's midpoint m, x / d = (x / m) / (1 + t), t = (d - m) / m,
// and Q = (x / m)(1 - t + t^2) = (c2 d + c1) d + c0 with c0 = 3x/m,
// c1 = -3x/m^2, c2 = x/m^3 misses it by (x / m) |t|^3 / (1 + t).  A block of
// width W from d0 with W^3 <= 2.4 d0^4 / x and W <= d0 / 8 has
// |t| <= W / (2 d0) <= 1/16, so (x / m) |t|^3 <= x W^3 / (8 d0^4) <= 0.3
// and the truncation error is below 0.3 * 16/15 = 0.32.  The coefficients
// come from one reciprocal of m and four products; with x / m < 2^43 their
// rounding and that of the two FMAs stay below 45 * 2^-53 * x / m < 0.044,
// so the estimate is within 0.37 of x / d.  Three FMAs, a rounding and a
// compare a register, against the divider's one quotient.
//
// Chords, where x / d is flatter still: over a block of candidates
// d0 .. d0 + L the chord of x / d lies above the curve by at most
// G = x L^2 / (4 d0^2 (d0 + L)); the chord lowered by G/2 is within G/2 of
// x / d.  L^2 <= 3 d0^3 / x keeps G <= 3/4, and x / d0 < 2^44 keeps the
// rounding of the chord's own arithmetic below 0.03, so the estimate is
// within 0.4 of x / d.  Two FMAs, a rounding and a compare a register.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace oddrank {

// What odd_divisor_count calls for each factor: the plain loop or a kernel.
using primary_function = std::int64_t (*)(std::int64_t);

// The smallest prime factor of x for x >= 2, else x itself.  Candidates are
// 2 for even x and then every odd number from 3 (from 1 for negative odd x,
// which ends the search at once).  The bound is written i <= x / i because
// i * i overflows for the last candidates of a prime near 2^63.
inline std::int64_t primary_plain(std::int64_t x)
{
    for (std::int64_t i = 2 + x % 2; i <= x / i; i += 2) {
        if (x % i == 0)
            return i;
    }
    return x;
}

// The plain loop resumed at the odd candidate `first` (odd x >= 3): the
// smallest odd d >= first with d * d <= x that divides x, else x.
inline std::int64_t search_plain(std::int64_t x, std::int64_t first)
{
    for (std::int64_t i = first; i <= x / i; i += 2) {
        if (x % i == 0)
            return i;
    }
    return x;
}

// floor(sqrt(x)) for x >= 0, exact: the double estimate is corrected.
inline std::int64_t isqrt(std::int64_t x)
{
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(x)));
    const auto ux = static_cast<std::uint64_t>(x);
    while (r * r > ux)
        --r;
    while ((r + 1) * (r + 1) <= ux)
        ++r;
    return static_cast<std::int64_t>(r);
}

// The low bits of x > 0 that a double cannot hold: 0 below 2^53, at most 10.
inline int inexact_bits(std::int64_t x)
{
    const int bits = 64 - __builtin_clzll(static_cast<unsigned long long>(x));
    return bits > 53 ? bits - 53 : 0;
}

// The first candidate the division estimate covers: 3 below 2^53, else the
// first odd d >= 2^(s+2).
inline std::int64_t division_start(std::int64_t x)
{
    const int s = inexact_bits(x);
    return s == 0 ? 3 : (std::int64_t{4} << s) + 1;
}

// Chord blocks narrower than this cost more to set up than they save
// (measured flat from 128 to 2048).
constexpr double chord_min_width = 512;

// Where chord blocks take over from division: blocks at least
// chord_min_width wide, and x / d0 below 2^44.  Past the limit when no
// block below it is that wide (x below about 2^33).
inline double chord_start(std::int64_t x, std::int64_t limit)
{
    const double xd = static_cast<double>(x);
    const double top = static_cast<double>(limit);
    if (3 * top * top * top < chord_min_width * chord_min_width * xd)
        return top + 1;
    return std::max(std::cbrt(chord_min_width * chord_min_width * xd / 3), xd * 0x1p-44);
}

// Steps of `span` (twice the candidates a step tests) from d that cover the
// candidates up to last; the final one may run past it.
inline std::int64_t steps_to(std::int64_t d, std::int64_t last, std::int64_t span)
{
    return (last - d) / span + 1;
}

// One chord block: `steps` whole steps from d0, and the estimate
// intercept + slope * d of x / d over them.
struct chord_block {
    std::int64_t steps;
    double intercept;
    double slope;
};

// The widest block from d >= chord_start(x, limit) that the chord bound
// allows, at most up to the step holding limit.  From chord_start on the
// bound allows at least chord_min_width, so a block holds a step as long as
// span <= chord_min_width / 2.
inline chord_block plan_chord_block(std::int64_t x, std::int64_t d, std::int64_t limit, std::int64_t span)
{
    const double xd = static_cast<double>(x);
    const double d0 = static_cast<double>(d);
    const double width_bound = std::sqrt(3 * d0 * d0 * d0 / xd);
    const std::int64_t steps = std::max<std::int64_t>(
        1, std::min(static_cast<std::int64_t>(width_bound) / span, steps_to(d, limit, span)));
    const double width = static_cast<double>(steps * span - 2); // first to last candidate
    const double d_end = d0 + width;
    const double slope = (xd / d_end - xd / d0) / width;
    const double lowering = xd * width * width / (8 * d0 * d0 * d_end);
    return {steps, std::fma(-slope, d0, xd / d0 - lowering), slope};
}

// Quadratic blocks narrower than this cost more to set up than they save
// over division steps.
constexpr double quadratic_min_width = 128;

// The quadratic bound on a block's width W from d0 (see above):
// W^3 <= 2.4 d0^4 / x, that is (x / d0) (W / 2 d0)^3 <= 0.3.
inline double quadratic_width_cubed(double xd, double d0)
{
    return 2.4 * d0 * d0 * d0 * d0 / xd;
}

// Where quadratic blocks take over from division: blocks at least
// quadratic_min_width wide, and x / d0 below 2^43.  Past the limit when no
// block below it is that wide.
inline double quadratic_start(std::int64_t x, std::int64_t limit)
{
    const double xd = static_cast<double>(x);
    const double w = quadratic_min_width;
    const double start = std::max(std::sqrt(std::sqrt(w * w * w * xd / 2.4)), xd * 0x1p-43);
    return std::min(start, static_cast<double>(limit) + 1);
}

// One quadratic block: `steps` whole steps from d, and the estimate
// (c2 d + c1) d + c0 of x / d over them.
struct quadratic_block {
    std::int64_t steps;
    double c2;
    double c1;
    double c0;
};

// The widest block from d >= quadratic_start(x, limit) that the quadratic
// bound allows (and W <= d / 8), at most up to the step holding limit.  The
// bound grows with d, so the search starts from the previous block's steps.
inline quadratic_block plan_quadratic_block(std::int64_t x, std::int64_t d, std::int64_t limit,
                                            std::int64_t span, std::int64_t previous_steps)
{
    const double xd = static_cast<double>(x);
    const double d0 = static_cast<double>(d);
    const double cubed = quadratic_width_cubed(xd, d0);
    const auto fits = [&](std::int64_t steps) {
        const auto width = static_cast<double>(steps * span - 2);
        return width * width * width <= cubed && 8 * width <= d0;
    };
    std::int64_t steps = std::max<std::int64_t>(1, previous_steps);
    while (fits(steps + 1))
        ++steps;
    steps = std::min(steps, steps_to(d, limit, span));
    const double m = d0 + static_cast<double>(steps * span - 2) / 2; // the block's midpoint
    const double r = 1 / m;
    const double w = xd * r;
    const double v = w * r;
    return {steps, v * r, -3 * v, 3 * w};
}

} // namespace oddrank
