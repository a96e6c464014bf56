#include "dsp/voice/RampModule.h"

#include <algorithm>

namespace kt
{
void RampModule::prepare (double rate)
{
    sampleRate = rate;
}

void RampModule::noteOn (VoiceContext&, const float*, bool retrigger, bool fresh)
{
    if (retrigger || fresh)
        position = 0.0;
}

float RampModule::tick (const float*, const float* params, VoiceContext& ctx)
{
    if (dsp::valueChanged (params[RampParam::curve], curve))
    {
        curve = params[RampParam::curve];
        shape.set (curve);
    }
    const float out = shape.shaped ((float) position);
    const double increment = params[RampParam::sync] >= 0.5f
                                 ? ctx.beatsPerSample / dsp::tempoDivisionBeats (params[RampParam::length])
                                 : 1000.0 / (std::max ((double) params[RampParam::time], 1.0) * sampleRate);
    position = std::min (1.0, position + increment);
    return out;
}

void RampModule::displayValues (float& a, float& b) const
{
    a = (float) position;
    b = -1.0f;
}
} // namespace kt
