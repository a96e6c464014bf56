#include "plugin/BlockPeaks.h"

#include "core/Lanes.h"

#include <cmath>

namespace kt
{
namespace
{
// One frame at a time, for what the lanes leave over: a NaN leaves the running peak as it was.
struct ScalarPeaks
{
    float left = 0.0f;
    float right = 0.0f;
    bool finite = true;

    void add (float l, float r) noexcept
    {
        const float al = std::fabs (l), ar = std::fabs (r);
        left = al > left ? al : left;
        right = ar > right ? ar : right;
        const float sum = l + r;
        finite = finite && std::isfinite (sum);
    }
};
} // namespace

BlockPeaks measureBlockPeaks (const float* left, const float* right, int numSamples) noexcept
{
    ScalarPeaks tail;
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    using simd::Lanes4;
    if (numSamples >= Lanes4::width)
    {
        // max (x, peak) keeps the peak where x is NaN, so the running peaks never turn NaN.
        Lanes4 peakL = Lanes4::zero(), peakR = Lanes4::zero();
        auto allFinite = simd::allLanes4();
        for (; i + Lanes4::width <= numSamples; i += Lanes4::width)
        {
            const Lanes4 l = Lanes4::loadu (left + i);
            const Lanes4 r = Lanes4::loadu (right + i);
            peakL = simd::max (simd::abs (l), peakL);
            peakR = simd::max (simd::abs (r), peakR);
            const Lanes4 sum = l + r;
            const Lanes4 zeroIfFinite = sum - sum;
            allFinite = allFinite & (zeroIfFinite == zeroIfFinite);
        }
        alignas (16) float ls[Lanes4::width], rs[Lanes4::width];
        peakL.store (ls);
        peakR.store (rs);
        for (int k = 0; k < Lanes4::width; ++k)
        {
            tail.left = ls[k] > tail.left ? ls[k] : tail.left;
            tail.right = rs[k] > tail.right ? rs[k] : tail.right;
        }
        tail.finite = simd::all (allFinite);
    }
#endif
    for (; i < numSamples; ++i)
        tail.add (left[i], right[i]);
    return { tail.left, tail.right, tail.finite };
}
} // namespace kt
