// The AVX-512 (F and DQ) lanes of prime_lanes.hpp: eight 64-bit values a
// register, the 64x64 -> 128-bit products built from vpmuludq's
// 32x32 -> 64-bit pieces, n^-1 times a low word by vpmullq, the lanes'
// conditions in mask registers.  Compiled only for x86-64; chosen at run
// time when the CPU has both extensions (variants.hpp).
#pragma once

#include "prime_lanes.hpp"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace oddrank {

// The shifts and 32-bit products are written in their zero-masked forms
// under a full mask, which are the plain instructions: GCC 12 warns that
// the plain forms' undefined source is used uninitialised.
#define ODDRANK_AVX512_LANES __attribute__((target("avx512f,avx512dq"), always_inline)) inline

struct avx512_modulus {
    __m512i n;
    __m512i n_hi; // n >> 32
    __m512i inv;  // n^-1 mod 2^64
};

ODDRANK_AVX512_LANES avx512_modulus avx512_load_modulus(const prime_lane_batch &b, std::size_t lane)
{
    avx512_modulus m;
    m.n = _mm512_load_si512(b.n + lane);
    m.inv = _mm512_load_si512(b.inv + lane);
    m.n_hi = _mm512_maskz_srli_epi64(0xff, m.n, 32);
    return m;
}

// The high word of a b from its four 32-bit pieces:
// a b = p11 2^64 + (p01 + p10) 2^32 + p00, the middle sum carried through
// a 64-bit lane that cannot overflow (three terms below 2^32 each).
ODDRANK_AVX512_LANES __m512i avx512_high_from_pieces(__m512i p00, __m512i p01, __m512i p10, __m512i p11)
{
    const __m512i low32 = _mm512_set1_epi64(0xffffffff);
    const __m512i mid =
        _mm512_add_epi64(_mm512_maskz_srli_epi64(0xff, p00, 32),
                         _mm512_add_epi64(_mm512_and_si512(p01, low32), _mm512_and_si512(p10, low32)));
    return _mm512_add_epi64(
        _mm512_add_epi64(p11, _mm512_maskz_srli_epi64(0xff, mid, 32)),
        _mm512_add_epi64(_mm512_maskz_srli_epi64(0xff, p01, 32), _mm512_maskz_srli_epi64(0xff, p10, 32)));
}

// REDC of hi 2^64 + lo < n 2^64: q = lo n^-1 mod 2^64 makes q n's low word
// lo, so the result is hi - high(q n), plus n where that went below 0.
ODDRANK_AVX512_LANES __m512i avx512_reduce(__m512i lo, __m512i hi, const avx512_modulus &m)
{
    const __m512i q = _mm512_mullo_epi64(lo, m.inv);
    const __m512i q_hi = _mm512_maskz_srli_epi64(0xff, q, 32);
    const __m512i qn_hi = avx512_high_from_pieces(
        _mm512_maskz_mul_epu32(0xff, q, m.n), _mm512_maskz_mul_epu32(0xff, q, m.n_hi),
        _mm512_maskz_mul_epu32(0xff, q_hi, m.n), _mm512_maskz_mul_epu32(0xff, q_hi, m.n_hi));
    const __m512i r = _mm512_sub_epi64(hi, qn_hi);
    return _mm512_mask_add_epi64(r, _mm512_cmplt_epu64_mask(hi, qn_hi), r, m.n);
}

ODDRANK_AVX512_LANES __m512i avx512_mont_mul(__m512i a, __m512i b, const avx512_modulus &m)
{
    const __m512i low32 = _mm512_set1_epi64(0xffffffff);
    const __m512i a_hi = _mm512_maskz_srli_epi64(0xff, a, 32);
    const __m512i b_hi = _mm512_maskz_srli_epi64(0xff, b, 32);
    const __m512i p00 = _mm512_maskz_mul_epu32(0xff, a, b);
    const __m512i p01 = _mm512_maskz_mul_epu32(0xff, a, b_hi);
    const __m512i p10 = _mm512_maskz_mul_epu32(0xff, a_hi, b);
    const __m512i p11 = _mm512_maskz_mul_epu32(0xff, a_hi, b_hi);
    const __m512i mid =
        _mm512_add_epi64(_mm512_maskz_srli_epi64(0xff, p00, 32),
                         _mm512_add_epi64(_mm512_and_si512(p01, low32), _mm512_and_si512(p10, low32)));
    const __m512i lo = _mm512_mask_blend_epi32(0xaaaa, p00, _mm512_maskz_slli_epi64(0xff, mid, 32));
    const __m512i hi = _mm512_add_epi64(
        _mm512_add_epi64(p11, _mm512_maskz_srli_epi64(0xff, mid, 32)),
        _mm512_add_epi64(_mm512_maskz_srli_epi64(0xff, p01, 32), _mm512_maskz_srli_epi64(0xff, p10, 32)));
    return avx512_reduce(lo, hi, m);
}

// a a, with the two cross pieces one product counted twice.
ODDRANK_AVX512_LANES __m512i avx512_mont_square(__m512i a, const avx512_modulus &m)
{
    const __m512i low32 = _mm512_set1_epi64(0xffffffff);
    const __m512i a_hi = _mm512_maskz_srli_epi64(0xff, a, 32);
    const __m512i p00 = _mm512_maskz_mul_epu32(0xff, a, a);
    const __m512i p01 = _mm512_maskz_mul_epu32(0xff, a, a_hi);
    const __m512i p11 = _mm512_maskz_mul_epu32(0xff, a_hi, a_hi);
    const __m512i mid = _mm512_add_epi64(_mm512_maskz_srli_epi64(0xff, p00, 32),
                                         _mm512_maskz_slli_epi64(0xff, _mm512_and_si512(p01, low32), 1));
    const __m512i lo = _mm512_mask_blend_epi32(0xaaaa, p00, _mm512_maskz_slli_epi64(0xff, mid, 32));
    const __m512i hi =
        _mm512_add_epi64(_mm512_add_epi64(p11, _mm512_maskz_srli_epi64(0xff, mid, 32)),
                         _mm512_maskz_slli_epi64(0xff, _mm512_maskz_srli_epi64(0xff, p01, 32), 1));
    return avx512_reduce(lo, hi, m);
}

// 2a mod n for a < n: a + a may pass 2^64 when n does, so compare a with n - a.
ODDRANK_AVX512_LANES __m512i avx512_double(__m512i a, const avx512_modulus &m)
{
    const __m512i c = _mm512_sub_epi64(m.n, a);
    return _mm512_mask_sub_epi64(_mm512_add_epi64(a, a), _mm512_cmpge_epu64_mask(a, c), a, c);
}

// One step's checks of every lane, as prime_lanes.hpp states the condition:
// pass where k <= s and x = -1, or k = s and x = 1.
ODDRANK_AVX512_LANES __mmask8 avx512_check(__mmask8 pass, __m512i x, __m512i k, __m512i s, __m512i one,
                                           __m512i minus_one)
{
    const __mmask8 active = _mm512_mask_cmpeq_epu64_mask(_mm512_cmple_epu64_mask(k, s), x, minus_one);
    const __mmask8 first = _mm512_mask_cmpeq_epu64_mask(_mm512_cmpeq_epu64_mask(k, s), x, one);
    return static_cast<__mmask8>(pass | active | first);
}

// Base 2 in `registers` x 8 lanes: doubling is an addition, so each step is
// a squaring and a conditional doubling.
template <std::size_t registers> ODDRANK_AVX512_LANES std::uint32_t avx512_base2(const prime_lane_batch &b)
{
    avx512_modulus m[registers];
    __m512i x[registers], one[registers], minus_one[registers], e[registers], s[registers];
    __mmask8 pass[registers];
#pragma GCC unroll 8
    for (std::size_t r = 0; r < registers; ++r) {
        m[r] = avx512_load_modulus(b, 8 * r);
        one[r] = _mm512_load_si512(b.one + 8 * r);
        s[r] = _mm512_load_si512(b.s + 8 * r);
        e[r] = _mm512_sub_epi64(m[r].n, _mm512_set1_epi64(1));
        minus_one[r] = _mm512_sub_epi64(m[r].n, one[r]);
        x[r] = one[r];
        pass[r] = 0;
    }
    for (int k = b.top; k >= 1; --k) {
        const __m512i bit = _mm512_set1_epi64(std::int64_t{1} << k);
#pragma GCC unroll 8
        for (std::size_t r = 0; r < registers; ++r) {
            const __m512i square = avx512_mont_square(x[r], m[r]);
            x[r] =
                _mm512_mask_mov_epi64(square, _mm512_test_epi64_mask(e[r], bit), avx512_double(square, m[r]));
        }
        if (k <= b.s_max) {
            const __m512i kv = _mm512_set1_epi64(k);
#pragma GCC unroll 8
            for (std::size_t r = 0; r < registers; ++r)
                pass[r] = avx512_check(pass[r], x[r], kv, s[r], one[r], minus_one[r]);
        }
    }
    std::uint32_t bits = 0;
#pragma GCC unroll 8
    for (std::size_t r = 0; r < registers; ++r)
        bits |= std::uint32_t{pass[r]} << (8 * r);
    return bits;
}

// Every base of the list in eight lanes, the bases side by side; each base
// below every lane's n.  The bases enter Montgomery form through R^2 mod n,
// which six squarings of 2R = 2^(2^0) R give: 2^(2^6) R = R^2.
template <std::size_t count>
ODDRANK_AVX512_LANES std::uint32_t avx512_bases(const prime_lane_batch &b,
                                                const std::array<std::uint64_t, count> &list)
{
    const avx512_modulus m = avx512_load_modulus(b, 0);
    const __m512i one = _mm512_load_si512(b.one);
    const __m512i s = _mm512_load_si512(b.s);
    const __m512i e = _mm512_sub_epi64(m.n, _mm512_set1_epi64(1));
    const __m512i minus_one = _mm512_sub_epi64(m.n, one);
    __m512i r2 = avx512_double(one, m);
    for (int i = 0; i < 6; ++i)
        r2 = avx512_mont_square(r2, m);
    __m512i base[count], x[count];
    __mmask8 pass[count];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < count; ++i) {
        base[i] = avx512_mont_mul(_mm512_set1_epi64(static_cast<std::int64_t>(list[i])), r2, m);
        x[i] = one;
        pass[i] = 0;
    }
    for (int k = b.top; k >= 1; --k) {
        const __mmask8 odd = _mm512_test_epi64_mask(e, _mm512_set1_epi64(std::int64_t{1} << k));
#pragma GCC unroll 8
        for (std::size_t i = 0; i < count; ++i) {
            const __m512i square = avx512_mont_square(x[i], m);
            x[i] = _mm512_mask_mov_epi64(square, odd, avx512_mont_mul(square, base[i], m));
        }
        if (k <= b.s_max) {
            const __m512i kv = _mm512_set1_epi64(k);
#pragma GCC unroll 8
            for (std::size_t i = 0; i < count; ++i)
                pass[i] = avx512_check(pass[i], x[i], kv, s, one, minus_one);
        }
    }
    std::uint32_t all = 0xff;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < count; ++i)
        all &= pass[i];
    return all;
}

#undef ODDRANK_AVX512_LANES

struct avx512_lanes {
    static constexpr std::size_t base2_width = 32;
    static constexpr std::size_t bases_width = 8;

    __attribute__((target("avx512f,avx512dq"))) static std::uint32_t base2(const prime_lane_batch &b)
    {
        return avx512_base2<base2_width / 8>(b);
    }

    template <std::size_t count>
    __attribute__((target("avx512f,avx512dq"))) static std::uint32_t
    bases(const prime_lane_batch &b, const std::array<std::uint64_t, count> &list)
    {
        return avx512_bases(b, list);
    }
};

inline void are_primes_avx512(const std::uint64_t *n, std::size_t count, bool *prime)
{
    are_primes_in_lanes<avx512_lanes>(n, count, prime);
}

} // namespace oddrank
