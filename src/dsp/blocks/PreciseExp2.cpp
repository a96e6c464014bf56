#include "dsp/blocks/PreciseExp2.h"
#include "core/Avx2Dispatch.h"

#include <array>
#include <cmath>
#include <immintrin.h>

namespace kt::dsp
{
namespace
{
// 2^x = 2^k * 2^f with k the nearest whole number to x and |f| <= 1/2; 2^f = e^(f ln 2) by its
// Taylor series, whose first term left out (degree 14) is below 5e-18 there.
constexpr int degree = 13;
constexpr double ln2 = 0.69314718055994530942;

// ln2^j / j! for j = 0..degree.
constexpr std::array<double, degree + 1> coefficients = []
{
    std::array<double, degree + 1> c {};
    c[0] = 1.0;
    for (int j = 1; j <= degree; ++j)
        c[j] = c[j - 1] * ln2 / (double) j;
    return c;
}();

// Adding 1.5 * 2^52 rounds to the nearest whole number.
constexpr double shifter = 0x1.8p52;

// The power of two 2^k for whole k in -1022..1023: the biased exponent put in place.
inline __m128d powerOfTwo (__m128d k) noexcept
{
    const __m128i biased = _mm_add_epi32 (_mm_cvtpd_epi32 (k), _mm_set1_epi32 (1023));
    return _mm_castsi128_pd (_mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52));
}

inline __m128d exp2Of (__m128d x) noexcept
{
    const __m128d k = _mm_sub_pd (_mm_add_pd (x, _mm_set1_pd (shifter)), _mm_set1_pd (shifter));
    const __m128d f = _mm_sub_pd (x, k);
    __m128d p = _mm_set1_pd (coefficients[degree]);
    for (int j = degree - 1; j >= 0; --j)
        p = _mm_add_pd (_mm_mul_pd (p, f), _mm_set1_pd (coefficients[(size_t) j]));
    return _mm_mul_pd (p, powerOfTwo (k));
}

// Lanes within the working range (false for NaN).
inline int inRange (__m128d x) noexcept
{
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), x);
    return _mm_movemask_pd (_mm_cmple_pd (magnitude, _mm_set1_pd (exp2Range)));
}

void run (const double* x, double* out, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const __m128d v = _mm_loadu_pd (x + i);
        const int ok = inRange (v);
        const __m128d y = exp2Of (v);
        if (ok == 3)
        {
            _mm_storeu_pd (out + i, y);
            continue;
        }
        double lanes[2];
        _mm_storeu_pd (lanes, y);
        out[i] = (ok & 1) != 0 ? lanes[0] : std::exp2 (x[i]);
        out[i + 1] = (ok & 2) != 0 ? lanes[1] : std::exp2 (x[i + 1]);
    }
    for (; i < n; ++i)
        out[i] = preciseExp2 (x[i]);
}

// The same operations four lanes at a time.
#define KT_AVX2 __attribute__ ((target ("avx2")))
KT_AVX2 inline __m256d exp2Of4 (__m256d x) noexcept
{
    const __m256d k = _mm256_sub_pd (_mm256_add_pd (x, _mm256_set1_pd (shifter)), _mm256_set1_pd (shifter));
    const __m256d f = _mm256_sub_pd (x, k);
    __m256d p = _mm256_set1_pd (coefficients[degree]);
    for (int j = degree - 1; j >= 0; --j)
        p = _mm256_add_pd (_mm256_mul_pd (p, f), _mm256_set1_pd (coefficients[(size_t) j]));
    const __m128i biased = _mm_add_epi32 (_mm256_cvtpd_epi32 (k), _mm_set1_epi32 (1023));
    const __m256d scale = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_cvtepu32_epi64 (biased), 52));
    return _mm256_mul_pd (p, scale);
}

// Handles whole groups of four and returns how many values it did; lanes out of range get the library's.
KT_AVX2 int run4 (const double* x, double* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d v = _mm256_loadu_pd (x + i);
        const __m256d magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), v);
        const int ok = _mm256_movemask_pd (_mm256_cmp_pd (magnitude, _mm256_set1_pd (exp2Range), _CMP_LE_OQ));
        const __m256d y = exp2Of4 (v);
        if (ok == 15)
        {
            _mm256_storeu_pd (out + i, y);
            continue;
        }
        alignas (32) double lanes[4];
        _mm256_store_pd (lanes, y);
        for (int l = 0; l < 4; ++l)
            out[i + l] = (ok >> l & 1) != 0 ? lanes[l] : std::exp2 (x[i + l]);
    }
    return i;
}
#undef KT_AVX2
} // namespace

double preciseExp2 (double x) noexcept
{
    const __m128d v = _mm_set1_pd (x);
    return (inRange (v) & 1) != 0 ? _mm_cvtsd_f64 (exp2Of (v)) : std::exp2 (x);
}

void preciseExp2 (const double* x, double* out, int n) noexcept
{
    const int done = simd::avx2() ? run4 (x, out, n) : 0;
    run (x + done, out + done, n - done);
}

} // namespace kt::dsp
