#include "dsp/effects/DriveFx.h"
#include "patch/VoiceParams.h"

#include "core/Lanes.h"
#include "dsp/blocks/DriveShape.h"
#include "dsp/effects/FxHelpers.h"
#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kt
{
namespace
{
// Four float lanes; each operation works lane by lane with plain IEEE single arithmetic.
using Lanes = simd::Vec4f;

inline Lanes broadcast (float v) noexcept
{
    return Lanes { v, v, v, v };
}

// dsp::softClip lane by lane.
inline Lanes softClipLanes (Lanes x) noexcept
{
    const Lanes x2 = x * x;
    const Lanes curve = x * (27.0f + x2) / (27.0f + 9.0f * x2);
    const Lanes high = x > broadcast (3.0f) ? broadcast (1.0f) : curve;
    return x < broadcast (-3.0f) ? broadcast (-1.0f) : high;
}

// dsp::driveShape lane by lane, for the curves without a libm call.
template <int shape>
inline Lanes shapeLanes (Lanes x) noexcept
{
    if constexpr (shape == dsp::driveSoft)
        return softClipLanes (x);
    else if constexpr (shape == dsp::driveHard)
        return x < broadcast (-1.0f) ? broadcast (-1.0f) : (broadcast (1.0f) < x ? broadcast (1.0f) : x);
    else
        return softClipLanes (x + 0.4f) - 0.3819972f;
}
} // namespace

template <int shape>
void DriveFx::runShaped (float* left, float* right, int numSamples, float pre, float mix, float outGain) noexcept
{
    // The level match of the driven sound to the reference one: its followers and gains are the
    // level match's, with no offset (a sum of squares plus 0 is itself).
    dsp::LevelMatch match;
    match.coef = levelCoef;
    match.energyIn = msReference;
    match.energyOut = msDriven;
    // In runs: the shapes (both paths of both sides of a sample in one vector, or four samples at a
    // time), then the followers and gains, then the mix four samples at a time, each making the
    // sample loop's operations.
    constexpr int run = dsp::LevelMatch::gainRun;
    alignas (16) float refLevel[run], gain[run], drivenL[run], drivenR[run];
    for (int from = 0; from < numSamples; from += run)
    {
        const int n = std::min (run, numSamples - from);
        float* const l = left + from;
        float* const r = right + from;
        int at = 0;
        if constexpr (shape != dsp::driveAsym)
        {
            // Without the blockers no sample waits on the one before: four samples at a time, each
            // stream of the four in its own vector.
            for (; at + 4 <= n; at += 4)
            {
                Lanes xl, xr;
                std::memcpy (&xl, l + at, sizeof (xl));
                std::memcpy (&xr, r + at, sizeof (xr));
                const Lanes refL = shapeLanes<shape> (xl), refR = shapeLanes<shape> (xr);
                const Lanes drvL = shapeLanes<shape> (pre * xl), drvR = shapeLanes<shape> (pre * xr);
                const Lanes refSum = refL * refL + refR * refR, drvSum = drvL * drvL + drvR * drvR;
                std::memcpy (refLevel + at, &refSum, sizeof (refSum));
                std::memcpy (gain + at, &drvSum, sizeof (drvSum));
                std::memcpy (drivenL + at, &drvL, sizeof (drvL));
                std::memcpy (drivenR + at, &drvR, sizeof (drvR));
            }
        }
        for (int i = at; i < n; ++i)
        {
            const float xl = l[i];
            const float xr = r[i];
            // { reference left, reference right, driven left, driven right }
            Lanes shaped = shapeLanes<shape> (Lanes { xl, xr, pre * xl, pre * xr });
            if constexpr (shape == dsp::driveAsym)
            {
                // Both paths lose their offset before the level match, so that the match compares what
                // is heard and the driven sound keeps the level of the undriven one.
                for (int lane = 0; lane < 4; ++lane)
                    shaped[lane] = shapeBlockers[lane].process (shaped[lane]);
            }
            refLevel[i] = shaped[0] * shaped[0] + shaped[1] * shaped[1];
            gain[i] = shaped[2] * shaped[2] + shaped[3] * shaped[3];
            drivenL[i] = shaped[2];
            drivenR[i] = shaped[3];
        }
        match.gains (refLevel, gain, gain, n);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            using simd::Lanes4;
            const Lanes4 g = Lanes4::load (gain + i);
            const Lanes4 xl = Lanes4::loadu (l + i), xr = Lanes4::loadu (r + i);
            ((xl + mix * (Lanes4::load (drivenL + i) * g - xl)) * outGain).storeu (l + i);
            ((xr + mix * (Lanes4::load (drivenR + i) * g - xr)) * outGain).storeu (r + i);
        }
        for (; i < n; ++i)
        {
            l[i] = (l[i] + mix * (drivenL[i] * gain[i] - l[i])) * outGain;
            r[i] = (r[i] + mix * (drivenR[i] * gain[i] - r[i])) * outGain;
        }
    }
    msReference = match.energyIn;
    msDriven = match.energyOut;
    if constexpr (shape == dsp::driveAsym)
        for (auto& b : shapeBlockers)
            b.flushDenormals();
}

void DriveFx::clearShapeBlockers() noexcept
{
    for (auto& b : shapeBlockers)
        b.reset();
}

void DriveFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    for (auto& s : sides)
        s.sampleRate = (float) rate;
    levelCoef = (float) (1.0 - std::exp (-1.0 / (0.08 * rate)));
    for (auto& b : shapeBlockers)
        b.prepare (rate);
}

void DriveFx::reset()
{
    for (auto& s : sides)
    {
        s.holdPhase = 1.0f;
        s.held = 0.0f;
    }
    msReference = 0.0f;
    msDriven = 0.0f;
    clearShapeBlockers();
}

void DriveFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    const float outGain = dsp::dbToGain (params[DriveParam::output]);
    const int mode = dsp::truncatedIndex (params[DriveParam::mode], -1, 1000);
    const float mix = params[DriveParam::mix];
    float* io[2] = { left, right };
    if (mode != dsp::driveAsym)
        clearShapeBlockers();

    if (mode == dsp::driveCrush)
    {
        const float amount = dsp::clampValue (params[DriveParam::drive] / 48.0f, 0.0f, 1.0f);
        const float levels = std::exp2 (11.0f - 9.0f * amount);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& side = sides[ch];
            const float advance = std::pow (1.0f / 12.0f, amount) * 24000.0f / side.sampleRate;
            float* x = io[ch];
            for (int i = 0; i < numSamples; ++i)
            {
                side.holdPhase += advance;
                if (side.holdPhase >= 1.0f)
                {
                    side.holdPhase -= std::floor (side.holdPhase);
                    side.held = std::round (std::clamp (x[i], -1.0f, 1.0f) * levels) / levels;
                }
                x[i] = (x[i] + mix * (side.held - x[i])) * outGain;
            }
        }
        return;
    }

    const float pre = dsp::dbToGain (params[DriveParam::drive]);
    switch (mode)
    {
        case dsp::driveSoft: runShaped<dsp::driveSoft> (left, right, numSamples, pre, mix, outGain); return;
        case dsp::driveHard: runShaped<dsp::driveHard> (left, right, numSamples, pre, mix, outGain); return;
        case dsp::driveAsym: runShaped<dsp::driveAsym> (left, right, numSamples, pre, mix, outGain); return;
        default: break;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        const float xl = left[i];
        const float xr = right[i];
        const float refL = dsp::driveShape (mode, xl);
        const float refR = dsp::driveShape (mode, xr);
        const float drvL = dsp::driveShape (mode, pre * xl);
        const float drvR = dsp::driveShape (mode, pre * xr);
        msReference += levelCoef * (refL * refL + refR * refR - msReference);
        msDriven += levelCoef * (drvL * drvL + drvR * drvR - msDriven);
        const float gain = std::clamp (std::sqrt ((msReference + 1.0e-12f) / (msDriven + 1.0e-12f)), 0.015625f, 4.0f);
        left[i] = (xl + mix * (drvL * gain - xl)) * outGain;
        right[i] = (xr + mix * (drvR * gain - xr)) * outGain;
    }
}
} // namespace kt
