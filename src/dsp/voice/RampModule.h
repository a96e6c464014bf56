/*
 * A voice module for a one-shot ramp, whose position and curve persist between calls so that
 * successive blocks join up.
 */
#pragma once

#include "dsp/voice/EnvModule.h"
#include "patch/VoiceParams.h"
#include "dsp/voice/LfoModule.h"

namespace kt
{
class RampModule : public VoiceModule
{
public:

    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
    void displayValues (float& a, float& b) const override;

    // Longest run worked on at once.
    static constexpr int maxStretch = maxVoiceStretch;

private:
    // The position's step per sample.
    double incrementOf (const float* params, const VoiceContext& ctx) const noexcept;
    // Rebuilds the shape only when the curve parameter changes; call it before shape is read.
    void takeCurve (const float* params) noexcept;

    double sampleRate = 48000.0;
    // Stays within 0 and 1, held in double so that very small steps still add up over long ramps.
    double position = 0.0;
    float curve = -2.0f;
    dsp::SegmentCurve shape;
};
} // namespace kt
