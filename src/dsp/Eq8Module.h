#pragma once

#include "dsp/EqBandBank.h"
#include "engine/Module.h"

namespace kt
{
// Per-voice eight-band parametric EQ (kind "peq" on the voice side).
class Eq8Module : public VoiceModule
{
public:
    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

    const dsp::EqBandBank& bands() const noexcept { return bank; }

private:
    // When any of the 41 values moved since the last design, redesigns the bands whose values moved
    // (every band on the first design after prepare).
    void recompute (const float* params) noexcept;

    dsp::EqBandBank bank;
    double sampleRate = 48000.0;
    float outputGain = 1.0f;
    int countdown = 0;
    bool designed = false;
    float lastParams[dsp::EqBandBank::numParams] {};
};
} // namespace kt
