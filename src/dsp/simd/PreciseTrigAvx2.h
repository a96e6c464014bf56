#pragma once

// The AVX2 form of preciseSin / preciseTan, four values a vector, for kernels that already hold their
// arguments in lanes. It runs the same IEEE operations in the same order as the scalar and SSE2 forms
// in PreciseTrig.cpp, so a lane's value equals theirs. Callers keep the arguments within trigRange
// (the lanes do not fall back to the library there) and call it only when simd::avx2() is true.

#include "dsp/blocks/PreciseTrig.h"

#include <immintrin.h>
#include <initializer_list>

#define KT_TRIG_AVX2 __attribute__ ((target ("avx2")))

namespace kt::dsp
{
namespace trig
{
// pi / 2 in three parts of 33 significant bits: k * part is exact for |k| < 2^20, so x - k * pi / 2 is
// taken without losing the low bits of x.
constexpr double halfPi1 = 0x1.921fb544p+0;
constexpr double halfPi2 = 0x1.0b4611a6p-34;
constexpr double halfPi3 = 0x1.3198a2ep-69;
constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
// Adding 1.5 * 2^52 rounds to the nearest whole number, which then sits in the low mantissa bits.
constexpr double shifter = 0x1.8p52;

// Taylor coefficients; on |r| <= pi / 4 the first term left out is below 1e-19.
constexpr double s1 = -1.0 / 6.0, s2 = 1.0 / 120.0, s3 = -1.0 / 5040.0, s4 = 1.0 / 362880.0, s5 = -1.0 / 39916800.0,
                 s6 = 1.0 / 6227020800.0, s7 = -1.0 / 1307674368000.0, s8 = 1.0 / 355687428096000.0;
constexpr double c1 = -1.0 / 2.0, c2 = 1.0 / 24.0, c3 = -1.0 / 720.0, c4 = 1.0 / 40320.0, c5 = -1.0 / 3628800.0,
                 c6 = 1.0 / 479001600.0, c7 = -1.0 / 87178291200.0, c8 = 1.0 / 20922789888000.0,
                 c9 = -1.0 / 6402373705728000.0;

KT_TRIG_AVX2 inline __m256d select4 (__m256d mask, __m256d a, __m256d b) noexcept
{
    return _mm256_or_pd (_mm256_and_pd (mask, a), _mm256_andnot_pd (mask, b));
}

KT_TRIG_AVX2 inline __m256d step4 (__m256d p, __m256d z, double c) noexcept
{
    return _mm256_add_pd (_mm256_mul_pd (p, z), _mm256_set1_pd (c));
}

// sin x (tangent: tan x) in each lane, for |x| <= trigRange.
template <bool tangent>
KT_TRIG_AVX2 inline __m256d trigLanes (__m256d x) noexcept
{
    const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (twoOverPi)), _mm256_set1_pd (shifter));
    const __m256d k = _mm256_sub_pd (shifted, _mm256_set1_pd (shifter));
    __m256d r = _mm256_sub_pd (x, _mm256_mul_pd (k, _mm256_set1_pd (halfPi1)));
    r = _mm256_sub_pd (r, _mm256_mul_pd (k, _mm256_set1_pd (halfPi2)));
    r = _mm256_sub_pd (r, _mm256_mul_pd (k, _mm256_set1_pd (halfPi3)));
    const __m256d z = _mm256_mul_pd (r, r);

    __m256d p = _mm256_set1_pd (s8);
    for (const double c : { s7, s6, s5, s4, s3, s2, s1 })
        p = step4 (p, z, c);
    const __m256d s = _mm256_add_pd (r, _mm256_mul_pd (_mm256_mul_pd (r, z), p));
    __m256d q = _mm256_set1_pd (c9);
    for (const double c : { c8, c7, c6, c5, c4, c3, c2, c1 })
        q = step4 (q, z, c);
    const __m256d c = step4 (z, q, 1.0);

    const __m256i quadrant = _mm256_castpd_si256 (shifted);
    const __m256d odd = _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (quadrant, _mm256_set1_epi64x (1)),
                                                                 _mm256_set1_epi64x (1)));
    __m256d v, negate;
    if constexpr (tangent)
    {
        v = _mm256_div_pd (select4 (odd, c, s), select4 (odd, s, c));
        negate = odd;
    }
    else
    {
        v = select4 (odd, c, s);
        negate = _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (quadrant, _mm256_set1_epi64x (2)),
                                                          _mm256_set1_epi64x (2)));
    }
    v = _mm256_xor_pd (v, _mm256_and_pd (negate, _mm256_set1_pd (-0.0)));
    return select4 (_mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_EQ_OQ), x, v);
}
} // namespace trig

// sin x of each lane; |x| <= trigRange.
KT_TRIG_AVX2 inline __m256d preciseSinLanes (__m256d x) noexcept
{
    return trig::trigLanes<false> (x);
}
} // namespace kt::dsp
