#include "dsp/voice/DriveModule.h"
#include "patch/VoiceParams.h"

#include "dsp/blocks/DriveShape.h"
#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace
{
float followerCoef (float rate) noexcept
{
    return 1.0f - std::exp (-1.0f / (0.08f * rate));
}
} // namespace

DriveModule::DriveModule() noexcept
{
    levelCoef = followerCoef (sampleRate);
}

void DriveModule::prepare (double rate)
{
    sampleRate = static_cast<float> (rate);
    levelCoef = followerCoef (sampleRate);
}

void DriveModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    juce::ignoreUnused (ctx, params, retrigger);
    if (! fresh)
        return;
    crushPhase = 1.0f; // the first sample of a note is taken at once
    crushHeld = 0.0f;
    msReference = 0.0f;
    msDriven = 0.0f;
}

inline __attribute__ ((always_inline)) float DriveModule::sample (float x, const float* p) noexcept
{
    const int mode = static_cast<int> (p[DriveParam::mode]);
    float wet;

    if (mode == dsp::driveCrush)
    {
        const float amount = std::clamp (p[DriveParam::drive] / 48.0f, 0.0f, 1.0f);
        // The hold clock runs at 24 kHz at 0 dB and falls to 2 kHz at 48 dB.
        crushPhase += crushRate (amount, [] (float a) noexcept { return std::pow (1.0f / 12.0f, a); }) * 24000.0f / sampleRate;
        if (crushPhase >= 1.0f)
        {
            crushPhase -= std::floor (crushPhase);
            const float levels = std::exp2 (11.0f - 9.0f * amount); // 2048 down to 4
            float v;
            if (x < -1.0f)
                v = -levels;
            else if (x > 1.0f)
                v = levels;
            else
                v = x * levels;
            crushHeld = std::round (v) / levels;
        }
        wet = crushHeld;
    }
    else
    {
        const float reference = dsp::driveShape (mode, x);
        const float driven = dsp::driveShape (mode, driveGain (p[DriveParam::drive], dsp::dbToGain) * x);
        msReference += (reference * reference - msReference) * levelCoef;
        msDriven += (driven * driven - msDriven) * levelCoef;
        const float gain = std::sqrt ((msReference + 1e-12f) / (msDriven + 1e-12f));
        wet = driven * std::clamp (gain, 1.0f / 64.0f, 4.0f);
    }

    return outputGain (p[DriveParam::output], dsp::dbToGain) * (x + (wet - x) * p[DriveParam::mix]);
}

float DriveModule::tick (const float* inputs, const float* p, VoiceContext&) { return sample (inputs[0], p); }

void DriveModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                           int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (numInputs < 1 || count <= 0)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    // The samples of tick in a row (tick reads nothing of the context).
    float local[maxModuleParams];
    if (paramStride == 0)
    {
        std::copy (params, params + maxModuleParams, local);
        params = local;
    }
    const float* in = inputs[0];
    for (int j = 0; j < count; ++j)
        out[j] = sample (0.0f + in[j], params + (size_t) j * (size_t) paramStride);
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}
} // namespace kt
