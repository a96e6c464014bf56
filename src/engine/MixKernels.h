#pragma once

#include "core/Lanes.h"

#include <cmath>

// Vector loops behind the mixing of held voices: each gives exactly the values of the plain
// per-sample arithmetic (the same float operations per sample; maxima of values that are never NaN
// do not depend on the order in which they are taken).
namespace kt::mix
{
using simd::Lanes4;

// True when |a[i]| <= limit and |b[i]| <= limit for every i < n (false for any NaN).
inline bool allWithin (const float* a, const float* b, int n, float limit) noexcept
{
    const Lanes4 lim (limit);
    auto ok = simd::allLanes4();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        ok = ok & (abs (Lanes4::loadu (a + i)) <= lim);
        ok = ok & (abs (Lanes4::loadu (b + i)) <= lim);
    }
    bool all = simd::all (ok);
    for (; i < n; ++i)
        all = all && (a[i] <= limit && a[i] >= -limit) && (b[i] <= limit && b[i] >= -limit);
    return all;
}

// True when every a[i] (i < n) equals v.
inline bool allEqual (const float* a, int n, float v) noexcept
{
    const Lanes4 x (v);
    auto ok = simd::allLanes4();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        ok = ok & (Lanes4::loadu (a + i) == x);
    bool all = simd::all (ok);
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
    const Lanes4 gl (gainL), gr (gainR);
    const Lanes4 ol (offL), orr (offR);
    const Lanes4 lim (limit);
    auto ok = simd::allLanes4();
    Lanes4 top = Lanes4::zero();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Lanes4 l = gl * (Lanes4::loadu (outL + i) + ol);
        const Lanes4 r = gr * (Lanes4::loadu (outR + i) + orr);
        const Lanes4 al = abs (l), ar = abs (r);
        ok = ok & ((al <= lim) & (ar <= lim));
        top = max (top, max (al, ar));
        l.store (mixL + i);
        r.store (mixR + i);
    }
    if (! simd::all (ok))
        return false;
    alignas (16) float tops[4];
    top.store (tops);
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
        (Lanes4::loadu (left + j) + Lanes4::load (mixL + j)).storeu (left + j);
        (Lanes4::loadu (right + j) + Lanes4::load (mixR + j)).storeu (right + j);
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
