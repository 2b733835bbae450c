// primary's kernels under libFuzzer against an independent oracle
// (tests/prime_oracle.hpp: Miller-Rabin and Pollard's rho), and against the
// plain loop where it is cheap, on values the fuzzer shapes up to 2^63:
// products of factors it chooses, values whose smallest factor sits next to
// a switch point (division, quadratic and chord starts) or block edge of
// the kernels' plan, deep in the quadratic and chord regions too, and
// values next to 2^53 and 2^63.  The full search from 3 runs where it tests
// at most kernel_budget candidates; the search resumed from a candidate the
// fuzzer chooses (or a block start of the shape) always runs, moved to
// within that budget of where it ends, so every block kind of every size is
// reached in milliseconds; and a range of it bounded above, alone and split
// over 2 to 4 threads.
#include <fuzzer/FuzzedDataProvider.h>

#include "oddrank/trial/kernels.hpp"
#include "tests/prime_oracle.hpp"
#include "tests/split_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::int64_t int64_max = INT64_MAX;
// Candidates: what the plain loop may test (about 2 ns each), and what a
// kernel's search may (a few ms for every kernel of the list, fewer under
// a cross build's emulator, where a candidate costs some 35 ns).  And the
// choice (of 16) from which an input's range is also split in threads.
constexpr std::int64_t plain_budget = std::int64_t{1} << 16;
#ifdef UNDER_EMULATION
constexpr std::int64_t kernel_budget = std::int64_t{1} << 16;
constexpr unsigned split_from = 15;
#else
constexpr std::int64_t kernel_budget = std::int64_t{1} << 22;
constexpr unsigned split_from = 10;
#endif
// What a range bounded above may test.
constexpr std::int64_t bounded_budget = std::int64_t{1} << 14;

// The odd candidates first, first + 2, ... up to last.
std::int64_t candidates(std::int64_t first, std::int64_t last)
{
    return last < first ? 0 : (last - first) / 2 + 1;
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

// A shaped value, and the candidate its resumed search starts from (0: one
// the fuzzer picks).
struct Shaped {
    std::int64_t x;
    std::int64_t first;
};

Shaped shaped_value(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: // anything: signs, parities, the ends of the range
        return {in.ConsumeIntegral<std::int64_t>(), 0};
    case 1: { // two factors, the smaller one within the budget
        const std::int64_t p = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 2 * kernel_budget));
        return {p * in.ConsumeIntegralInRange<std::int64_t>(1, int64_max / p), 0};
    }
    case 2: { // three factors
        const std::int64_t p = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 1 << 12));
        const std::int64_t q = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 2 * kernel_budget));
        const std::int64_t room = int64_max / p / q;
        return {p * q * in.ConsumeIntegralInRange<std::int64_t>(1, std::max<std::int64_t>(1, room)), 0};
    }
    case 3: { // next to 2^53, where c stops being 0
        const std::int64_t p = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 2 * kernel_budget));
        return {multiple_near(p, 0x1p53, in.ConsumeIntegralInRange<std::int64_t>(-64, 64)), 0};
    }
    case 4: { // next to 2^63, where c is widest
        const std::int64_t p = odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(3, 2 * kernel_budget));
        return {multiple_near(p, 9.223372036854775e18, -in.ConsumeIntegralInRange<std::int64_t>(0, 4096)), 0};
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
        const std::int64_t division_span = g != nullptr ? g->division_span : 32;
        const double chords_from = oddrank::chord_start(x_near, limit, chord_width);
        const double quadratic_from =
            std::min(oddrank::quadratic_start(x_near, limit, quadratic_width), chords_from);
        double at = static_cast<double>(oddrank::division_start(x_near));
        std::int64_t first = 0;
        switch (const int where = in.ConsumeIntegralInRange(0, 8)) {
        case 1:
            at = chords_from;
            break;
        case 4:
            at = quadratic_from;
            break;
        case 2: { // the end of the first chord block
            const auto d0 = static_cast<std::int64_t>(chords_from) | 1;
            at = static_cast<double>(d0 + oddrank::plan_chord_block(x_near, d0, limit, chord_span).steps *
                                              chord_span);
            break;
        }
        case 5: { // the end of the first quadratic block
            const auto d0 = static_cast<std::int64_t>(quadratic_from) | 1;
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
        case 7:   // deep in the quadratic region,
        case 8: { // or in the chord region: the end of a block of the search resumed at `first`
            const double lo = where == 7 ? quadratic_from : chords_from;
            const double hi = std::min(where == 7 ? chords_from : 3.1e9, static_cast<double>(limit));
            if (lo >= hi)
                break;
            first =
                odd_at_least_3(static_cast<std::int64_t>(lo + (hi - lo) * in.ConsumeProbability<double>()));
            // As search_blocks goes: a division step at first, then the
            // blocks its plan gives.
            std::int64_t d = first + division_span;
            for (int blocks = in.ConsumeIntegralInRange(0, 8); blocks >= 0 && d <= limit; --blocks) {
                if (static_cast<double>(d) < chords_from)
                    d += oddrank::plan_quadratic_block(x_near, d, limit, quadratic_span, 1).steps *
                         quadratic_span;
                else
                    d += oddrank::plan_chord_block(x_near, d, limit, chord_span).steps * chord_span;
            }
            at = static_cast<double>(d);
            break;
        }
        default:
            break;
        }
        const std::int64_t p = odd_at_least_3(static_cast<std::int64_t>(std::min(at, 3.1e9)) +
                                              in.ConsumeIntegralInRange(-96, 96));
        return {multiple_near(p, target, in.ConsumeIntegralInRange(-8, 8)), first};
    }
    }
}

[[noreturn]] void disagree(const char *who, std::int64_t x, std::int64_t first, std::int64_t got,
                           std::int64_t expected, std::int64_t last = INT64_MAX, unsigned threads = 1)
{
    std::fprintf(stderr,
                 "fuzz_primary: %s on %lld from %lld to %lld in %u thread(s) gave %lld, the oracle %lld\n",
                 who, static_cast<long long>(x), static_cast<long long>(first), static_cast<long long>(last),
                 threads, static_cast<long long>(got), static_cast<long long>(expected));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const Shaped shaped = shaped_value(in);
    const std::int64_t x = shaped.x;
    const std::vector<std::uint64_t> primes =
        x >= 2 ? prime_oracle::prime_factors(static_cast<std::uint64_t>(x)) : std::vector<std::uint64_t>{};
    const std::int64_t expected = x >= 2 ? static_cast<std::int64_t>(primes.front()) : x;
    // Odd x >= 3 is searched; the rest ends at once.
    const bool searched = x % 2 != 0 && x >= 3;
    const std::int64_t limit = x >= 0 ? oddrank::isqrt(x) : 0;
    const std::int64_t full = searched ? candidates(3, std::min(expected, limit)) : 0;

    // The search resumed at a later candidate, moved to within the budget
    // of where it ends (past that point its answer is the same).
    std::int64_t first = 0;
    std::int64_t resumed = 0;
    std::int64_t rest = 0;
    if (searched) {
        first = shaped.first != 0 ? shaped.first
                                  : odd_at_least_3(in.ConsumeIntegralInRange<std::int64_t>(
                                        1, std::max<std::int64_t>(1, limit)));
        resumed = prime_oracle::smallest_divisor_from(x, first, primes);
        const std::int64_t end = resumed == x ? limit : resumed;
        if (candidates(first, end) > kernel_budget)
            first = (end - 2 * in.ConsumeIntegralInRange<std::int64_t>(0, kernel_budget - 1)) | 1;
        rest = candidates(first, end);
    }

    // A range of the same search bounded above, as a chunk of a split
    // search is: the bound just before, at or just past where the search
    // ends, or anywhere from first on, and the range at most bounded_budget
    // candidates up to it (the resumed search reaches every kind of block
    // already; the bound is what is new).  Then that range of one kernel's
    // search split in 2 to 4 threads, in chunks of any size that make at
    // most some hundreds.
    std::int64_t from = first;
    std::int64_t last = INT64_MAX;
    std::int64_t bounded = resumed;
    unsigned threads = 0;
    std::int64_t chunk = 1;
    std::size_t split_kernel = 0; // the kernel of the list whose search is split, if it runs here
    const auto list = oddrank::kernels();
    if (searched) {
        const std::int64_t end = resumed == x ? limit : resumed;
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            break;
        case 1:
            last = end + 2 * in.ConsumeIntegralInRange<std::int64_t>(-1, 1);
            break;
        default:
            last = first + 2 * in.ConsumeIntegralInRange<std::int64_t>(-1, std::max<std::int64_t>(0, rest));
            break;
        }
        from = std::max(first, (std::min(last, limit) - 2 * (bounded_budget - 1)) | 1);
        bounded = prime_oracle::smallest_divisor_between(x, from, last, primes);
        // Threads cost some tens of microseconds to start, a millisecond
        // under an emulator: 6 inputs in 16 split, there 1 in 16.
        const unsigned choice = in.ConsumeIntegralInRange(0U, 15U);
        threads = choice >= split_from ? 2 + choice % 3 : 0;
        chunk = in.ConsumeIntegralInRange<std::int64_t>(bounded_budget / 256, bounded_budget);
        split_kernel = in.ConsumeIntegralInRange<std::size_t>(0, list.size() - 1);
    }
    for (const oddrank::kernel &k : list) {
        if (!k.available())
            continue;
        const std::int64_t budget = k.geometry != nullptr ? kernel_budget : plain_budget;
        if (full <= budget) {
            if (const std::int64_t got = k.primary(x); got != expected)
                disagree(k.name, x, 3, got, expected);
        }
        if (searched && rest <= budget) {
            if (const std::int64_t got = k.search(x, first, INT64_MAX); got != resumed)
                disagree(k.name, x, first, got, resumed);
            if (const std::int64_t got = k.search(x, from, last); got != bounded)
                disagree(k.name, x, from, got, bounded, last);
            if (threads >= 2 && k.search == list[split_kernel].search) {
                const std::int64_t got =
                    split::search_in_threads(k.search, x, from, std::min(last, limit), threads, chunk);
                if (got != bounded)
                    disagree(k.name, x, from, got, bounded, last, threads);
            }
        }
    }
    return 0;
}
