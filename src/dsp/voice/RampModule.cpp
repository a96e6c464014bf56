/*
 * Puts out a ramp that climbs once from 0 to 1 and stays there, bent by a curve. noteOn rewinds
 * the position, and tick and process both move it on, so either can continue where the other
 * stopped. Held parameters let process work in stretches; otherwise it goes through
 * processByTicks.
 */
#include "dsp/voice/RampModule.h"

#include "dsp/simd/FloatExp.h"

#include <algorithm>

namespace kt
{
void RampModule::prepare (double rate)
{
    sampleRate = rate;
}

void RampModule::noteOn (VoiceContext&, const float*, bool retrigger, bool fresh)
{
    // A note that neither retriggers nor is fresh lets the ramp run on.
    if (retrigger || fresh)
        position = 0.0;
}

void RampModule::takeCurve (const float* params) noexcept
{
    if (dsp::valueChanged (params[RampParam::curve], curve))
    {
        curve = params[RampParam::curve];
        shape.set (curve);
    }
}

double RampModule::incrementOf (const float* params, const VoiceContext& ctx) const noexcept
{
    // For example, 500 ms at 48000 Hz steps by 1/24000, reaching the end after 24000 samples. The
    // 1 ms floor prevents a division by zero.
    return params[RampParam::sync] >= 0.5f ? ctx.beatsPerSample / dsp::tempoDivisionBeats (params[RampParam::length])
                                           : 1000.0 / (std::max ((double) params[RampParam::time], 1.0) * sampleRate);
}

float RampModule::tick (const float*, const float* params, VoiceContext& ctx)
{
    takeCurve (params);
    // Read before the step, so the first sample after a restart is the curve at 0.
    const float out = shape.shaped ((float) position);
    position = std::min (1.0, position + incrementOf (params, ctx));
    return out;
}

void RampModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                          int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (count <= 0)
        return;
    if (paramStride != 0)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    // Held parameters: one curve and one step for the stretch; a bent curve takes its exponentials
    // together.
    takeCurve (params);
    const double increment = incrementOf (params, ctx);
    for (int done = 0; done < count; done += maxStretch)
    {
        const int n = std::min (maxStretch, count - done);
        float* y = out + done;
        for (int m = 0; m < n; ++m)
        {
            // y first holds the bare positions, which are already the result for a linear curve.
            y[m] = (float) position;
            position = std::min (1.0, position + increment);
        }
        if (shape.linear)
            continue;
        alignas (32) float e[maxStretch];
        for (int m = 0; m < n; ++m)
            e[m] = -shape.curveK * y[m];
        // The exponentials overwrite the positions in y, which are no longer needed once e is
        // filled.
        dsp::expFloats (e, y, n);
        for (int m = 0; m < n; ++m)
            y[m] = shape.curveNorm * (1.0f - y[m]);
    }
    // Leaves the context at the stretch's last sample; the early return on an empty count keeps
    // this index valid.
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}

void RampModule::displayValues (float& a, float& b) const
{
    a = (float) position;
    b = -1.0f;
}
} // namespace kt
