#pragma once

#include "core/Module.h"

namespace kt
{
// Per-voice waveshaper (kind "drive"): five shapes with automatic level
// compensation, or a bit crusher with a falling hold clock.
// Parameters: 0 mode, 1 drive (dB), 2 mix, 3 output (dB). Input 0: in.
class DriveModule : public VoiceModule
{
public:
    DriveModule() noexcept;

    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

    float sampleRate = 48000.0f;
    float crushPhase = 1.0f;  // hold clock, 0..1
    float crushHeld = 0.0f;   // value the crusher holds
    float levelCoef = 0.0f;   // 80 ms power follower
    float msReference = 0.0f; // smoothed square of the undriven shape
    float msDriven = 0.0f;    // smoothed square of the driven shape
};
} // namespace kt
