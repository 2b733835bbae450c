// rampsum's sort in threads (-j N): ascending order, in place, with no
// second array, as radix_sort::sort gives it.
//
// The range is split by one digit as radix_sort splits a long range (8
// bits below the highest bit in which its smallest and largest value
// differ, the values moved in place); the threads find the smallest and
// largest value and count the digits, each over a part of the range, and
// the moves, one pass over the range, are made in this thread.  While the
// largest bucket holds more than a share of the values (a quarter of one
// thread's, and more than `grain`) it is split the same way.  Then the
// buckets are sorted by radix_sort::sort in the N threads, each taking the
// largest left, so that a few long buckets do not end up last on one.  The
// buckets are in order with each other, so sorting each gives the order
// of the whole.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/threads.hpp"
#include "rampsum/radix_sort.hpp"

namespace sort_in_threads {

struct Range {
    std::int64_t *first;
    std::int64_t *last;
};

inline std::size_t size(const Range &r)
{
    return static_cast<std::size_t>(r.last - r.first);
}

// Splits r by its top digit in place and adds to `out` its buckets that
// are left to sort: those of two values or more, none if each bucket holds
// one value, repeated.  The counting is spread over up to `threads` parts
// of at least `grain` values.
inline void split(Range r, std::size_t threads, std::size_t grain, std::vector<Range> &out)
{
    const std::size_t n = size(r);
    const std::size_t parts = std::clamp<std::size_t>(n / grain, 1, threads);
    const auto part_of = [&r, n, parts](std::size_t t) {
        return Range{r.first + n * t / parts, r.first + n * (t + 1) / parts};
    };
    std::vector<std::int64_t> lows(parts, *r.first);
    std::vector<std::int64_t> highs(parts, *r.first);
    threads::in_threads(parts, [&](std::size_t t) {
        const Range part = part_of(t);
        std::int64_t low = *r.first;
        std::int64_t high = low;
        for (const std::int64_t *p = part.first; p < part.last; ++p) {
            low = std::min(low, *p);
            high = std::max(high, *p);
        }
        lows[t] = low;
        highs[t] = high;
    });
    const auto base = static_cast<std::uint64_t>(*std::min_element(lows.begin(), lows.end()));
    const std::uint64_t span =
        static_cast<std::uint64_t>(*std::max_element(highs.begin(), highs.end())) - base;
    if (span == 0)
        return;
    constexpr int bits = 8;
    const int width = 64 - __builtin_clzll(span);
    const int shift = width > bits ? width - bits : 0;
    const std::size_t buckets = static_cast<std::size_t>(span >> shift) + 1;
    const auto digit = [base, shift](std::int64_t v) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(v) - base) >> shift);
    };

    std::vector<std::array<std::size_t, std::size_t{1} << bits>> counts(parts);
    threads::in_threads(parts, [&](std::size_t t) {
        std::array<std::size_t, std::size_t{1} << bits> &count = counts[t];
        count.fill(0);
        const Range part = part_of(t);
        for (const std::int64_t *p = part.first; p < part.last; ++p)
            ++count[digit(*p)];
    });
    std::size_t next[std::size_t{1} << bits];
    std::size_t end[std::size_t{1} << bits];
    std::size_t at = 0;
    for (std::size_t d = 0; d < buckets; ++d) {
        next[d] = at;
        for (const auto &count : counts)
            at += count[d];
        end[d] = at;
    }
    radix_sort::distribute_in_place(r.first, digit, next, end, buckets);
    if (shift == 0)
        return;
    std::size_t start = 0;
    for (std::size_t d = 0; d < buckets; ++d) {
        if (end[d] - start > 1)
            out.push_back({r.first + start, r.first + end[d]});
        start = end[d];
    }
}

// Sorts [first, last) ascending in up to `threads` threads.  Ranges of up
// to `grain` values are not split, and are sorted in the calling thread.
inline void sort(std::int64_t *first, std::int64_t *last, unsigned threads,
                 std::size_t grain = std::size_t{1} << 15)
{
    const Range all{first, last};
    if (threads < 2 || size(all) <= grain) {
        radix_sort::sort(first, last);
        return;
    }
    const std::size_t share = std::max<std::size_t>(size(all) / (4 * std::size_t{threads}), grain);
    std::vector<Range> buckets{all};
    for (;;) {
        const auto largest = std::max_element(
            buckets.begin(), buckets.end(), [](const Range &a, const Range &b) { return size(a) < size(b); });
        if (largest == buckets.end() || size(*largest) <= share)
            break;
        const Range r = *largest;
        *largest = buckets.back();
        buckets.pop_back();
        split(r, threads, grain, buckets);
    }
    std::sort(buckets.begin(), buckets.end(),
              [](const Range &a, const Range &b) { return size(a) > size(b); });
    std::atomic<std::size_t> next{0};
    threads::in_threads(std::min<std::size_t>(threads, buckets.size()), [&buckets, &next](std::size_t) {
        for (std::size_t i = next++; i < buckets.size(); i = next++)
            radix_sort::sort(buckets[i].first, buckets[i].last);
    });
}

} // namespace sort_in_threads
