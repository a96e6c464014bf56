/*
 * Converts tempo divisions to rates and works out LevelMatch's gains in runs. applyGains measures
 * the output's power, has gains turn it into factors and scales both sides; the followers carry
 * over from run to run, so runs must come in time order.
 */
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

void LevelMatch::gains (const float* levelIn, const float* levelOut, float* gains, int n) noexcept
{
    alignas (16) float followedIn[gainRun];
    alignas (16) float followedOut[gainRun];
    n = std::min (n, gainRun);
    float eIn = energyIn, eOut = energyOut;
    const float k = coef;
    // Each follower value needs the one before, so this part stays scalar. It reads all of
    // levelOut before any gain is written, which is what lets gains share its array.
    for (int i = 0; i < n; ++i)
    {
        eIn += k * (levelIn[i] - eIn);
        eOut += k * (levelOut[i] - eOut);
        followedIn[i] = eIn;
        followedOut[i] = eOut;
    }
    energyIn = eIn;
    energyOut = eOut;
    // Four at a time, std::clamp's choices lane by lane (a NaN stays NaN).
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        using simd::Lanes4;
        const Lanes4 ratio = (Lanes4::load (followedIn + i) + 1.0e-12f) / (Lanes4::load (followedOut + i) + 1.0e-12f);
        const Lanes4 root = _mm_sqrt_ps (ratio.v);
        select (root < 0.015625f, Lanes4 (0.015625f), select (Lanes4 (4.0f) < root, Lanes4 (4.0f), root)).storeu (gains + i);
    }
    for (; i < n; ++i)
        gains[i] = std::clamp (std::sqrt ((followedIn[i] + 1.0e-12f) / (followedOut[i] + 1.0e-12f)), 0.015625f, 4.0f);
}

void LevelMatch::applyGains (const float* levelIn, float* left, float* right, int n, float offset) noexcept
{
    alignas (16) float g[gainRun];
    for (int from = 0; from < n; from += gainRun)
    {
        const int m = std::min (gainRun, n - from);
        float* const l = left + from;
        float* const r = right + from;
        for (int i = 0; i < m; ++i)
            g[i] = l[i] * l[i] + r[i] * r[i] + offset;
        // g goes in as output power and comes back as gains.
        gains (levelIn + from, g, g, m);
        for (int i = 0; i < m; ++i)
        {
            l[i] *= g[i];
            r[i] *= g[i];
        }
    }
}

double syncedRateHz (double bpm, float division) noexcept
{
    // At 120 bpm a one-beat division gives 2 Hz; the floor keeps a zero length from dividing by
    // zero.
    return (bpm / 60.0) / std::max (divisionLengthBeats (division), 0.001);
}
} // namespace kt::dsp
