// rampsum's value reader of version 1.2.0, one fscanf call a value: the
// reference the block reader is tested and fuzzed against.  Same contract
// as block_reader::read_values.
#pragma once

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "common/grammar.hpp"

namespace scanf_reader {

inline bool starts_number(int c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || grammar::is_space(c);
}

// Reads the n values, one scanf call each, and stores those that were read
// at the front of `slots`, `stored` of them; the others count as 0 and are
// not stored.  Reading stops once every later call would fail the same
// way: at the end of the input, or on a character that cannot start a
// number (glibc's scanf consumes a lone sign before failing, so after one a
// later read may still succeed).  On Read::out_of_range, `index` is the
// value's position, 1-based.
inline grammar::Got read_values(std::FILE *in, std::int64_t *slots, std::int64_t n, std::int64_t &stored,
                                std::int64_t &index)
{
    stored = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t v = 0;
        errno = 0;
        const int converted = std::fscanf(in, "%" SCNd64, &v);
        // Also after a value was converted: the read that was to end its
        // token may have failed, and what follows is then unknown.
        if (std::ferror(in) != 0)
            return {grammar::Read::error, errno};
        if (converted == 1) {
            // glibc clamps what it cannot represent and says so only here.
            if (errno == ERANGE) {
                index = i + 1;
                return {grammar::Read::out_of_range, 0};
            }
            slots[stored++] = v;
            continue;
        }
        if (std::feof(in) != 0)
            break;
        // glibc's scanf gives up this way, with no error flag, when it
        // cannot grow its buffer for a long token, which it has consumed.
        if (converted == EOF)
            return {grammar::Read::error, errno != 0 ? errno : ENOMEM};
        grammar::StreamBytes bytes{in};
        const int next = bytes.next();
        if (next == EOF)
            return grammar::end_or_error(bytes, grammar::Read::ok);
        std::ungetc(next, in);
        if (!starts_number(next))
            break;
    }
    return {grammar::Read::ok, 0};
}

} // namespace scanf_reader
