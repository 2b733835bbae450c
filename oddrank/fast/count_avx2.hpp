// The fast count with its scan of the small primes in AVX2 (count.hpp has
// the portable one): the same hits, so the same counts, for every value.
//
// Contract: odd_divisor_count_avx2(x, fallback, small, key) is
// odd_divisor_count(x, fallback, small, key), on a CPU with AVX2 and FMA
// (avx2_available(), cpu.hpp); ODDRANK_FAST_AVX2 is defined where it is
// compiled (x86-64, not the portable build).
#pragma once

#include "count.hpp"

#if defined(__x86_64__) && !defined(ODDRANK_PORTABLE)
#define ODDRANK_FAST_AVX2 1

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace oddrank::fast {

// A block of 16 tests in a few vector instructions, where the portable scan
// takes a multiply, a compare and a shift each:
// - y < 2^32: p divides y exactly when y * p^-1 <= (2^32 - 1) / p modulo
//   2^32, eight lanes at a time (unsigned a <= b as min(a, b) == a);
// - y < 2^51: q = y * (1/p) rounded to an integer is y / p whenever p
//   divides y (the two roundings' error is below y / p * 2^-50 < 1/2,
//   whatever the rounding mode), and
//   q * p - y, an integer the fused multiply-add gives exactly, is 0
//   exactly when p divides y; the padding's p = 0 gives -y, never 0;
// - larger y: y = h * 2^32 + l is h * (2^32 mod p) + l modulo p, which is
//   below 2^44 + 2^32, so one fused multiply-add gives it exactly and the
//   test in doubles above goes on from it; past the primes a lane gets
//   h + l, never 0.  Against the portable scan's multiply a prime: 10^4
//   primes just below 2^63 1.27 µs a value against 1.52, 10^5 random values
//   below 2^63 5.80 against 5.95 (AMD EPYC Zen 3, one core).
struct avx2_scan {
    static_assert(block == 16, "two vectors of eight, or four of four");

    // Each lane of entries i .. i + 7 whose prime divides y < 2^32, all
    // ones (y32 is y in every lane).
    __attribute__((target("avx2,fma"))) static __m256i divides32(const small_primes &table, std::size_t i,
                                                                 __m256i y32)
    {
        const __m256i product = _mm256_mullo_epi32(
            y32, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(&table.inverse32[i])));
        const __m256i limit = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(&table.limit32[i]));
        return _mm256_cmpeq_epi32(_mm256_min_epu32(product, limit), product);
    }

    // The same for entries i .. i + 3 and y of 2^32 and more in doubles:
    // `low` is y below 2^51, and with `wide` y's low half, `high` its high
    // half.
    template <bool wide>
    __attribute__((target("avx2,fma"))) static __m256d divides(const small_primes &table, std::size_t i,
                                                               __m256d high, __m256d low)
    {
        const __m256d v = wide ? _mm256_fmadd_pd(high, _mm256_loadu_pd(&table.mod_2_32[i]), low) : low;
        const __m256d q = _mm256_round_pd(_mm256_mul_pd(v, _mm256_loadu_pd(&table.reciprocal[i])),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d rest = _mm256_fmsub_pd(q, _mm256_loadu_pd(&table.prime[i]), v);
        return _mm256_cmp_pd(rest, _mm256_setzero_pd(), _CMP_EQ_OQ);
    }

    template <bool wide>
    __attribute__((target("avx2,fma"))) static unsigned hits_in_doubles(const small_primes &table,
                                                                        std::size_t first, std::uint64_t y)
    {
        const __m256d high = _mm256_set1_pd(static_cast<double>(y >> 32));
        const __m256d low = _mm256_set1_pd(static_cast<double>(wide ? y & ~std::uint32_t{0} : y));
        unsigned hits = 0;
        for (std::size_t k = 0; k < block; k += 4)
            hits |= static_cast<unsigned>(_mm256_movemask_pd(divides<wide>(table, first + k, high, low)))
                    << k;
        return hits;
    }

    __attribute__((target("avx2,fma"))) static unsigned hits(const small_primes &table, std::size_t first,
                                                             std::uint64_t y)
    {
        if (y <= ~std::uint32_t{0}) {
            const __m256i y32 = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(y)));
            unsigned hits = 0;
            for (std::size_t k = 0; k < block; k += 8)
                hits |= static_cast<unsigned>(
                            _mm256_movemask_ps(_mm256_castsi256_ps(divides32(table, first + k, y32))))
                        << k;
            return hits;
        }
        return y < (std::uint64_t{1} << 51) ? hits_in_doubles<false>(table, first, y)
                                            : hits_in_doubles<true>(table, first, y);
    }

    // The tests of hits() block after block, the broadcasts of y made once
    // and a block's compares or'ed into one mask, so that a block without
    // hits costs no shifts and one branch (not taken); a block with hits
    // has them found again by hits() (on 10^4 primes just below 2^63, whole
    // runs 3 % faster than a call of hits() a block; CONTRIBUTING.md).
    __attribute__((target("avx2,fma"))) static scan_stop find(const small_primes &table, std::size_t first,
                                                              std::size_t end, std::uint64_t y)
    {
        if (y <= ~std::uint32_t{0}) {
            const __m256i y32 = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(y)));
            for (; first < end; first += block) {
                if (table.square[first] > y)
                    return {first, 0};
                const __m256i any =
                    _mm256_or_si256(divides32(table, first, y32), divides32(table, first + 8, y32));
                if (_mm256_testz_si256(any, any) == 0)
                    return {first, hits(table, first, y)};
            }
            return {end, 0};
        }
        return y < (std::uint64_t{1} << 51) ? find_in_doubles<false>(table, first, end, y)
                                            : find_in_doubles<true>(table, first, end, y);
    }

    // find() for y >= 2^32, wide for y >= 2^51 (the rest from y's halves).
    template <bool wide>
    __attribute__((target("avx2,fma"))) static scan_stop
    find_in_doubles(const small_primes &table, std::size_t first, std::size_t end, std::uint64_t y)
    {
        const __m256d high = _mm256_set1_pd(static_cast<double>(y >> 32));
        const __m256d low = _mm256_set1_pd(static_cast<double>(wide ? y & ~std::uint32_t{0} : y));
        for (; first < end; first += block) {
            if (table.square[first] > y)
                return {first, 0};
            __m256d any = _mm256_setzero_pd();
            for (std::size_t k = 0; k < block; k += 4)
                any = _mm256_or_pd(any, divides<wide>(table, first + k, high, low));
            if (_mm256_movemask_pd(any) != 0)
                return {first, hits_in_doubles<wide>(table, first, y)};
        }
        return {end, 0};
    }
};

__attribute__((target("avx2,fma"))) inline std::int32_t odd_divisor_count_avx2(std::int64_t x,
                                                                               primary_function fallback,
                                                                               small_counts *small = nullptr,
                                                                               std::uint64_t key = 0)
{
    return odd_divisor_count_by<avx2_scan>(x, fallback, small, key);
}

} // namespace oddrank::fast

#endif
