#include "dsp/effects/EqFx.h"

#include "dsp/effects/FxHelpers.h"

#include <algorithm>
#include <cmath>

namespace kt
{
void EqFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    reset();
}

void EqFx::reset()
{
    for (auto& s : stages)
        s.clearState();
    std::fill (std::begin (lastParams), std::end (lastParams), -1.0f);
}

void EqFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    if (! std::equal (params, params + paramCount, lastParams))
    {
        std::copy (params, params + paramCount, lastParams);
        dsp::highPassCoefficients (stages[0], sampleRate, params[0], 0.7071);
        dsp::biquadCoefficients (stages[1], dsp::biquadLowShelf, sampleRate, params[1], 0.7071, params[2]);
        dsp::biquadCoefficients (stages[2], dsp::biquadBell, sampleRate, params[3], params[5], params[4]);
        dsp::biquadCoefficients (stages[3], dsp::biquadHighShelf, sampleRate, params[6], 0.7071, params[7]);
        dsp::lowPassCoefficients (stages[4], sampleRate, params[8], 0.7071);
    }

    const bool run[5] = { params[0] > 10.5f, std::abs (params[2]) > 0.01f, std::abs (params[4]) > 0.01f,
                          std::abs (params[7]) > 0.01f, params[8] < 19999.0f };
    dsp::BiquadStage* active[5];
    int count = 0;
    for (int k = 0; k < 5; ++k)
        if (run[k])
            active[count++] = &stages[k];
    if (count == 0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        float l = left[i];
        for (int k = 0; k < count; ++k)
            l = active[k]->processLeft (l);
        left[i] = l;
        float r = right[i];
        for (int k = 0; k < count; ++k)
            r = active[k]->processRight (r);
        right[i] = r;
    }
    dsp::flushStageStates (stages, 5);
}
} // namespace kt
