/*
 * Filters a stereo block in place through the bank's bands in series, each a run of biquad stages
 * with separate left and right state, then applies the output level. The bands are designed again
 * only when a parameter differs from the copy kept from the last design.
 */
#include "dsp/effects/Eq8Fx.h"
#include "patch/VoiceParams.h"

#include "dsp/effects/FxHelpers.h"

#include <algorithm>

namespace kt
{
void Eq8Fx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    reset();
}

void Eq8Fx::reset()
{
    bank.clearState();
    // No parameter comes near this value, so the next process designs every band again, as a new
    // sample rate demands.
    std::fill (std::begin (lastParams), std::end (lastParams), -1.0e9f);
}

void Eq8Fx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    constexpr int count = dsp::EqBandBank::numParams;
    if (! std::equal (params, params + count, lastParams))
    {
        std::copy (params, params + count, lastParams);
        for (int b = 0; b < dsp::EqBandBank::numBands; ++b)
            dsp::setupEqBand (bank, b, params, sampleRate);
    }
    const float outGain = dsp::dbToGain (params[Eq8Param::output]);

    for (int i = 0; i < numSamples; ++i)
    {
        float l = left[i];
        float r = right[i];
        for (int b = 0; b < dsp::EqBandBank::numBands; ++b)
        {
            dsp::BiquadStage* s = bank.band (b);
            // A band with a count of zero leaves the signal as it is.
            for (int k = 0; k < bank.counts[b]; ++k)
            {
                l = s[k].processLeft (l);
                r = s[k].processRight (r);
            }
        }
        l *= outGain;
        r *= outGain;
        left[i] = l;
        right[i] = r;
        if (display != nullptr)
            display->push ((l + r) * 0.5f);
    }
    dsp::flushStageStates (bank.stages, dsp::EqBandBank::numBands * dsp::EqBandBank::stagesPerBand);
}
} // namespace kt
