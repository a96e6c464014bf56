#include "dsp/Eq8Module.h"

namespace kt
{
void Eq8Module::prepare (double rate)
{
    sampleRate = rate;
    designed = false;
}

void Eq8Module::recompute (const float* params) noexcept
{
    // Only a value that is greater or smaller counts, so a NaN never triggers a redesign.
    auto moved = [&] (int i) noexcept { return params[i] > lastParams[i] || params[i] < lastParams[i]; };
    bool any = false;
    for (int i = 0; i < dsp::EqBandBank::numParams && ! any; ++i)
        any = moved (i);
    if (! any)
        return;

    // A band's design depends on its own five values only: the bands that did not move keep theirs.
    for (int b = 0; b < dsp::EqBandBank::numBands; ++b)
    {
        const int first = 1 + b * 5;
        bool bandMoved = false;
        for (int i = first; i < first + 5 && ! bandMoved; ++i)
            bandMoved = moved (i);
        if (bandMoved || ! designed)
            dsp::setupEqBand (bank, b, params, sampleRate);
    }
    outputGain = dsp::dbToGain (params[0]);
    designed = true;
    for (int j = 0; j < dsp::EqBandBank::numParams; ++j)
        lastParams[j] = params[j];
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

void Eq8Module::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}
} // namespace kt
