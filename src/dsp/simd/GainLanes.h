#pragma once

// The amplifier's and the output's kernels over a lane width L (core/Lanes.h), written once for the
// four-wide baseline (BasicModules.cpp) and the eight-wide AVX2 unit (GainLanesAvx2.cpp, which
// includes this inside its AVX2 region). Every lane makes the scalar loop's operations in the same
// order. Each unit gets its own copy.

#include "core/Lanes.h"
#include "dsp/simd/Transpose8.h"

namespace kt::dsp
{
namespace
{
// A block of width x width floats turned around (rows of samples to rows of lanes and back).
template <class V, int W>
[[gnu::always_inline]] inline void turnAround (V (&r)[W]) noexcept
{
    if constexpr (W == 4)
        _MM_TRANSPOSE4_PS (r[0], r[1], r[2], r[3]);
    else
        transpose8 (r);
}

// The amplifier width samples at a time from sample `from` on (returns the sample where it stopped):
// (0 + x) times the gain, a gain not above 0 (or NaN) masked to +0; gains holds one per sample, or
// one for all when held.
template <class L>
int amplifyLanes (float* out, const float* in, const float* gains, bool held, int from, int count) noexcept
{
    constexpr int width = L::width;
    const L zero = L::zero();
    int j = from;
    if (held)
    {
        const L g (gains[0]);
        const L gain = keepWhere (g > zero, g);
        for (; j + width <= count; j += width)
            ((zero + L::loadu (in + j)) * gain).storeu (out + j);
        return j;
    }
    for (; j + width <= count; j += width)
    {
        const L g = L::loadu (gains + j);
        const L gain = keepWhere (g > zero, g);
        ((zero + L::loadu (in + j)) * gain).storeu (out + j);
    }
    return j;
}

// width lanes' DC blockers over count samples (width at a time; returns how many it did): lane l
// reads in[l] and writes out[l]; x1 / y1 hold each lane's last input and output, in and out.
template <class L>
int blockLanes (const float* const* in, float* const* out, const float* coef, const float* gain, float* x1, float* y1,
                int count) noexcept
{
    constexpr int width = L::width;
    using Vector = decltype (L {}.v);
    const L zero = L::zero();
    const L c = L::loadu (coef);
    const L g = L::loadu (gain);
    L px = L::loadu (x1);
    L py = L::loadu (y1);
    int j = 0;
    for (; j + width <= count; j += width)
    {
        Vector r[width];
        for (int l = 0; l < width; ++l)
            r[l] = L::loadu (in[l] + j).v;
        turnAround (r);
        for (int k = 0; k < width; ++k)
        {
            const L x = zero + L (r[k]);
            py = (x - px) + c * py;
            px = x;
            r[k] = (g * py).v;
        }
        turnAround (r);
        for (int l = 0; l < width; ++l)
            L (r[l]).storeu (out[l] + j);
    }
    px.storeu (x1);
    py.storeu (y1);
    return j;
}
} // namespace
} // namespace kt::dsp
