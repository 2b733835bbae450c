// primary's kernels against the plain loop under libFuzzer, on values the
// fuzzer shapes: products of factors it chooses, values whose smallest
// factor sits next to a switch point (division, quadratic and chord starts)
// or block edge of the kernels' plan, and values next to 2^53 and 2^63.  A
// case whose plain search would pass 2^16 candidates is left out, so that
// thousands run a second.
#include <fuzzer/FuzzedDataProvider.h>

#include "oddrank/kernels.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int64_t int64_max = INT64_MAX;
constexpr std::int64_t plain_budget = std::int64_t{1} << 16; // candidates

// The plain loop's answer, or 0 when it would try more than the budget.
std::int64_t plain_within_budget(std::int64_t x, std::int64_t first)
{
    std::int64_t tried = 0;
    for (std::int64_t i = first; i <= x / i; i += 2) {
        if (++tried > plain_budget)
            return 0;
        if (x % i == 0)
            return i;
    }
    return x;
}

// x near `target`, a multiple of the odd factor p (p >= 3).
std::int64_t multiple_near(std::int64_t p, double target, std::int64_t nudge)
{
    const double q = target / static_cast<double>(p);
    auto cofactor = static_cast<std::int64_t>(q > 9.2e18 ? 9.2e18 : q) + nudge;
    cofactor = std::max<std::int64_t>(1, std::min(cofactor, int64_max / p));
    return p * cofactor;
}

std::int64_t odd_at_least_3(std::int64_t v)
{
    return std::max<std::int64_t>(3, v | 1);
}

std::int64_t shaped_value(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: // anything: signs, parities, the ends of the range
        return in.ConsumeIntegral<std::int64_t>();
    case 1: { // two factors, the smaller one within the budget
        const std::int64_t p = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 2 * plain_budget));
        return p * in.ConsumeIntegralInRange<std::int64_t>(1, int64_max / p);
    }
    case 2: { // three factors
        const std::int64_t p = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 1 << 12));
        const std::int64_t q = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 2 * plain_budget));
        const std::int64_t room = int64_max / p / q;
        return p * q * in.ConsumeIntegralInRange<std::int64_t>(1, std::max<std::int64_t>(1, room));
    }
    case 3: { // next to 2^53, where c stops being 0
        const std::int64_t p = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 2 * plain_budget));
        return multiple_near(p, 0x1p53, in.ConsumeIntegralInRange<std::int64_t>(-64, 64));
    }
    case 4: { // next to 2^63, where c is widest
        const std::int64_t p = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 2 * plain_budget));
        return multiple_near(p, 9.223372036854775e18, -in.ConsumeIntegralInRange<std::int64_t>(0, 4096));
    }
    default: { // a factor next to a switch point or block edge of x's plan
        const double target = std::exp2(in.ConsumeFloatingPointInRange<double>(20, 63));
        const auto x_near = static_cast<std::int64_t>(std::min(target, 9.2e18));
        const std::int64_t limit = oddrank::isqrt(x_near);
        // The switch points and blocks of one kernel of the list.
        const auto list = oddrank::kernels();
        const oddrank::kernel_geometry *g =
            list[in.ConsumeIntegralInRange<std::size_t>(0, list.size() - 1)].geometry;
        const double quadratic_width = g != nullptr ? g->quadratic_min_width : 128;
        const double chord_width = g != nullptr ? g->chord_min_width : 512;
        const std::int64_t chord_span = g != nullptr ? g->chord_span : 32;
        const std::int64_t quadratic_span = g != nullptr ? g->quadratic_span : 32;
        double at = static_cast<double>(oddrank::division_start(x_near));
        switch (in.ConsumeIntegralInRange(0, 6)) {
        case 1:
            at = oddrank::chord_start(x_near, limit, chord_width);
            break;
        case 4:
            at = oddrank::quadratic_start(x_near, limit, quadratic_width);
            break;
        case 2: { // the end of the first chord block
            const auto d0 = static_cast<std::int64_t>(oddrank::chord_start(x_near, limit, chord_width)) | 1;
            at = static_cast<double>(d0 + oddrank::plan_chord_block(x_near, d0, limit, chord_span).steps *
                                              chord_span);
            break;
        }
        case 5: { // the end of the first quadratic block
            const auto d0 =
                static_cast<std::int64_t>(oddrank::quadratic_start(x_near, limit, quadratic_width)) | 1;
            at = static_cast<double>(
                d0 +
                oddrank::plan_quadratic_block(x_near, d0, limit, quadratic_span, 1).steps * quadratic_span);
            break;
        }
        case 6: // where the reciprocal division drops its correction
            at = static_cast<double>(oddrank::short_division_start(std::min(x_near, std::int64_t{1} << 53)));
            break;
        case 3:
            at = static_cast<double>(limit);
            break;
        default:
            break;
        }
        const std::int64_t p = odd_at_least_3(static_cast<std::int64_t>(std::min(at, 3.1e9)) +
                                              in.ConsumeIntegralInRange(-96, 96));
        return multiple_near(p, target, in.ConsumeIntegralInRange(-8, 8));
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::int64_t x = shaped_value(in);
    const std::int64_t expected = x % 2 == 0 || x < 3 ? oddrank::primary_plain(x) : plain_within_budget(x, 3);
    if (expected == 0)
        return -1;
    // The resumed search from a later candidate, as a kernel continues
    // after a confirmation that failed.
    const std::int64_t first = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 2 * plain_budget));
    const std::int64_t resumed = x % 2 == 0 || x < 3 ? 0 : plain_within_budget(x, first);
    for (const oddrank::kernel &k : oddrank::kernels()) {
        if (!k.available())
            continue;
        const std::int64_t got = k.primary(x);
        if (got != expected) {
            std::fprintf(stderr, "fuzz_primary: %s(%lld) = %lld, the plain loop %lld\n", k.name,
                         static_cast<long long>(x), static_cast<long long>(got),
                         static_cast<long long>(expected));
            std::abort();
        }
        if (resumed != 0 && k.search(x, first) != resumed) {
            std::fprintf(stderr, "fuzz_primary: %s search of %lld from %lld differs from the plain loop\n",
                         k.name, static_cast<long long>(x), static_cast<long long>(first));
            std::abort();
        }
    }
    return 0;
}
