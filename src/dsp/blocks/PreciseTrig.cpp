#include "dsp/blocks/PreciseTrig.h"
#include "core/Avx2Dispatch.h"

#include <cmath>
#include <immintrin.h>
#include <initializer_list>

namespace kt::dsp
{
namespace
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

inline __m128d mul (__m128d a, __m128d b) noexcept { return _mm_mul_pd (a, b); }
inline __m128d add (__m128d a, double b) noexcept { return _mm_add_pd (a, _mm_set1_pd (b)); }
inline __m128d select (__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
}

struct Reduced
{
    __m128d r, z;     // x - k pi / 2, and its square
    __m128i quadrant; // k in the low bits
};

inline Reduced reduce (__m128d x) noexcept
{
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (twoOverPi)), _mm_set1_pd (shifter));
    const __m128d k = _mm_sub_pd (shifted, _mm_set1_pd (shifter));
    __m128d r = _mm_sub_pd (x, _mm_mul_pd (k, _mm_set1_pd (halfPi1)));
    r = _mm_sub_pd (r, _mm_mul_pd (k, _mm_set1_pd (halfPi2)));
    r = _mm_sub_pd (r, _mm_mul_pd (k, _mm_set1_pd (halfPi3)));
    return { r, _mm_mul_pd (r, r), _mm_castpd_si128 (shifted) };
}

inline __m128d sinPoly (__m128d r, __m128d z) noexcept
{
    __m128d p = _mm_set1_pd (s8);
    p = add (mul (p, z), s7);
    p = add (mul (p, z), s6);
    p = add (mul (p, z), s5);
    p = add (mul (p, z), s4);
    p = add (mul (p, z), s3);
    p = add (mul (p, z), s2);
    p = add (mul (p, z), s1);
    return _mm_add_pd (r, mul (mul (r, z), p));
}

inline __m128d cosPoly (__m128d z) noexcept
{
    __m128d p = _mm_set1_pd (c9);
    p = add (mul (p, z), c8);
    p = add (mul (p, z), c7);
    p = add (mul (p, z), c6);
    p = add (mul (p, z), c5);
    p = add (mul (p, z), c4);
    p = add (mul (p, z), c3);
    p = add (mul (p, z), c2);
    p = add (mul (p, z), c1);
    return add (mul (z, p), 1.0);
}

// All ones in the lanes whose quadrant has the given bit set.
inline __m128d quadrantBit (__m128i quadrant, int bit) noexcept
{
    const __m128i b = _mm_set1_epi64x (bit);
    return _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_shuffle_epi32 (_mm_and_si128 (quadrant, b), _MM_SHUFFLE (2, 2, 0, 0)),
                                              _mm_shuffle_epi32 (b, _MM_SHUFFLE (2, 2, 0, 0))));
}

inline __m128d sin2 (__m128d x) noexcept
{
    const auto q = reduce (x);
    const __m128d s = sinPoly (q.r, q.z), c = cosPoly (q.z);
    const __m128d v = select (quadrantBit (q.quadrant, 1), c, s);
    // A zero keeps its sign.
    return select (_mm_cmpeq_pd (x, _mm_setzero_pd()), x, _mm_xor_pd (v, _mm_and_pd (quadrantBit (q.quadrant, 2), _mm_set1_pd (-0.0))));
}

inline __m128d tan2 (__m128d x) noexcept
{
    const auto q = reduce (x);
    const __m128d s = sinPoly (q.r, q.z), c = cosPoly (q.z);
    const __m128d odd = quadrantBit (q.quadrant, 1);
    // tan (k pi / 2 + r) is tan r for even k and -1 / tan r for odd k.
    const __m128d v = _mm_div_pd (select (odd, c, s), select (odd, s, c));
    return select (_mm_cmpeq_pd (x, _mm_setzero_pd()), x, _mm_xor_pd (v, _mm_and_pd (odd, _mm_set1_pd (-0.0))));
}

// Lanes within the working range (false for NaN).
inline int inRange (__m128d x) noexcept
{
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), x);
    return _mm_movemask_pd (_mm_cmple_pd (magnitude, _mm_set1_pd (trigRange)));
}

template <__m128d (*kernel) (__m128d), double (*library) (double)>
inline void run (const double* x, double* out, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const __m128d v = _mm_loadu_pd (x + i);
        const int ok = inRange (v);
        const __m128d y = kernel (v);
        if (ok == 3)
        {
            _mm_storeu_pd (out + i, y);
            continue;
        }
        double lanes[2];
        _mm_storeu_pd (lanes, y);
        out[i] = (ok & 1) != 0 ? lanes[0] : library (x[i]);
        out[i + 1] = (ok & 2) != 0 ? lanes[1] : library (x[i + 1]);
    }
    for (; i < n; ++i)
    {
        const __m128d v = _mm_set1_pd (x[i]);
        out[i] = (inRange (v) & 1) != 0 ? _mm_cvtsd_f64 (kernel (v)) : library (x[i]);
    }
}

// The same operations four lanes at a time.
#define KT_AVX2 __attribute__ ((target ("avx2")))
KT_AVX2 inline __m256d select4 (__m256d mask, __m256d a, __m256d b) noexcept
{
    return _mm256_or_pd (_mm256_and_pd (mask, a), _mm256_andnot_pd (mask, b));
}

KT_AVX2 inline __m256d step4 (__m256d p, __m256d z, double c) noexcept
{
    return _mm256_add_pd (_mm256_mul_pd (p, z), _mm256_set1_pd (c));
}

template <bool tangent>
KT_AVX2 inline __m256d kernel4 (__m256d x) noexcept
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

// Handles whole groups of four and returns how many values it did; lanes out of range get the library's.
template <bool tangent>
KT_AVX2 int run4 (const double* x, double* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d v = _mm256_loadu_pd (x + i);
        const __m256d magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), v);
        const int ok = _mm256_movemask_pd (_mm256_cmp_pd (magnitude, _mm256_set1_pd (trigRange), _CMP_LE_OQ));
        const __m256d y = kernel4<tangent> (v);
        if (ok == 15)
        {
            _mm256_storeu_pd (out + i, y);
            continue;
        }
        alignas (32) double lanes[4];
        _mm256_store_pd (lanes, y);
        for (int l = 0; l < 4; ++l)
            out[i + l] = (ok >> l & 1) != 0 ? lanes[l] : (tangent ? std::tan (x[i + l]) : std::sin (x[i + l]));
    }
    return i;
}
#undef KT_AVX2

double librarySin (double x) noexcept { return std::sin (x); }
double libraryTan (double x) noexcept { return std::tan (x); }
} // namespace

double preciseSin (double x) noexcept
{
    const __m128d v = _mm_set1_pd (x);
    return (inRange (v) & 1) != 0 ? _mm_cvtsd_f64 (sin2 (v)) : std::sin (x);
}

double preciseTan (double x) noexcept
{
    const __m128d v = _mm_set1_pd (x);
    return (inRange (v) & 1) != 0 ? _mm_cvtsd_f64 (tan2 (v)) : std::tan (x);
}

void preciseSin (const double* x, double* out, int n) noexcept
{
    const int done = simd::avx2() ? run4<false> (x, out, n) : 0;
    run<sin2, librarySin> (x + done, out + done, n - done);
}

void preciseTan (const double* x, double* out, int n) noexcept
{
    const int done = simd::avx2() ? run4<true> (x, out, n) : 0;
    run<tan2, libraryTan> (x + done, out + done, n - done);
}

} // namespace kt::dsp
