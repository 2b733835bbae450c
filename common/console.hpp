// What rampsum and oddrank share as console programs: reading a decimal
// token of a given width, quoting a bad one in a diagnostic, diagnostics as
// "PROGRAM: message", and the answer line.  The command line is in
// command_line.hpp.
//
// Every function takes the run's streams, so that a program's whole path
// can run on any input and output (the tests and fuzz targets do).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace console {

// One run's streams, and the name its diagnostics start with.
struct Io {
    const char *program;
    std::FILE *in;
    std::ostream &out;
    std::ostream &err;
};

// The longest part of a bad token that a diagnostic quotes.
constexpr std::size_t quoted_length = 32;

// The start of the token last read, as much of it as a diagnostic quotes,
// and one byte more to tell that it went on.  A fixed array: the reader is
// on oddrank's path for every value, and most tokens are short.
struct Token {
    std::array<char, quoted_length + 1> text{};
    std::size_t size = 0;
};

enum class Read { ok, missing, not_integer, out_of_range, error };

// What a read gave, and for Read::error the errno of the read that failed,
// taken at once: later calls may change errno.
struct Got {
    Read read;
    int error;
};

inline bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next byte, or EOF at the end of the input or on an error.  The
// programs run in one thread, so the stream needs no lock a byte.
inline int next_byte(std::FILE *in)
{
    return getc_unlocked(in);
}

inline void keep(Token &token, int c)
{
    if (token.size < token.text.size())
        token.text[token.size++] = static_cast<char>(c);
}

// After a read gave EOF: a failed read is reported as such, with its errno,
// and the end of the input as `at_end`.
inline Got end_or_error(std::FILE *in, Read at_end)
{
    if (std::ferror(in) != 0)
        return {Read::error, errno};
    return {at_end, 0};
}

// Whether the descriptor reads a regular file, whose every token ends.
inline bool regular_file(int fd)
{
    struct stat status {};
    return fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// A token already known not to be an integer is read on only as far as a
// diagnostic quotes it: an endless run of bytes that are not whitespace (a
// NUL device, say) must not keep the program reading.  From a regular file
// the rest of a longer one is read too, without being kept, and the
// whitespace byte that ends it: what the next reader of the same open file
// gets then starts after the token, as after a good one.
inline Got rest_of_bad_token(std::FILE *in, Token &token)
{
    while (token.size < token.text.size()) {
        const int c = next_byte(in);
        if (c == EOF)
            return end_or_error(in, Read::not_integer);
        if (is_space(c))
            return {Read::not_integer, 0};
        keep(token, c);
    }
    if (regular_file(fileno(in))) {
        int c = next_byte(in);
        while (c != EOF && !is_space(c))
            c = next_byte(in);
        if (c == EOF)
            return end_or_error(in, Read::not_integer);
    }
    return {Read::not_integer, 0};
}

inline bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// The token so far, for its diagnostic, when it was read without being
// kept: its sign (0 for none) and its `count` digits, which are those of
// magnitude with the leading zeros put back.  Out of line, so that its
// array brings no stack guard into the reader's path.
[[gnu::cold, gnu::noinline]] inline void rebuild(Token &token, int sign, int count, std::uint64_t magnitude)
{
    token.size = 0;
    if (sign != 0)
        keep(token, sign);
    std::array<char, 20> digits{};
    for (int i = count - 1; i >= 0; --i, magnitude /= 10)
        digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + magnitude % 10);
    for (int i = 0; i < count; ++i)
        keep(token, digits[static_cast<std::size_t>(i)]);
}

// Reads one whitespace-delimited token as a decimal integer of `bits` bits:
// an optional sign, then digits, to the end of the token.  The byte after a
// good token is consumed: it can only be whitespace.  A byte that cannot
// belong to an integer (a NUL, a letter, a second sign) settles it as soon
// as it is read.  A token of digits is judged at its end however long it
// is, as any tool's input is read to its end.
//
// oddrank reads one token a value, so the common one (up to 17 digits,
// which cannot overflow 64 bits) is read without a check a digit or a copy
// of its bytes, and rebuilt only for a diagnostic.  On a Zen 5
// (primary_bench --per-call): 11 -> 7 ns a value up to 10^6, 18 -> 9 up to
// 10^9.
inline Got read_integer(std::FILE *in, int bits, std::int64_t &value, Token &token)
{
    token.size = 0;
    int c = next_byte(in);
    while (is_space(c))
        c = next_byte(in);
    if (c == EOF)
        return end_or_error(in, Read::missing);

    const int sign = c == '-' || c == '+' ? c : 0;
    const bool negative = c == '-';
    const std::uint64_t limit = (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    if (sign != 0)
        c = next_byte(in);
    std::uint64_t magnitude = 0;
    int count = 0;
    for (; is_digit(c) && count < 18; c = next_byte(in), ++count)
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    if (count > 0 && count < 18 && magnitude <= limit &&
        (is_space(c) || (c == EOF && std::ferror(in) == 0))) {
        // Two's complement: the magnitude 2^63 of the most negative value
        // wraps to itself.
        value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
        return {Read::ok, 0};
    }

    // Anything else, a byte at a time, the token kept.
    rebuild(token, sign, count, magnitude);
    const bool digits = count > 0;
    bool in_range = magnitude <= limit;
    for (; c != EOF && !is_space(c); c = next_byte(in)) {
        keep(token, c);
        if (!is_digit(c))
            return rest_of_bad_token(in, token);
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (!in_range || magnitude > (limit - digit) / 10)
            in_range = false;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (c == EOF && std::ferror(in) != 0)
        return {Read::error, errno};
    if (!digits)
        return {Read::not_integer, 0};
    if (!in_range)
        return {Read::out_of_range, 0};
    value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
    return {Read::ok, 0};
}

// Text as a diagnostic quotes it: cut to quoted_length bytes, marked with
// "..." when there was more, and with the bytes a terminal could take for
// commands written as \xHH.  So are the apostrophe, or a quoted one could
// be taken for the closing quote, and the backslash, so that \x in a quote
// always starts an escape.
inline std::string quote(const char *text, std::size_t size)
{
    std::string quoted = "'";
    for (std::size_t i = 0; i < size && i < quoted_length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '\'' && byte != '\\') {
            quoted += static_cast<char>(byte);
        } else {
            const char hex[] = "0123456789abcdef";
            quoted += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
        }
    }
    return quoted + (size > quoted_length ? "...'" : "'");
}

inline std::string quote(const Token &token)
{
    return quote(token.text.data(), token.size);
}

// What main makes of an allocation that fails anywhere, through
// std::set_new_handler: a diagnostic and status 1.  Letting bad_alloc go is
// no safer: when memory is that short libstdc++ has none left for the
// exception either, and the run aborts.  Written from the stack, as there
// is no memory to build a message in.
//
// Written once a run, though threads may meet it at once: the first to
// come writes it and ends the process, any other waits for that end.  The
// flag that tells them apart is the one object of static storage in the
// programs, and must be: a new-handler is a plain function, called from
// any allocation of any thread, with nothing to reach the run's own state
// through.  It is as harmless as one can be: constant-initialized and
// lock-free (no order of initialization, nothing that can fail or
// allocate), set once, never cleared, and read only on the way out.
[[noreturn]] inline void memory_exhausted(const char *program)
{
    static std::atomic_flag once = ATOMIC_FLAG_INIT;
    if (once.test_and_set()) {
        // Not _Exit: the thread that writes might not have written yet.
        for (;;)
            pause();
    }
    constexpr char what[] = ": memory exhausted\n";
    std::array<char, 64> line{};
    const std::size_t name = std::min(std::strlen(program), line.size() - sizeof what);
    std::memcpy(line.data(), program, name);
    std::memcpy(line.data() + name, what, sizeof what - 1);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), name + sizeof what - 1);
    std::_Exit(1);
}

// A diagnostic line; returns the exit status of a failed run.
inline int fail(const Io &io, const std::string &message)
{
    io.err << io.program << ": " << message << '\n';
    return 1;
}

inline int read_error(const Io &io, int error)
{
    return fail(io, std::string("read error: ") + std::strerror(error));
}

// Says why the integer of `bits` bits named `what` (K, N, the count, a
// value) could not be read, and returns the exit status.
inline int bad_integer(const Io &io, const std::string &what, int bits, Got got, const Token &token)
{
    const std::string width = std::to_string(bits) + "-bit ";
    switch (got.read) {
    case Read::missing:
        return fail(io, what + " is missing");
    case Read::not_integer:
        return fail(io, what + " is not a " + width + "integer: " + quote(token));
    case Read::out_of_range:
        return fail(io, what + " is outside the " + width + "range: " + quote(token));
    case Read::error:
    case Read::ok:
        break;
    }
    return read_error(io, got.error);
}

// The answer line (or the usage or version), flushed; a write that fails is
// a failure of the run.
inline int write_line(const Io &io, const std::string &line)
{
    io.out << line << std::endl;
    if (!io.out) {
        const int error = errno;
        return fail(io, std::string("write error: ") + std::strerror(error));
    }
    return 0;
}

} // namespace console
