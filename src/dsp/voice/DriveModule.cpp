/*
 * Distorts a voice's input with a gain-driven curve, or holds and rounds it in crush mode, then
 * blends the result with the dry signal and scales it. The per-sample work sits in sample, which
 * tick calls directly; process goes through runHeld when the parameters stand still and the mode
 * has a compiled curve, and through sample otherwise. Both routes share the two power followers,
 * so a note can pass between them mid-stream. The crusher has its own clock and held value, which
 * wait unchanged while a curve is in use.
 */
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
// One-pole coefficient for a time constant of 0.08 s: at 48000 Hz that is 3840 samples, giving
// about 0.00026 a sample.
float followerCoef (float rate) noexcept
{
    return 1.0f - std::exp (-1.0f / (0.08f * rate));
}

// The driven curve held at the level the undriven one has (power followers msRef and msDrv).
inline __attribute__ ((always_inline)) float levelledShape (int shape, float x, float inGain, float coef, float& msRef,
                                                            float& msDrv) noexcept
{
    // The curve runs twice, without and with the gain, and the ratio of the two smoothed powers
    // sets the level: powers of 0.25 and 1 give a gain of 0.5. The 1e-12 terms keep silence from
    // dividing by zero and make the gain 1 there.
    const float reference = dsp::driveShape (shape, x);
    const float driven = dsp::driveShape (shape, inGain * x);
    msRef += (reference * reference - msRef) * coef;
    msDrv += (driven * driven - msDrv) * coef;
    const float gain = std::sqrt ((msRef + 1e-12f) / (msDrv + 1e-12f));
    return driven * std::clamp (gain, 1.0f / 64.0f, 4.0f);
}
} // namespace

DriveModule::DriveModule() noexcept
{
    // Gives a usable coefficient for the default rate before prepare is called.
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
    // A note that is not fresh keeps the clock, the held value and the followers, so the sound
    // runs on without a jump.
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
        // The memo looks at the amount alone, so the division by sampleRate stays outside it and a
        // new rate takes effect at once. At 24 dB the amount is 0.5 and the clock runs near 6928
        // Hz.
        const float amount = std::clamp (p[DriveParam::drive] / 48.0f, 0.0f, 1.0f);
        // The hold clock runs at 24 kHz at 0 dB and falls to 2 kHz at 48 dB.
        crushPhase += crushRate (amount, [] (float a) noexcept { return std::pow (1.0f / 12.0f, a); }) * 24000.0f / sampleRate;
        if (crushPhase >= 1.0f)
        {
            // Keeping the fraction holds the average clock rate even when it does not divide the
            // sample rate.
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
        wet = levelledShape (mode, x, driveGain (p[DriveParam::drive], dsp::dbToGain), levelCoef, msReference, msDriven);
    }

    return outputGain (p[DriveParam::output], dsp::dbToGain) * (x + (wet - x) * p[DriveParam::mix]);
}

float DriveModule::tick (const float* inputs, const float* p, VoiceContext&) { return sample (inputs[0], p); }

// sample's shaping path over a stretch of held values: the curve fixed at compile time, the gains
// looked up once.
template <int Shape>
void DriveModule::runHeld (float* out, const float* in, const float* p, int count) noexcept
{
    const float inGain = driveGain (p[DriveParam::drive], dsp::dbToGain);
    const float outGain = outputGain (p[DriveParam::output], dsp::dbToGain);
    const float mix = p[DriveParam::mix], coef = levelCoef;
    float msRef = msReference, msDrv = msDriven;
    for (int j = 0; j < count; ++j)
    {
        const float x = 0.0f + in[j];
        const float wet = levelledShape (Shape, x, inGain, coef, msRef, msDrv);
        out[j] = outGain * (x + (wet - x) * mix);
    }
    msReference = msRef;
    msDriven = msDrv;
}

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
        // Held parameters must span maxModuleParams values, because the whole block is copied.
        std::copy (params, params + maxModuleParams, local);
        params = local;
    }
    const float* in = inputs[0];
    const int mode = static_cast<int> (params[DriveParam::mode]);
    // The mode indexes the table directly, so these four constants must stay 0 to 3 in the table's
    // order; other modes take the loop over sample.
    if (paramStride == 0 && mode >= dsp::driveSoft && mode <= dsp::driveAsym)
    {
        using Run = void (DriveModule::*) (float*, const float*, const float*, int) noexcept;
        static constexpr Run runs[4] { &DriveModule::runHeld<dsp::driveSoft>, &DriveModule::runHeld<dsp::driveHard>,
                                       &DriveModule::runHeld<dsp::driveFold>, &DriveModule::runHeld<dsp::driveAsym> };
        (this->*runs[mode]) (out, in, params, count);
    }
    else
        for (int j = 0; j < count; ++j)
            out[j] = sample (0.0f + in[j], params + (size_t) j * (size_t) paramStride);
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}
} // namespace kt
