// Integer helpers both programs share, with nothing of floating-point
// kernels about them: the 128-bit types, the exact integer square root,
// the inverse of an odd number modulo 2^64, the greatest common divisor and
// a mixing function.
// Plain inline functions in namespace integer; oddrank's headers name the
// ones they use into namespace oddrank.
#pragma once

#include <cmath>
#include <cstdint>

namespace integer {

__extension__ typedef __int128 int128;           // NOLINT(modernize-use-using)
__extension__ typedef unsigned __int128 uint128; // NOLINT(modernize-use-using)

// floor(sqrt(x)) for x >= 0, exact.  The rounded x and the rounded root
// leave the double's root within 1.5 * 2^-53 sqrt(x) < 2^-20 of sqrt(x), so
// its integer part is off by at most one either way (x just below or at a
// square), and one correction each way settles it; no square overflows 64
// unsigned bits, as r + 1 <= 3037000500.
inline std::int64_t isqrt(std::int64_t x)
{
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(x)));
    const auto ux = static_cast<std::uint64_t>(x);
    r -= static_cast<std::uint64_t>(r * r > ux);
    r += static_cast<std::uint64_t>((r + 1) * (r + 1) <= ux);
    return static_cast<std::int64_t>(r);
}

// The inverse v of an odd d modulo 2^64, for exact divisibility by
// multiplication (Granlund and Montgomery) and Montgomery's reduction:
// multiplying by v permutes the 64-bit integers and maps each multiple q d
// below 2^64 to q, so the multiples take exactly the values
// 0 .. (2^64 - 1) / d, and d divides x exactly when
// x v mod 2^64 <= (2^64 - 1) / d.  Newton's step v (2 - d v) doubles the
// low bits that are right, from the three of v = d (d d = 1 mod 8): five
// steps give 96 >= 64.
constexpr std::uint64_t inverse_mod_2_64(std::uint64_t d)
{
    std::uint64_t v = d;
    for (int i = 0; i < 5; ++i)
        v *= 2 - d * v;
    return v;
}

// gcd(a, b), by Euclid's remainders: faster than the binary form where
// oddrank's fast method takes its gcds (CONTRIBUTING.md, Benchmarks).
inline std::uint64_t gcd(std::uint64_t a, std::uint64_t b)
{
    while (b != 0) {
        const std::uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// A 64-bit mixing function (the finaliser of Steele, Lea and Flood's
// SplitMix64): each bit of x moves about half of the result's, so any few
// bits of it are as good as random for choosing where a search starts.
inline std::uint64_t mix(std::uint64_t x)
{
    x = (x ^ (x >> 30U)) * 0xbf58476d1ce4e5b9U;
    x = (x ^ (x >> 27U)) * 0x94d049bb133111ebU;
    return x ^ (x >> 31U);
}

} // namespace integer
