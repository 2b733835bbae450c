// rampsum's sort: signed 64-bit values in ascending order, in place, in
// O(N) steps for any input, with no second array.
//
// An MSD radix sort: a range is split by one digit of 8 bits into 256
// buckets, which are permuted into place (the "American flag" sort), and
// each bucket is sorted the same way by the next digit.  The digits are
// taken below the highest bit in which the range's smallest and largest
// value differ, so the bits all values of a range share cost nothing:
// values in 0..1000 need two digits, not eight, and a range of equal values
// is done after one pass.  Short ranges go to an insertion sort.  The
// recursion is at most 8 deep (each digit takes 8 bits off the span), each
// level 4 KiB of counts on the stack.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace radix_sort {

// Ranges this short are sorted by insertion: below it, a pass of counts
// over 256 buckets costs more than it saves.
constexpr std::size_t short_range = 48;

inline void insertion_sort(std::int64_t *first, std::int64_t *last)
{
    for (std::int64_t *i = first + (first != last); i < last; ++i) {
        const std::int64_t v = *i;
        std::int64_t *j = i;
        for (; j > first && v < j[-1]; --j)
            *j = j[-1];
        *j = v;
    }
}

// Sorts [first, last) ascending.
inline void sort(std::int64_t *first, std::int64_t *last)
{
    const auto size = static_cast<std::size_t>(last - first);
    if (size <= short_range) {
        insertion_sort(first, last);
        return;
    }
    const auto [low, high] = std::minmax_element(first, last);
    // The offset from the smallest value, in unsigned arithmetic, orders
    // the values as signed order does.
    const auto base = static_cast<std::uint64_t>(*low);
    const std::uint64_t span = static_cast<std::uint64_t>(*high) - base;
    if (span == 0)
        return;
    const int width = 64 - __builtin_clzll(span);
    const int shift = width > 8 ? width - 8 : 0;
    const auto digit = [base, shift](std::int64_t v) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(v) - base) >> shift);
    };

    std::size_t count[256] = {};
    for (const std::int64_t *p = first; p < last; ++p)
        ++count[digit(*p)];
    // next[d]: where bucket d's next value goes; end[d]: where it ends.
    std::size_t next[256];
    std::size_t end[256];
    std::size_t at = 0;
    for (std::size_t d = 0; d < 256; ++d) {
        next[d] = at;
        at += count[d];
        end[d] = at;
    }
    // Each value taken out of a bucket's unsorted part is carried to its
    // own bucket, and the value it displaces on, until one belongs where
    // the first was taken.
    for (std::size_t d = 0; d < 256; ++d) {
        while (next[d] < end[d]) {
            std::int64_t v = first[next[d]];
            std::size_t home = digit(v);
            while (home != d) {
                std::swap(v, first[next[home]++]);
                home = digit(v);
            }
            first[next[d]++] = v;
        }
    }
    if (shift == 0)
        return; // each bucket holds one value, repeated
    std::int64_t *bucket = first;
    for (std::size_t d = 0; d < 256; ++d) {
        sort(bucket, bucket + count[d]);
        bucket += count[d];
    }
}

} // namespace radix_sort
