#pragma once

#include <cmath>
#include <immintrin.h>

// Vector loops behind the mixing of held voices: each gives exactly the values of the plain
// per-sample arithmetic (the same float operations per sample; maxima of values that are never NaN
// do not depend on the order in which they are taken).
namespace kt::mix
{

inline __m128 absOf (__m128 x) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), x); }

// True when |a[i]| <= limit and |b[i]| <= limit for every i < n (false for any NaN).
inline bool allWithin (const float* a, const float* b, int n, float limit) noexcept
{
    const __m128 lim = _mm_set1_ps (limit);
    __m128 ok = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        ok = _mm_and_ps (ok, _mm_cmple_ps (absOf (_mm_loadu_ps (a + i)), lim));
        ok = _mm_and_ps (ok, _mm_cmple_ps (absOf (_mm_loadu_ps (b + i)), lim));
    }
    bool all = _mm_movemask_ps (ok) == 15;
    for (; i < n; ++i)
        all = all && (a[i] <= limit && a[i] >= -limit) && (b[i] <= limit && b[i] >= -limit);
    return all;
}

// True when every a[i] (i < n) equals v.
inline bool allEqual (const float* a, int n, float v) noexcept
{
    const __m128 x = _mm_set1_ps (v);
    __m128 ok = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    int i = 0;
    for (; i + 4 <= n; i += 4)
        ok = _mm_and_ps (ok, _mm_cmpeq_ps (_mm_loadu_ps (a + i), x));
    bool all = _mm_movemask_ps (ok) == 15;
    for (; i < n; ++i)
        all = all && a[i] == v;
    return all;
}

// A stretch of a voice at a steady pan: mixL[i] = gainL * (outL[i] + offL), mixR likewise from outR
// (from outL for a mono voice). When every mixed value lies within +-limit, adds them to left/right,
// raises peak to the largest |mixed| value (peak = peak > m ? peak : m) and returns true; otherwise
// writes nothing and returns false.
inline bool mixSteady (const float* outL, const float* outR, int n, float offL, float offR, float gainL,
                       float gainR, float limit, float* left, float* right, float& peak) noexcept
{
    constexpr int maxCount = 256;
    if (n > maxCount)
        return false;
    alignas (16) float mixL[maxCount], mixR[maxCount];
    const __m128 gl = _mm_set1_ps (gainL), gr = _mm_set1_ps (gainR);
    const __m128 ol = _mm_set1_ps (offL), orr = _mm_set1_ps (offR);
    const __m128 lim = _mm_set1_ps (limit);
    __m128 ok = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    __m128 top = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 l = _mm_mul_ps (gl, _mm_add_ps (_mm_loadu_ps (outL + i), ol));
        const __m128 r = _mm_mul_ps (gr, _mm_add_ps (_mm_loadu_ps (outR + i), orr));
        const __m128 al = absOf (l), ar = absOf (r);
        ok = _mm_and_ps (ok, _mm_and_ps (_mm_cmple_ps (al, lim), _mm_cmple_ps (ar, lim)));
        top = _mm_max_ps (top, _mm_max_ps (al, ar));
        _mm_store_ps (mixL + i, l);
        _mm_store_ps (mixR + i, r);
    }
    if (_mm_movemask_ps (ok) != 15)
        return false;
    alignas (16) float tops[4];
    _mm_store_ps (tops, top);
    float m = tops[0];
    for (int k = 1; k < 4; ++k)
        m = m > tops[k] ? m : tops[k];
    for (; i < n; ++i)
    {
        const float l = gainL * (outL[i] + offL), r = gainR * (outR[i] + offR);
        const float al = std::fabs (l), ar = std::fabs (r);
        if (! (al <= limit && ar <= limit))
            return false;
        mixL[i] = l;
        mixR[i] = r;
        const float level = al > ar ? al : ar;
        m = m > level ? m : level;
    }
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        _mm_storeu_ps (left + j, _mm_add_ps (_mm_loadu_ps (left + j), _mm_load_ps (mixL + j)));
        _mm_storeu_ps (right + j, _mm_add_ps (_mm_loadu_ps (right + j), _mm_load_ps (mixR + j)));
    }
    for (; j < n; ++j)
    {
        left[j] += mixL[j];
        right[j] += mixR[j];
    }
    peak = peak > m ? peak : m;
    return true;
}

} // namespace kt::mix
