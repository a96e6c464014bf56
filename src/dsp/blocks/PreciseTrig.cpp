/*
 * Computes sine and tangent for single doubles or arrays by reducing the angle to a quarter-turn
 * remainder and evaluating polynomials on it. Arrays go through groups of four where AVX2 is
 * present, then pairs, then a last single value. Each lane is checked against the working range,
 * and one outside it, or NaN, takes the standard library's result instead. The array forms accept
 * out equal to x, since a value is read before its place is written.
 */
#include "dsp/blocks/PreciseTrig.h"
#include "core/Avx2Dispatch.h"
#include "dsp/simd/PreciseTrigAvx2.h"

#include <cmath>
#include <immintrin.h>
#include <initializer_list>

namespace kt::dsp
{
namespace
{
using namespace trig;

inline __m128d mul (__m128d a, __m128d b) noexcept { return _mm_mul_pd (a, b); }
inline __m128d add (__m128d a, double b) noexcept { return _mm_add_pd (a, _mm_set1_pd (b)); }
// The mask must be all ones or all zeros in each lane, as the comparisons here give it.
inline __m128d select (__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
}

struct Reduced
{
    __m128d r, z;     // x - k pi / 2, and its square
    __m128i quadrant; // k in the low bits
};

// Adding the large shifter rounds x * 2 / pi to a whole number and leaves it in the low mantissa
// bits; subtracting it again gives k as a double. Pi / 2 is taken off in three parts because the
// rounding error of a single constant would grow with k. The order of these operations matters, so
// they must not be regrouped.
inline Reduced reduce (__m128d x) noexcept
{
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (twoOverPi)), _mm_set1_pd (shifter));
    const __m128d k = _mm_sub_pd (shifted, _mm_set1_pd (shifter));
    __m128d r = _mm_sub_pd (x, _mm_mul_pd (k, _mm_set1_pd (halfPi1)));
    r = _mm_sub_pd (r, _mm_mul_pd (k, _mm_set1_pd (halfPi2)));
    r = _mm_sub_pd (r, _mm_mul_pd (k, _mm_set1_pd (halfPi3)));
    return { r, _mm_mul_pd (r, r), _mm_castpd_si128 (shifted) };
}

// r is added last, so the rounding of the small correction hardly touches the result.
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
    // SSE2 has no 64-bit equality test, so the low 32 bits of each lane are copied over both of
    // its halves and compared there. The bit asked for must therefore lie in the low 32.
    const __m128i b = _mm_set1_epi64x (bit);
    return _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_shuffle_epi32 (_mm_and_si128 (quadrant, b), _MM_SHUFFLE (2, 2, 0, 0)),
                                              _mm_shuffle_epi32 (b, _MM_SHUFFLE (2, 2, 0, 0))));
}

// Odd quadrants take the cosine, and bit 2 flips the sign. For x = 3, k is 2 and r is -0.14159:
// the sine polynomial gives -0.14112 and the flip makes it 0.14112.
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
    // For x = 2, k is 1 and r is 0.4292, so the quotient is 0.9093 / 0.4161 and the odd quadrant's
    // sign flip gives -2.185.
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
    // Clearing the sign bit gives the absolute value, so one comparison covers both ends of the
    // range.
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), x);
    return _mm_movemask_pd (_mm_cmple_pd (magnitude, _mm_set1_pd (trigRange)));
}

// The kernel and the library function are template arguments, so one loop serves sine and tangent
// with direct calls.
template <__m128d (*kernel) (__m128d), double (*library) (double)>
inline void run (const double* x, double* out, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const __m128d v = _mm_loadu_pd (x + i);
        const int ok = inRange (v);
        // The kernel runs on both lanes even if one is out of range; that lane's result is dropped
        // below.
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
        // The last value fills both lanes and goes through the same kernel, so it gets the same
        // bits as it would in a pair.
        const __m128d v = _mm_set1_pd (x[i]);
        out[i] = (inRange (v) & 1) != 0 ? _mm_cvtsd_f64 (kernel (v)) : library (x[i]);
    }
}

// Handles whole groups of four and returns how many values it did; lanes out of range get the library's.
template <bool tangent>
KT_TRIG_AVX2 int run4 (const double* x, double* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d v = _mm256_loadu_pd (x + i);
        const __m256d magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), v);
        // The ordered comparison is false for NaN, so such a lane falls to the library; 15 means
        // that all four lanes are in range.
        const int ok = _mm256_movemask_pd (_mm256_cmp_pd (magnitude, _mm256_set1_pd (trigRange), _CMP_LE_OQ));
        const __m256d y = trigLanes<tangent> (v);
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
    // With AVX2, seven values split into four here and a pair and a single in run; without it,
    // done is 0 and run takes them all.
    const int done = simd::avx2() ? run4<false> (x, out, n) : 0;
    run<sin2, librarySin> (x + done, out + done, n - done);
}

void preciseTan (const double* x, double* out, int n) noexcept
{
    const int done = simd::avx2() ? run4<true> (x, out, n) : 0;
    run<tan2, libraryTan> (x + done, out + done, n - done);
}

} // namespace kt::dsp
