// oddrank: the value with the most odd divisors.
//
// Input, on standard input, as whitespace-separated decimal integers:
//   n v1 v2 ... vn
// n is 32-bit, each value v is 64-bit, and each must be a whole token.
// Every value's odd divisors are counted by trial division with the prime 2
// left out: the product of e + 1 over the odd primes q^e that divide v
// exactly.  Powers of two, 1 and every value <= 0 count 1.  Nothing after
// the n-th value is read.
//
// Output: one line "value count" for the value with the most odd divisors,
// the smaller value on ties.  The pair 1 1 takes part as if it had been read,
// so n <= 0 prints "1 1".  --help prints a usage, --version the version; no
// other argument is taken.
//
// Exit status: 0 when the answer (or the usage or version) was written; 1
// when n is missing or not a 32-bit integer, when a value is missing or not
// a 64-bit integer (the diagnostic names which, and quotes it), when
// standard input cannot be read and when the answer cannot be written; 2 for
// an argument that is not an option.  Diagnostics go to standard error.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "kernels.hpp"

namespace {

using oddrank::primary_function;

// The number of odd divisors of x, with primary the kernel chosen for this
// CPU (oddrank::choose_primary).  The odd prime factors go into a list in
// non-decreasing order (primary yields the smallest first), closed by -1;
// each run of equal primes q^e then contributes a factor e + 1.  A factor 2
// is written but k is not advanced, so the next entry overwrites it.
std::int32_t odd_divisor_count(std::int64_t x, primary_function primary)
{
    if (x == 1)
        return 1;
    // 3^39 < 2^63 < 3^40: at most 39 odd prime factors and the end marker.
    std::array<std::int64_t, 40> factors{};
    std::size_t k = 0;
    std::int64_t y = x;
    for (;;) {
        const std::int64_t p = primary(y);
        if (p == y) { // y is prime or y <= 0
            factors[k] = y;
            if (y > 2)
                ++k;
            break;
        }
        factors[k] = p;
        if (p > 2)
            ++k;
        y /= p;
        if (y == 1)
            break;
    }
    factors[k] = -1;
    if (k == 0)
        return 1;

    std::int32_t count = 1;
    std::int32_t run = 1;
    for (std::size_t j = 1; j <= k; ++j) {
        ++run;
        if (factors[j] != factors[j - 1]) {
            count *= run;
            run = 1;
        }
    }
    return count;
}

constexpr const char *usage = "Usage: oddrank [--help | --version] < INPUT\n"
                              "\n"
                              "Reads n v1 ... vn, whitespace-separated decimal integers (n 32-bit,\n"
                              "each value 64-bit), counts each value's odd divisors by trial\n"
                              "division, and prints the value with the most and that count (the\n"
                              "smaller value on ties; 1 1 takes part as if it had been read).\n"
                              "\n"
                              "Exit status: 0 the answer was written; 1 n or a value missing or not\n"
                              "an integer of its width, a read or write error; 2 an unknown argument.";

enum class Read { ok, missing, not_integer, out_of_range, error };

// The longest part of a bad token that a diagnostic quotes.
constexpr std::size_t quoted_length = 32;

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one whitespace-delimited token as a decimal integer of `bits` bits
// (an optional sign, then digits, to the end of the token).  The character
// after the token is consumed: it can only be whitespace.  `token` keeps the
// start of the token for a diagnostic; a token of any length is judged
// without being held.
Read read_integer(std::FILE *in, int bits, std::int64_t &value, std::string &token)
{
    token.clear();
    int c = std::getc(in);
    while (is_space(c))
        c = std::getc(in);
    if (c == EOF)
        return std::ferror(in) != 0 ? Read::error : Read::missing;

    const bool negative = c == '-';
    const std::uint64_t limit = (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    std::uint64_t magnitude = 0;
    bool digits = false;
    bool integer = true;
    bool in_range = true;
    for (std::size_t i = 0; c != EOF && !is_space(c); ++i, c = std::getc(in)) {
        if (token.size() <= quoted_length)
            token += static_cast<char>(c);
        if (i == 0 && (c == '-' || c == '+'))
            continue;
        if (c < '0' || c > '9') {
            integer = false;
            continue;
        }
        digits = true;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10)
            in_range = false;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (std::ferror(in) != 0)
        return Read::error;
    if (!integer || !digits)
        return Read::not_integer;
    if (!in_range)
        return Read::out_of_range;
    // Two's complement: the magnitude 2^63 of the most negative value wraps
    // to itself.
    value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
    return Read::ok;
}

// A token as a diagnostic quotes it: cut short, and with the bytes a
// terminal could take for commands written as \xHH.
std::string quote(const std::string &token)
{
    std::string quoted = "'";
    for (std::size_t i = 0; i < token.size() && i < quoted_length; ++i) {
        const auto byte = static_cast<unsigned char>(token[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            quoted += static_cast<char>(byte);
        } else {
            const char hex[] = "0123456789abcdef";
            quoted += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
        }
    }
    return quoted + (token.size() > quoted_length ? "...'" : "'");
}

int fail(std::ostream &err, const std::string &message)
{
    err << "oddrank: " << message << '\n';
    return 1;
}

int read_error(std::ostream &err, int error)
{
    return fail(err, std::string("read error: ") + std::strerror(error));
}

// Says why the count or a value, named `what`, could not be read, and
// returns the exit status.
int bad_field(std::ostream &err, const std::string &what, int bits, Read got, const std::string &token,
              int error)
{
    const std::string width = std::to_string(bits) + "-bit ";
    switch (got) {
    case Read::missing:
        return fail(err, what + " is missing");
    case Read::not_integer:
        return fail(err, what + " is not a " + width + "integer: " + quote(token));
    case Read::out_of_range:
        return fail(err, what + " is outside the " + width + "range: " + quote(token));
    case Read::error:
    case Read::ok:
        break;
    }
    return read_error(err, error);
}

// The answer line (or the usage), flushed; a write that fails is a failure
// of the run.
int write_line(std::ostream &out, std::ostream &err, const std::string &line)
{
    out << line << std::endl;
    if (!out) {
        const int error = errno;
        return fail(err, std::string("write error: ") + std::strerror(error));
    }
    return 0;
}

// The whole program, on the given streams: main's exit status.
int run(int argc, char **argv, std::FILE *in, std::ostream &out, std::ostream &err)
{
    if (argc > 1) {
        const std::string arg = argv[1];
        if (arg == "--help")
            return write_line(out, err, usage);
        if (arg == "--version")
            return write_line(out, err, "oddrank " PROGRAM_VERSION);
        err << "oddrank: unexpected argument " << quote(arg) << "\nTry 'oddrank --help'.\n";
        return 2;
    }

    std::string token;
    std::int64_t n = 0;
    if (const Read got = read_integer(in, 32, n, token); got != Read::ok)
        return bad_field(err, "count", 32, got, token, errno);

    const primary_function primary = oddrank::choose_primary();
    std::int64_t best_value = 1;
    std::int32_t best_count = 1;
    // A 64-bit counter: with a 32-bit one, n = INT32_MAX would never end.
    for (std::int64_t i = 1; i <= n; ++i) {
        std::int64_t x = 0;
        if (const Read got = read_integer(in, 64, x, token); got != Read::ok)
            return bad_field(err, "value " + std::to_string(i) + " of " + std::to_string(n), 64, got, token,
                             errno);
        const std::int32_t count = odd_divisor_count(x, primary);
        if (count > best_count || (count == best_count && x < best_value)) {
            best_count = count;
            best_value = x;
        }
    }
    return write_line(out, err, std::to_string(best_value) + " " + std::to_string(best_count));
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, stdin, std::cout, std::cerr);
}
