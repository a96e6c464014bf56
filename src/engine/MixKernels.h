#pragma once

#include "core/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Vector loops behind the mixing of held voices, over a lane width L (core/Lanes.h): four wide for
// the baseline, eight wide in the AVX2 unit (MixKernelsAvx2.cpp, which includes this inside its AVX2
// region; each unit gets its own copy). Each gives exactly the values of the plain per-sample
// arithmetic (the same float operations per sample; maxima of values that are never NaN do not
// depend on the order in which they are taken), at any width.
namespace kt::mix
{
namespace
{
using simd::Lanes4;

// True when |a[i]| <= limit and |b[i]| <= limit for every i < n (false for any NaN).
template <class L = Lanes4>
inline bool allWithin (const float* a, const float* b, int n, float limit) noexcept
{
    constexpr int width = L::width;
    const L lim (limit);
    auto ok = L::zero() == L::zero();
    int i = 0;
    for (; i + width <= n; i += width)
    {
        ok = ok & (abs (L::loadu (a + i)) <= lim);
        ok = ok & (abs (L::loadu (b + i)) <= lim);
    }
    bool all = simd::all (ok);
    for (; i < n; ++i)
        all = all && (a[i] <= limit && a[i] >= -limit) && (b[i] <= limit && b[i] >= -limit);
    return all;
}

// True when every a[i] (i < n) equals v.
template <class L = Lanes4>
inline bool allEqual (const float* a, int n, float v) noexcept
{
    constexpr int width = L::width;
    const L x (v);
    auto ok = L::zero() == L::zero();
    int i = 0;
    for (; i + width <= n; i += width)
        ok = ok & (L::loadu (a + i) == x);
    bool all = simd::all (ok);
    for (; i < n; ++i)
        all = all && a[i] == v;
    return all;
}

// True when every a[i] (i < n) has exactly the bits of a[0] (so a NaN never matches, and -0 does not
// match 0): a stretch whose every sample is one value.
template <class L = Lanes4>
inline bool allSameBits (const float* a, int n) noexcept
{
    using Ints = typename simd::IntsOf<L>::type;
    constexpr int width = L::width;
    if (n <= 0)
        return true;
    const Ints first = bitsOf (L (a[0]));
    int i = 0;
    // A whole number other than 0 never converts to the float 0. A moving stretch mostly shows it in
    // its first samples: each vector is looked at as it comes.
    for (; i + width <= n; i += width)
        if (! simd::all (toFloat (bitsOf (L::loadu (a + i)) - first) == L::zero()))
            return false;
    bool same = true;
    uint32_t bits0, bits;
    std::memcpy (&bits0, a, sizeof (bits0));
    for (; i < n; ++i)
    {
        std::memcpy (&bits, a + i, sizeof (bits));
        same = same && bits == bits0;
    }
    return same;
}

// The largest |left[i]|, |right[i]| of a block (i < n) as the bits of a float, which for all but NaN
// order as the magnitudes do (every NaN lies above infinity): with skipNaN, NaNs count as 0. Whole
// numbers, so that a denormal counts as itself whatever the rounding mode says of denormals.
template <class L = Lanes4>
inline int32_t topMagnitudeBits (const float* left, const float* right, int n, bool skipNaN) noexcept
{
    using Ints = typename simd::IntsOf<L>::type;
    constexpr int width = L::width;
    constexpr int32_t infinityBits = 0x7f800000;
    const Ints magnitude (0x7fffffff), infinity (skipNaN ? infinityBits : 0x7fffffff);
    Ints top (0);
    int i = 0;
    for (; i + width <= n; i += width)
    {
        const Ints l = bitsOf (L::loadu (left + i)) & magnitude, r = bitsOf (L::loadu (right + i)) & magnitude;
        top = max (top, max (clearWhere (greaterMask (l, infinity), l), clearWhere (greaterMask (r, infinity), r)));
    }
    int32_t lanes[width];
    storeu (top, lanes);
    int32_t m = 0;
    for (int k = 0; k < width; ++k)
        m = lanes[k] > m ? lanes[k] : m;
    for (; i < n; ++i)
    {
        uint32_t bl, br;
        std::memcpy (&bl, left + i, sizeof (bl));
        std::memcpy (&br, right + i, sizeof (br));
        const int32_t l = (int32_t) (bl & 0x7fffffffu), r = (int32_t) (br & 0x7fffffffu);
        const int32_t kept = std::max (skipNaN && l > infinityBits ? 0 : l, skipNaN && r > infinityBits ? 0 : r);
        m = kept > m ? kept : m;
    }
    return m;
}

// A stretch of a voice at a steady pan: mixL[i] = gainL * ((outL[i] + offL) * fade[i & fadeMask]),
// mixR likewise from outR (from outL for a mono voice). When every mixed value lies within +-limit,
// adds them to left/right, raises peak to the largest |mixed| value (peak = peak > m ? peak : m) and
// returns true; otherwise writes nothing and returns false. A voice that does not fade reads a fade
// of ones (fadeMask 0): a product by one is exact, and one body serves both (a stolen voice and a
// steady one start in the same block, so a second body would be more code to bring in cold).
template <class L>
inline bool mixStretch (const float* outL, const float* outR, const float* fade, int fadeMask, int n, float offL,
                        float offR, float gainL, float gainR, float limit, float* left, float* right, float& peak) noexcept
{
    constexpr int width = L::width;
    constexpr int maxCount = 256;
    if (n > maxCount)
        return false;
    alignas (32) float mixL[maxCount], mixR[maxCount];
    const L gl (gainL), gr (gainR);
    const L ol (offL), orr (offR);
    const L lim (limit);
    auto ok = L::zero() == L::zero();
    L top = L::zero();
    int i = 0;
    for (; i + width <= n; i += width)
    {
        const L f = L::loadu (fade + (i & fadeMask));
        const L l = gl * ((L::loadu (outL + i) + ol) * f);
        const L r = gr * ((L::loadu (outR + i) + orr) * f);
        const L al = abs (l), ar = abs (r);
        ok = ok & ((al <= lim) & (ar <= lim));
        top = max (top, max (al, ar));
        l.store (mixL + i);
        r.store (mixR + i);
    }
    if (! simd::all (ok))
        return false;
    alignas (32) float tops[width];
    top.store (tops);
    float m = tops[0];
    for (int k = 1; k < width; ++k)
        m = m > tops[k] ? m : tops[k];
    for (; i < n; ++i)
    {
        const float f = fade[i & fadeMask];
        const float l = gainL * ((outL[i] + offL) * f);
        const float r = gainR * ((outR[i] + offR) * f);
        const float al = std::fabs (l), ar = std::fabs (r);
        if (! (al <= limit && ar <= limit))
            return false;
        mixL[i] = l;
        mixR[i] = r;
        const float level = al > ar ? al : ar;
        m = m > level ? m : level;
    }
    int j = 0;
    for (; j + width <= n; j += width)
    {
        (L::loadu (left + j) + L::load (mixL + j)).storeu (left + j);
        (L::loadu (right + j) + L::load (mixR + j)).storeu (right + j);
    }
    for (; j < n; ++j)
    {
        left[j] += mixL[j];
        right[j] += mixR[j];
    }
    peak = peak > m ? peak : m;
    return true;
}

template <class L = Lanes4>
inline bool mixSteady (const float* outL, const float* outR, int n, float offL, float offR, float gainL,
                       float gainR, float limit, float* left, float* right, float& peak) noexcept
{
    alignas (32) static constexpr float ones[8] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    static_assert (L::width <= 8);
    return mixStretch<L> (outL, outR, ones, 0, n, offL, offR, gainL, gainR, limit, left, right, peak);
}

// The same for a voice fading out as it is stolen: the fade's gain per sample in fade[0..n).
template <class L = Lanes4>
inline bool mixFading (const float* outL, const float* outR, const float* fade, int n, float offL, float offR,
                       float gainL, float gainR, float limit, float* left, float* right, float& peak) noexcept
{
    return mixStretch<L> (outL, outR, fade, -1, n, offL, offR, gainL, gainR, limit, left, right, peak);
}

// Several modules into one port, as the per-sample sum adds them: sum[i] = (0 + a[i]) + b[i], then
// sum[i] += c[i] for each further one (addInto).
template <class L = Lanes4>
inline void sumInto (float* sum, const float* a, const float* b, int n) noexcept
{
    constexpr int width = L::width;
    const L zero = L::zero();
    int i = 0;
    for (; i + width <= n; i += width)
        ((zero + L::loadu (a + i)) + L::loadu (b + i)).storeu (sum + i);
    for (; i < n; ++i)
        sum[i] = (0.0f + a[i]) + b[i];
}

template <class L = Lanes4>
inline void addInto (float* sum, const float* c, int n) noexcept
{
    constexpr int width = L::width;
    int i = 0;
    for (; i + width <= n; i += width)
        (L::loadu (sum + i) + L::loadu (c + i)).storeu (sum + i);
    for (; i < n; ++i)
        sum[i] += c[i];
}

// The terms of a route from a module's outputs over a stretch: sum[i] = a[i] * amount (an octave sum's
// first route), start + a[i] * amount (a linear sum's first route, from the parameter's base) and
// sum[i] += a[i] * amount (every later route). Each product and sum rounds as the plain loop's does.
template <class L = Lanes4>
inline void scaleInto (float* sum, const float* a, float amount, int n) noexcept
{
    constexpr int width = L::width;
    const L k (amount);
    int i = 0;
    for (; i + width <= n; i += width)
        (L::loadu (a + i) * k).storeu (sum + i);
    for (; i < n; ++i)
        sum[i] = a[i] * amount;
}

template <class L = Lanes4>
inline void scaleOnto (float* sum, float start, const float* a, float amount, int n) noexcept
{
    constexpr int width = L::width;
    const L k (amount), s (start);
    int i = 0;
    for (; i + width <= n; i += width)
        (s + L::loadu (a + i) * k).storeu (sum + i);
    for (; i < n; ++i)
        sum[i] = start + a[i] * amount;
}

template <class L = Lanes4>
inline void addScaled (float* sum, const float* a, float amount, int n) noexcept
{
    constexpr int width = L::width;
    const L k (amount);
    int i = 0;
    for (; i + width <= n; i += width)
        (L::loadu (sum + i) + L::loadu (a + i) * k).storeu (sum + i);
    for (; i < n; ++i)
        sum[i] += a[i] * amount;
}
} // namespace
} // namespace kt::mix
