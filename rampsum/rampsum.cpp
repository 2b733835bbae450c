// rampsum: fold a sorted list of integers into one ramped total.
//
// Input, on standard input, as whitespace-separated decimal integers:
//   K N v1 v2 ... vN
// K and N are 32-bit, each value v is 64-bit.  The values are sorted in
// ascending order and folded, smallest first, into a total that starts at 0:
//   total = max(total, (K - 1) * v) + v
// K and N must each be a whole token.  A value that cannot be read counts
// as 0.  A character that cannot start a number is left in the input, so it
// stops every later read as well; a lone sign is consumed and fails one read.
// Nothing after the N-th value is read.
//
// Output: the total as one decimal line on standard output.  The fold is
// exact (128-bit), so the total is printed in full even when it does not fit
// in 64 bits.  --help prints a usage, --version the version; no other
// argument is taken.
//
// Exit status: 0 when the total (or the usage or version) was written; 1 when
// K or N is missing or not a 32-bit integer, when N is negative or N values
// do not fit in memory, when a value is outside the 64-bit range, when
// standard input cannot be read and when the total cannot be written; 2 for
// an argument that is not an option.  Diagnostics go to standard error.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>

namespace {

// With K and N in 32 bits, |total| < 2^96 for every input, so 128 bits hold
// every product and every partial total exactly.
__extension__ typedef __int128 int128;           // NOLINT(modernize-use-using)
__extension__ typedef unsigned __int128 uint128; // NOLINT(modernize-use-using)

constexpr const char *usage = "Usage: rampsum [--help | --version] < INPUT\n"
                              "\n"
                              "Reads K N v1 ... vN, whitespace-separated decimal integers (K and N\n"
                              "32-bit, each value 64-bit), sorts the values and folds them, smallest\n"
                              "first, into a total that starts at 0:\n"
                              "  total = max(total, (K - 1) * v) + v\n"
                              "and prints the total.  A value that cannot be read counts as 0.\n"
                              "\n"
                              "Exit status: 0 the total was written; 1 K or N unreadable, N negative\n"
                              "or too large for memory, a value outside the 64-bit range, a read or\n"
                              "write error; 2 an unknown argument.";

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
        return std::ferror(in) ? Read::error : Read::missing;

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
    if (std::ferror(in))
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
    err << "rampsum: " << message << '\n';
    return 1;
}

int read_error(std::ostream &err, int error)
{
    return fail(err, std::string("read error: ") + std::strerror(error));
}

// Says why K or N, named `what`, could not be read, and returns the exit
// status.
int bad_header(std::ostream &err, const char *what, Read got, const std::string &token, int error)
{
    const std::string field = std::string(what) + " is ";
    switch (got) {
    case Read::missing:
        return fail(err, field + "missing");
    case Read::not_integer:
        return fail(err, field + "not a 32-bit integer: " + quote(token));
    case Read::out_of_range:
        return fail(err, field + "outside the 32-bit range: " + quote(token));
    case Read::error:
    case Read::ok:
        break;
    }
    return read_error(err, error);
}

bool starts_number(int c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || is_space(c);
}

// Reads the n values, one scanf call each, and stores those that were read
// at the front of `slots`, `stored` of them; the others count as 0 and are
// not stored, so that slots no value reaches are never touched.  Reading
// stops once every later call would fail the same way: at the end of the
// input, or on a character that cannot start a number (glibc's scanf
// consumes a lone sign before failing, so after one a later read may still
// succeed).  On Read::out_of_range, `index` is the value's position, 1-based.
Read read_values(std::FILE *in, std::int64_t *slots, std::int64_t n, std::int64_t &stored,
                 std::int64_t &index)
{
    stored = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t v = 0;
        errno = 0;
        if (std::fscanf(in, "%" SCNd64, &v) == 1) {
            // glibc clamps what it cannot represent and says so only here.
            if (errno == ERANGE) {
                index = i + 1;
                return Read::out_of_range;
            }
            slots[stored++] = v;
            continue;
        }
        if (std::ferror(in))
            return Read::error;
        if (std::feof(in))
            break;
        const int next = std::getc(in);
        if (next == EOF)
            return std::ferror(in) ? Read::error : Read::ok;
        std::ungetc(next, in);
        if (!starts_number(next))
            break;
    }
    return Read::ok;
}

// Folds the sorted values read and `zeros` values 0, in ascending order.
// A 0 turns total into max(total, 0) + 0, the same for one 0 as for a run
// of them, so the unread zeros need not be stored: their place in the order
// is after the last negative value.
int128 fold(const std::int64_t *sorted, std::int64_t n, std::int64_t zeros, std::int64_t k)
{
    // K - 1 leaves the 32-bit range for K = INT32_MIN.
    const int128 m = static_cast<int128>(k) - 1;
    int128 total = 0;
    bool zeros_left = zeros > 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const int128 v = sorted[i];
        if (zeros_left && v >= 0) {
            total = std::max<int128>(total, 0);
            zeros_left = false;
        }
        total = std::max(total, m * v) + v;
    }
    return zeros_left ? std::max<int128>(total, 0) : total;
}

// The standard library has no output for 128-bit integers.
std::string to_decimal(int128 v)
{
    uint128 magnitude = v < 0 ? -static_cast<uint128>(v) : static_cast<uint128>(v);
    std::array<char, 41> digits{};
    auto first = digits.end();
    do {
        *--first = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (v < 0)
        *--first = '-';
    return std::string(first, digits.end());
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
            return write_line(out, err, "rampsum " PROGRAM_VERSION);
        err << "rampsum: unexpected argument " << quote(arg) << "\nTry 'rampsum --help'.\n";
        return 2;
    }

    std::string token;
    std::int64_t k = 0;
    std::int64_t n = 0;
    if (const Read got = read_integer(in, 32, k, token); got != Read::ok)
        return bad_header(err, "K", got, token, errno);
    if (const Read got = read_integer(in, 32, n, token); got != Read::ok)
        return bad_header(err, "N", got, token, errno);
    if (n < 0)
        return fail(err, "N is negative: " + std::to_string(n));

    // The reservation is made up front, so that too large an N fails before
    // anything is read; only the slots that values are written to are ever
    // touched, so a short input costs no more memory than its values.
    std::unique_ptr<std::int64_t[]> values;
    if (n > 0) {
        values.reset(new (std::nothrow) std::int64_t[static_cast<std::size_t>(n)]);
        if (!values)
            return fail(err, "cannot hold " + std::to_string(n) + " values");
    }
    std::int64_t stored = 0;
    std::int64_t index = 0;
    const Read got = read_values(in, values.get(), n, stored, index);
    if (got == Read::error)
        return read_error(err, errno);
    if (got == Read::out_of_range)
        return fail(err, "value " + std::to_string(index) + " of " + std::to_string(n) +
                             " is outside the 64-bit range");
    std::sort(values.get(), values.get() + stored);
    return write_line(out, err, to_decimal(fold(values.get(), stored, n - stored, k)));
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, stdin, std::cout, std::cerr);
}
