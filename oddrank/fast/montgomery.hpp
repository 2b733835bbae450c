// Scalar 64-bit Montgomery arithmetic (Montgomery 1985); the prime test
// built on it is prime_test.hpp.
//
// Contract:
// - make_montgomery(n) takes an odd n >= 3 (any odd n < 2^64) and gives the
//   constants of arithmetic modulo n with R = 2^64: inv = n^-1 mod R,
//   neg_inv = -n^-1 mod R, one = R mod n, r2 = R^2 mod n.
// - A residue a in Montgomery form is a·R mod n, held fully reduced in
//   [0, n).  to_montgomery takes any a < 2^64 (not only a < n);
//   from_montgomery gives the plain residue in [0, n).
// - montgomery_mul(a, b) = a·b·R^-1 mod n for a, b in [0, n): the product of
//   two residues in form is again in form.  montgomery_add / _sub are
//   addition and subtraction mod n on [0, n), in or out of form alike.
// - montgomery_pow(a, e) = a^e in form, for a in form; e = 0 gives one.
// - montgomery_mul_lazy(a, b), for n below montgomery_lazy_bound and a, b
//   below 4n, is a residue of a·b·R^-1 in (0, 2n); montgomery_mul_by and
//   montgomery_mul_lazy_by are montgomery_mul and montgomery_mul_lazy by a
//   factor b given with b·n^-1 mod 2^64 (ECM's hot loops, ecm.hpp).
// Plain inline functions; nothing keeps state between calls.
#pragma once

#include "common/integer.hpp"

#include <cstdint>

namespace oddrank {

using u128 = integer::uint128;
using integer::gcd;
using integer::inverse_mod_2_64;

struct montgomery {
    std::uint64_t n;       // the odd modulus
    std::uint64_t inv;     // n^-1 mod 2^64
    std::uint64_t neg_inv; // -n^-1 mod 2^64 (n' of the literature)
    std::uint64_t one;     // R mod n, 1 in form
    std::uint64_t r2;      // R^2 mod n, for to_montgomery
};

// REDC of t < n·R: (t - m·n) / R with m = t·n^-1 mod R, so the low words
// cancel exactly and the difference of the high words lies in (-n, n);
// one conditional add of n brings it into [0, n) without any 65-bit sum,
// so n may use all 64 bits.
inline std::uint64_t montgomery_reduce(u128 t, const montgomery &m)
{
    const auto lo = static_cast<std::uint64_t>(t);
    const auto hi = static_cast<std::uint64_t>(t >> 64);
    const std::uint64_t q = lo * m.inv;
    const auto qn_hi = static_cast<std::uint64_t>((static_cast<u128>(q) * m.n) >> 64);
    const std::uint64_t r = hi - qn_hi;
    return hi < qn_hi ? r + m.n : r;
}

inline std::uint64_t montgomery_mul(std::uint64_t a, std::uint64_t b, const montgomery &m)
{
    return montgomery_reduce(static_cast<u128>(a) * b, m);
}

inline std::uint64_t montgomery_add(std::uint64_t a, std::uint64_t b, const montgomery &m)
{
    // a + b may pass 2^64 when n does not fit 63 bits; compare against n - b.
    return a >= m.n - b ? a - (m.n - b) : a + b;
}

inline std::uint64_t montgomery_sub(std::uint64_t a, std::uint64_t b, const montgomery &m)
{
    return a >= b ? a - b : a + (m.n - b);
}

inline montgomery make_montgomery(std::uint64_t n)
{
    montgomery m{};
    m.n = n;
    m.inv = inverse_mod_2_64(n);
    m.neg_inv = 0 - m.inv;
    m.one = (0 - n) % n; // 2^64 - n = R mod n
    m.r2 = static_cast<std::uint64_t>(static_cast<u128>(m.one) * m.one % n);
    return m;
}

inline std::uint64_t to_montgomery(std::uint64_t a, const montgomery &m)
{
    // a·R^2·R^-1 = a·R; a may exceed n, as a·r2 < 2^64·n still suits REDC.
    return montgomery_mul(a, m.r2, m);
}

inline std::uint64_t from_montgomery(std::uint64_t a, const montgomery &m)
{
    return montgomery_reduce(a, m);
}

inline std::uint64_t montgomery_pow(std::uint64_t a, std::uint64_t e, const montgomery &m)
{
    std::uint64_t result = m.one;
    while (e != 0) {
        if ((e & 1U) != 0) {
            result = montgomery_mul(result, a, m);
        }
        e >>= 1U;
        if (e != 0) {
            a = montgomery_mul(a, a, m);
        }
    }
    return result;
}

// The lazy product of ECM's hot loops (oddrank/fast/ecm.hpp), for n below
// 2^60 only: a, b below 4n give a residue of a·b·R^-1 in (0, 2n), never
// reduced fully.  With q = t·n^-1 mod R the low words of t and q·n cancel,
// so (t - q·n) / R is hi - qn_hi, in (-n, 16n^2 / R) and so in (-n, n);
// adding n instead of testing the sign takes the correction out of the
// chain of dependent products, and sums and differences of two such
// residues (below 4n) may be multiplied again without reducing them.
// from_montgomery takes its result (below 2n < n·R) to the exact residue.
constexpr std::uint64_t montgomery_lazy_bound = std::uint64_t{1} << 60;

inline std::uint64_t montgomery_mul_lazy(std::uint64_t a, std::uint64_t b, const montgomery &m)
{
    const u128 t = static_cast<u128>(a) * b;
    const std::uint64_t q = static_cast<std::uint64_t>(t) * m.inv;
    const auto qn_hi = static_cast<std::uint64_t>((static_cast<u128>(q) * m.n) >> 64);
    return (static_cast<std::uint64_t>(t >> 64) + m.n) - qn_hi;
}

// Products by a factor b fixed for a whole loop, given b_inv = b·n^-1 mod
// 2^64: q = a·b·n^-1 mod 2^64 is then a·b_inv, a product that runs beside
// a·b instead of after it, so the chain of dependent products is one
// multiplication shorter.  The results are those of montgomery_mul and
// montgomery_mul_lazy, bit for bit, on the same operands.
inline std::uint64_t montgomery_mul_by(std::uint64_t a, std::uint64_t b, std::uint64_t b_inv,
                                       const montgomery &m)
{
    const auto hi = static_cast<std::uint64_t>((static_cast<u128>(a) * b) >> 64);
    const auto qn_hi = static_cast<std::uint64_t>((static_cast<u128>(a * b_inv) * m.n) >> 64);
    const std::uint64_t r = hi - qn_hi;
    return hi < qn_hi ? r + m.n : r;
}

inline std::uint64_t montgomery_mul_lazy_by(std::uint64_t a, std::uint64_t b, std::uint64_t b_inv,
                                            const montgomery &m)
{
    const auto hi = static_cast<std::uint64_t>((static_cast<u128>(a) * b) >> 64);
    const auto qn_hi = static_cast<std::uint64_t>((static_cast<u128>(a * b_inv) * m.n) >> 64);
    return (hi + m.n) - qn_hi;
}

} // namespace oddrank
