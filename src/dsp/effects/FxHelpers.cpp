#include "dsp/effects/FxHelpers.h"

#include "core/Lanes.h"
#include "patch/TempoDivisions.h"

#include <immintrin.h>

namespace kt::dsp
{
double divisionLengthBeats (float division) noexcept
{
    // The table clamps the index itself; only NaN and huge values need care before the cast.
    return divisionBeats (truncatedIndex (division, -1, 1000));
}

void LevelMatch::applyGains (const float* levelIn, float* left, float* right, int n, float offset) noexcept
{
    constexpr int chunk = 64;
    alignas (16) float followedIn[chunk];
    alignas (16) float followedOut[chunk];
    float eIn = energyIn, eOut = energyOut;
    const float k = coef;
    for (int from = 0; from < n; from += chunk)
    {
        const int m = std::min (chunk, n - from);
        float* const l = left + from;
        float* const r = right + from;
        for (int i = 0; i < m; ++i)
        {
            const float levelOut = l[i] * l[i] + r[i] * r[i] + offset;
            eIn += k * (levelIn[from + i] - eIn);
            eOut += k * (levelOut - eOut);
            followedIn[i] = eIn;
            followedOut[i] = eOut;
        }
        // Four at a time, std::clamp's choices lane by lane (a NaN stays NaN).
        int i = 0;
        for (; i + 4 <= m; i += 4)
        {
            using simd::Lanes4;
            const Lanes4 ratio = (Lanes4::load (followedIn + i) + 1.0e-12f) / (Lanes4::load (followedOut + i) + 1.0e-12f);
            const Lanes4 root = _mm_sqrt_ps (ratio.v);
            const Lanes4 g = select (root < 0.015625f, Lanes4 (0.015625f), select (Lanes4 (4.0f) < root, Lanes4 (4.0f), root));
            (Lanes4::loadu (l + i) * g).storeu (l + i);
            (Lanes4::loadu (r + i) * g).storeu (r + i);
        }
        for (; i < m; ++i)
        {
            const float g = std::clamp (std::sqrt ((followedIn[i] + 1.0e-12f) / (followedOut[i] + 1.0e-12f)), 0.015625f, 4.0f);
            l[i] *= g;
            r[i] *= g;
        }
    }
    energyIn = eIn;
    energyOut = eOut;
}

double syncedRateHz (double bpm, float division) noexcept
{
    return (bpm / 60.0) / std::max (divisionLengthBeats (division), 0.001);
}
} // namespace kt::dsp
