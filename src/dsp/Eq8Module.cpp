#include "dsp/Eq8Module.h"

namespace kt
{
void Eq8Module::prepare (double rate)
{
    sampleRate = rate;
}

void Eq8Module::recompute (const float* params) noexcept
{
    for (int i = 0; i < dsp::EqBandBank::numParams; ++i)
    {
        // Only a value that is greater or smaller counts, so a NaN never triggers a redesign.
        if (params[i] > lastParams[i] || params[i] < lastParams[i])
        {
            for (int j = 0; j < dsp::EqBandBank::numParams; ++j)
                lastParams[j] = params[j];
            for (int b = 0; b < dsp::EqBandBank::numBands; ++b)
                dsp::setupEqBand (bank, b, params, sampleRate);
            outputGain = dsp::dbToGain (params[0]);
            return;
        }
    }
}

void Eq8Module::noteOn (VoiceContext&, const float* params, bool, bool fresh)
{
    if (! fresh)
        return;
    bank.clearState();
    recompute (params);
}

float Eq8Module::tick (const float* inputs, const float* params, VoiceContext&)
{
    if (countdown-- <= 1)
    {
        countdown = 16;
        recompute (params);
    }
    return dsp::processEqBankLeft (bank, inputs[0]) * outputGain;
}
} // namespace kt
