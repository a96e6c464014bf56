#include "dsp/BasicModules.h"

#include "dsp/SignalFunctions.h"

#include <numbers>

namespace kt
{
float VcaModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (ctx);
    const float gain = p[0] > 0.0f ? p[0] : 0.0f; // NaN fails the test too
    return inputs[0] * gain;
}

float RingModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (ctx);
    const float a = inputs[0];
    const float m = inputs[1];
    return a + p[0] * (a * m - a);
}

void OutputModule::prepare (double sampleRate)
{
    dcCoef = static_cast<float> (1.0 - 2.0 * std::numbers::pi * 10.0 / sampleRate);
}

void OutputModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    juce::ignoreUnused (ctx, params, retrigger);
    if (fresh)
        lastIn = lastOut = 0.0f;
}

float OutputModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (ctx);
    pan = p[1];
    const float x = inputs[0];
    const float y = x - lastIn + dcCoef * lastOut;
    lastIn = x;
    lastOut = y;
    return dsp::dbToGain (p[0]) * y;
}

float ScopeModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (p, ctx);
    return inputs[0];
}

void VcaModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}

void OutputModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                            int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}
} // namespace kt
