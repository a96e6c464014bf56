#include "dsp/effects/DriveFx.h"
#include "patch/VoiceParams.h"

#include "core/Lanes.h"
#include "dsp/blocks/DriveShape.h"
#include "dsp/effects/FxHelpers.h"
#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <cmath>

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
    float msRef = msReference, msDrv = msDriven;
    const float k = levelCoef;
    for (int i = 0; i < numSamples; ++i)
    {
        const float xl = left[i];
        const float xr = right[i];
        // { reference left, reference right, driven left, driven right }
        Lanes shaped = shapeLanes<shape> (Lanes { xl, xr, pre * xl, pre * xr });
        if constexpr (shape == dsp::driveAsym)
        {
            // Both paths lose their offset before the level match, so that the match compares what
            // is heard and the driven sound keeps the level of the undriven one.
            for (int lane = 0; lane < 4; ++lane)
                shaped[lane] = shapeBlockers[lane].process (shaped[lane]);
        }
        const float refL = shaped[0], refR = shaped[1], drvL = shaped[2], drvR = shaped[3];
        msRef += k * (refL * refL + refR * refR - msRef);
        msDrv += k * (drvL * drvL + drvR * drvR - msDrv);
        const float gain = std::clamp (std::sqrt ((msRef + 1.0e-12f) / (msDrv + 1.0e-12f)), 0.015625f, 4.0f);
        left[i] = (xl + mix * (drvL * gain - xl)) * outGain;
        right[i] = (xr + mix * (drvR * gain - xr)) * outGain;
    }
    msReference = msRef;
    msDriven = msDrv;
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
