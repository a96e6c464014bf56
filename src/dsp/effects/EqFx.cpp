#include "dsp/effects/EqFx.h"
#include "patch/EffectParams.h"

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
        dsp::highPassCoefficients (stages[0], sampleRate, params[EqParam::lowcut], 0.7071);
        dsp::biquadCoefficients (stages[1], dsp::biquadLowShelf, sampleRate, params[EqParam::low_freq], 0.7071, params[EqParam::low_gain]);
        dsp::biquadCoefficients (stages[2], dsp::biquadBell, sampleRate, params[EqParam::mid_freq], params[EqParam::mid_q], params[EqParam::mid_gain]);
        dsp::biquadCoefficients (stages[3], dsp::biquadHighShelf, sampleRate, params[EqParam::high_freq], 0.7071, params[EqParam::high_gain]);
        dsp::lowPassCoefficients (stages[4], sampleRate, params[EqParam::highcut], 0.7071);
    }

    const bool run[5] = { params[EqParam::lowcut] > 10.5f, std::abs (params[EqParam::low_gain]) > 0.01f, std::abs (params[EqParam::mid_gain]) > 0.01f,
                          std::abs (params[EqParam::high_gain]) > 0.01f, params[EqParam::highcut] < 19999.0f };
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
