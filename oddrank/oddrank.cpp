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

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#if defined(__x86_64__) && !defined(ODDRANK_PORTABLE)
#include <immintrin.h>
#endif

namespace {

// The smallest prime factor of x for x >= 2, else x itself.  Candidates are
// 2 for even x and then every odd number from 3 (from 1 for negative odd x,
// which ends the search at once).  The bound is written i <= x / i because
// i * i overflows for the last candidates of a prime near 2^63.
std::int64_t primary_plain(std::int64_t x)
{
    for (std::int64_t i = 2 + x % 2; i <= x / i; i += 2) {
        if (x % i == 0)
            return i;
    }
    return x;
}

#if defined(__x86_64__) && !defined(ODDRANK_PORTABLE)
// ---------------------------------------------------------------------------
// The AVX2 + FMA kernel: the same candidates in the same order as
// primary_plain, four doubles a register, four registers a step.  It replaces
// the 64-bit hardware remainder (2.1 ns a candidate on the AMD EPYC it was
// measured on) with a few floating-point operations: 0.14 ns a candidate on
// primes near 2^63 (15x), and 4.4x for the whole program on 10^6 random
// values below 10^9, where the division steps do most of the work
// (bench/primary_bench, bench/whole_program.sh).
//
// x = xh + c, where xh is x with its low s bits cleared (s = 0 below 2^53),
// so xh is exact as a double and 0 <= c < 2^s <= 2^10.  For a candidate d
// and any integer q near x / d, r = fma(-q, d, xh) is exact (|r| < 2^53),
// so d divides x exactly when r == -c: there are no false hits.  A hit is
// never missed when q = round(estimate) and |estimate - x / d| < 1/2, since
// then q is the true quotient whenever d divides x.  Two estimates:
//
// Division, from d >= 2^(s+2): fl(xh / d) is within c/d + 2^-53 x/d <
// 2^(s+1)/d <= 1/2 of x / d.  Bounded by the throughput of the divider.
//
// Chords, where x / d is flat enough: over a block of candidates
// d0 .. d0 + L the chord of x / d lies above the curve by at most
// G = x L^2 / (4 d0^2 (d0 + L)); the chord lowered by G/2 is within G/2 of
// x / d.  L^2 <= 3 d0^3 / x keeps G <= 3/4, and x / d0 < 2^44 keeps the
// rounding of the chord's own arithmetic below 0.03, so the estimate is
// within 0.4 of x / d.  Two FMAs, a rounding and a compare a register.
//
// A step whose compare hits is rescanned in order with the exact remainder,
// so the first divisor is the one returned.

// The smallest odd d in [first, last] (first odd) that divides x, or 0.
std::int64_t scan_scalar(std::int64_t x, std::int64_t first, std::int64_t last)
{
    for (std::int64_t d = first; d <= last; d += 2) {
        if (x % d == 0)
            return d;
    }
    return 0;
}

constexpr std::int64_t step_candidates = 16; // 4 registers of 4 odd candidates

// Tests `steps` steps of 16 odd candidates from d and returns the index of
// the first step in which one of them divides x, or -1.  Each quotient is
// estimated by the chord a + b d, or else by division.  The candidates are
// carried in registers from step to step, so that the only loop-carried
// dependency is one add.
__attribute__((target("avx2,fma"), always_inline)) inline std::int64_t
first_hit_step(double xh_scalar, double minus_c_scalar, std::int64_t d, std::int64_t steps, bool by_chord,
               double a_scalar, double b_scalar)
{
    const __m256d xh = _mm256_set1_pd(xh_scalar);
    const __m256d minus_c = _mm256_set1_pd(minus_c_scalar);
    const __m256d a = _mm256_set1_pd(a_scalar);
    const __m256d b = _mm256_set1_pd(b_scalar);
    const __m256d stride = _mm256_set1_pd(2 * step_candidates);
    __m256d d0 = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(d)), _mm256_setr_pd(0, 2, 4, 6));
    __m256d d1 = _mm256_add_pd(d0, _mm256_set1_pd(8));
    __m256d d2 = _mm256_add_pd(d0, _mm256_set1_pd(16));
    __m256d d3 = _mm256_add_pd(d0, _mm256_set1_pd(24));
    constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    for (std::int64_t step = 0; step < steps; ++step) {
        const __m256d q0 =
            _mm256_round_pd(by_chord ? _mm256_fmadd_pd(b, d0, a) : _mm256_div_pd(xh, d0), nearest);
        const __m256d q1 =
            _mm256_round_pd(by_chord ? _mm256_fmadd_pd(b, d1, a) : _mm256_div_pd(xh, d1), nearest);
        const __m256d q2 =
            _mm256_round_pd(by_chord ? _mm256_fmadd_pd(b, d2, a) : _mm256_div_pd(xh, d2), nearest);
        const __m256d q3 =
            _mm256_round_pd(by_chord ? _mm256_fmadd_pd(b, d3, a) : _mm256_div_pd(xh, d3), nearest);
        const __m256d e0 = _mm256_cmp_pd(_mm256_fnmadd_pd(q0, d0, xh), minus_c, _CMP_EQ_OQ);
        const __m256d e1 = _mm256_cmp_pd(_mm256_fnmadd_pd(q1, d1, xh), minus_c, _CMP_EQ_OQ);
        const __m256d e2 = _mm256_cmp_pd(_mm256_fnmadd_pd(q2, d2, xh), minus_c, _CMP_EQ_OQ);
        const __m256d e3 = _mm256_cmp_pd(_mm256_fnmadd_pd(q3, d3, xh), minus_c, _CMP_EQ_OQ);
        const __m256d any = _mm256_or_pd(_mm256_or_pd(e0, e1), _mm256_or_pd(e2, e3));
        if (_mm256_movemask_pd(any) != 0)
            return step;
        d0 = _mm256_add_pd(d0, stride);
        d1 = _mm256_add_pd(d1, stride);
        d2 = _mm256_add_pd(d2, stride);
        d3 = _mm256_add_pd(d3, stride);
    }
    return -1;
}

// floor(sqrt(x)) for x >= 0, exact: the double estimate is corrected.
std::int64_t isqrt(std::int64_t x)
{
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(x)));
    const auto ux = static_cast<std::uint64_t>(x);
    while (r * r > ux)
        --r;
    while ((r + 1) * (r + 1) <= ux)
        ++r;
    return static_cast<std::int64_t>(r);
}

// Below this the scalar loop ends before the vectors would pay off.
constexpr std::int64_t kernel_min_x = std::int64_t{1} << 20;
// Chord blocks narrower than this cost more to set up than they save
// (measured flat from 128 to 2048).
constexpr double chord_min_width = 512;
static_assert(chord_min_width >= 4 * step_candidates, "a chord block must hold a step");

// The low bits of x that a double cannot hold: 0 below 2^53, at most 10.
int inexact_bits(std::int64_t x)
{
    const int bits = 64 - __builtin_clzll(static_cast<unsigned long long>(x));
    return bits > 53 ? bits - 53 : 0;
}

// The first candidate of the division steps: their bound needs d >= 2^(s+2).
std::int64_t division_start(std::int64_t x)
{
    const std::int64_t start = std::max<std::int64_t>(std::int64_t{4} << inexact_bits(x), 64);
    return start + 1 - start % 2;
}

// Where chord blocks take over from division: blocks at least
// chord_min_width wide, and x / d0 below 2^44.  Past the limit when no
// block below it is that wide (x below about 2^33).
double chord_start(std::int64_t x, std::int64_t limit)
{
    const double xd = static_cast<double>(x);
    const double top = static_cast<double>(limit);
    if (3 * top * top * top < chord_min_width * chord_min_width * xd)
        return top + 1;
    return std::max(std::cbrt(chord_min_width * chord_min_width * xd / 3), xd * 0x1p-44);
}

__attribute__((target("avx2,fma"))) std::int64_t primary_avx2(std::int64_t x)
{
    if (x < kernel_min_x || x % 2 == 0)
        return primary_plain(x);

    const int s = inexact_bits(x);
    const std::int64_t c = x & ((std::int64_t{1} << s) - 1);
    const double xh = static_cast<double>(x - c);
    const double minus_c = -static_cast<double>(c);
    const double xd = static_cast<double>(x);
    const std::int64_t limit = isqrt(x);
    const auto found = [&](std::int64_t d) -> std::int64_t {
        const std::int64_t divisor = scan_scalar(x, d, d + 2 * (step_candidates - 1));
        return divisor != 0 ? divisor : x; // unreachable: hits are exact
    };

    // Small candidates, where the quotient is too wide for the division
    // bound, and where most composite x end anyway.
    const std::int64_t scalar_last = std::min(limit, division_start(x) - 2);
    if (const std::int64_t divisor = scan_scalar(x, 3, scalar_last))
        return divisor;
    std::int64_t d = scalar_last + 2;

    const std::int64_t last_step = limit - 2 * (step_candidates - 1); // a step from d stays <= limit
    const double chords_from = chord_start(x, limit);
    if (d <= last_step && static_cast<double>(d) < chords_from) {
        const std::int64_t last = std::min(last_step, static_cast<std::int64_t>(chords_from));
        const std::int64_t steps = (last - d) / (2 * step_candidates) + 1;
        const std::int64_t hit = first_hit_step(xh, minus_c, d, steps, false, 0, 0);
        if (hit >= 0)
            return found(d + hit * 2 * step_candidates);
        d += steps * 2 * step_candidates;
    }

    // Chord blocks, each a whole number of steps, up to the limit.
    while (d <= last_step) {
        const double d0 = static_cast<double>(d);
        const double width_bound = std::sqrt(3 * d0 * d0 * d0 / xd);
        // From chords_from on, width_bound >= chord_min_width, so a block
        // holds at least one step.
        const std::int64_t steps = std::min(static_cast<std::int64_t>(width_bound) / (2 * step_candidates),
                                            (last_step - d) / (2 * step_candidates) + 1);
        const double width = static_cast<double>(2 * (steps * step_candidates - 1));
        const double d_end = d0 + width;
        const double slope = (xd / d_end - xd / d0) / width;
        const double lowering = xd * width * width / (8 * d0 * d0 * d_end);
        const double intercept = std::fma(-slope, d0, xd / d0 - lowering);
        const std::int64_t hit = first_hit_step(xh, minus_c, d, steps, true, intercept, slope);
        if (hit >= 0)
            return found(d + hit * 2 * step_candidates);
        d += steps * 2 * step_candidates;
    }

    // Fewer than a step's candidates are left.
    if (const std::int64_t divisor = scan_scalar(x, d, limit))
        return divisor;
    return x;
}

bool cpu_has_avx2_fma()
{
    // libgcc reads CPUID (and the OS's XSAVE support) once at start-up; this
    // only tests the cached bits.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

std::int64_t primary(std::int64_t x)
{
    return cpu_has_avx2_fma() ? primary_avx2(x) : primary_plain(x);
}
#else
std::int64_t primary(std::int64_t x)
{
    return primary_plain(x);
}
#endif

// The number of odd divisors of x.  The odd prime factors go into a list in
// non-decreasing order (primary yields the smallest first), closed by -1;
// each run of equal primes q^e then contributes a factor e + 1.  A factor 2
// is written but k is not advanced, so the next entry overwrites it.
std::int32_t odd_divisor_count(std::int64_t x)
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

    std::int64_t best_value = 1;
    std::int32_t best_count = 1;
    // A 64-bit counter: with a 32-bit one, n = INT32_MAX would never end.
    for (std::int64_t i = 1; i <= n; ++i) {
        std::int64_t x = 0;
        if (const Read got = read_integer(in, 64, x, token); got != Read::ok)
            return bad_field(err, "value " + std::to_string(i) + " of " + std::to_string(n), 64, got, token,
                             errno);
        const std::int32_t count = odd_divisor_count(x);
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
