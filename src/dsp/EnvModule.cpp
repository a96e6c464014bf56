/*
 * Shapes a voice's level over time: noteOn and noteOff pick the stage, and tick moves a position
 * from 0 to 1 through it and bends it with the shared curve. startLevel holds the level at which
 * an attack or release began, so a retrigger or an early release continues without a jump. The
 * output is that level times a velocity gain set at noteOn.
 */
#include "dsp/EnvModule.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace dsp
{
void SegmentCurve::set (float curve) noexcept
{
    curveK = 6.0f * curve;
    linear = std::abs (curveK) < 0.001f;
    // The factor scales the curve to end at 1. A curve of 0 would divide by zero, hence the linear
    // case. Curve 0.5 gives an exponent of 3 and a factor of about 1.052, so half the segment
    // already reaches about 0.82.
    curveNorm = linear ? 1.0f : 1.0f / (1.0f - std::exp (-curveK));
}

float SegmentCurve::shaped (float t) const noexcept
{
    return linear ? t : curveNorm * (1.0f - std::exp (-curveK * t));
}
} // namespace dsp

void EnvModule::prepare (double rate)
{
    stage = idle;
    level = 0.0f;
    segmentPos = 0.0f;
    samplesPerMs = (float) (0.001 * rate);
    msPerSample = (float) (1000.0 / rate);
}

void EnvModule::deriveShape (const float* params) noexcept
{
    if (! (dsp::valueChanged (params[pAttack], attack) || dsp::valueChanged (params[pDecay], decay)
           || dsp::valueChanged (params[pSustain], sustain) || dsp::valueChanged (params[pRelease], release)
           || dsp::valueChanged (params[pCurve], curve)))
        return;
    attack = params[pAttack];
    decay = params[pDecay];
    sustain = params[pSustain];
    release = params[pRelease];
    curve = params[pCurve];
    shape.set (curve);
}

float EnvModule::stepFor (float lengthMs) const noexcept
{
    const float samples = lengthMs * samplesPerMs;
    // A segment shorter than one sample, or of zero length, finishes in a single tick; 10 ms at 48
    // kHz steps by 1/480.
    return samples < 1.0f ? 1.0f : 1.0f / samples;
}

void EnvModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    deriveShape (params);
    // A note that is neither fresh nor retriggered keeps the running stage and level and takes
    // over only the new velocity gain.
    if (fresh || retrigger)
    {
        if (fresh)
        {
            level = 0.0f;
            startLevel = 0.0f;
        }
        else
        {
            startLevel = level;
        }
        segmentPos = 0.0f;
        msSinceStart = 0.0f;
        msSinceRelease = -1.0f;
        stage = attackStage;
    }
    // An amount of 0.5 with a source of 0.4 gives 0.7; an amount of 0 ignores the source.
    velocityGain = 1.0f - std::clamp (params[pVelocity], 0.0f, 1.0f) * (1.0f - ctx.sources[0]);
}

void EnvModule::noteOff()
{
    // A further note-off during the release must not restart the ramp from its current level.
    if (stage == attackStage || stage == decayStage || stage == sustainStage)
    {
        stage = releaseStage;
        segmentPos = 0.0f;
        startLevel = level;
    }
    msSinceRelease = 0.0f;
}

float EnvModule::tick (const float*, const float* params, VoiceContext&)
{
    deriveShape (params);
    msSinceStart += msPerSample;
    // A negative time marks a note that has not been released.
    if (msSinceRelease >= 0.0f)
        msSinceRelease += msPerSample;

    switch (stage)
    {
        case attackStage:
            segmentPos += stepFor (attack);
            if (segmentPos >= 1.0f)
            {
                stage = decayStage;
                segmentPos = 0.0f;
                level = 1.0f;
            }
            else
            {
                level = startLevel + (1.0f - startLevel) * shape.shaped (segmentPos);
            }
            break;
        case decayStage:
            segmentPos += stepFor (decay);
            if (segmentPos >= 1.0f)
            {
                stage = sustainStage;
                level = sustain;
            }
            else
            {
                // Computed afresh from the current sustain, so a sustain change in mid-decay bends
                // the rest of the curve toward the new level.
                level = 1.0f - (1.0f - sustain) * shape.shaped (segmentPos);
            }
            break;
        case sustainStage:
            level = params[pSustain];
            break;
        case releaseStage:
            segmentPos += stepFor (release);
            if (segmentPos >= 1.0f)
            {
                stage = idle;
                level = 0.0f;
            }
            else
            {
                level = startLevel * (1.0f - shape.shaped (segmentPos));
            }
            break;
        default: break;
    }
    return level * velocityGain;
}

void EnvModule::displayValues (float& a, float& b) const
{
    a = msSinceStart;
    b = msSinceRelease;
}

void EnvModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}
} // namespace kt
