#pragma once

#include "dsp/voice/WaveguideVoice.h"

#include <algorithm>
#include <cmath>

namespace kt
{
// Bowed string (kind "string"). Parameters: tune, decay, damping, level, bow, pressure,
// position, stiffness, track.
class StringModule : public WaveguideVoice
{
public:
    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

private:
    // The stretch loop of process when the parameters hold still and the engine plays steadily.
    // rows: the parameters of each sample, rowStride floats apart (0: one row for all), read for the
    // bow speed, and for the tune when it moves (tuneStride, else 0); params: the first row.
    void processHeld (float* out, const float* params, const float* rows, int rowStride, int tuneStride, int count, const double* pitchAt,
                      const VoiceContext& ctx) noexcept;
    // processHeld's loop for the baseline instruction set (Wide false) or AVX2 (StringHeld.h).
    template <bool Wide>
    void runHeld (float* out, const float* params, const float* rows, int rowStride, int tuneStride, int count,
                  const double* pitchAt, const VoiceContext& ctx) noexcept;
    void processHeldAvx2 (float* out, const float* params, const float* rows, int rowStride, int tuneStride, int count,
                          const double* pitchAt, const VoiceContext& ctx) noexcept;

    // The darkening and the pickup's gain of damping and position, worked out again only when one of
    // them moved (a held setting sees its own value again after the first sample).
    void followPlacing (float damping, float position) noexcept
    {
        if (damping != lastDamping || position != lastPosition)
        {
            lastDamping = damping;
            lastPosition = position;
            darkAmount = std::clamp ((damping - 0.25f) / 0.75f, 0.0f, 1.0f);
            darkFrequency = -1.0f;
            positionGain = position > 0.12f ? std::pow (10.0f, (position - 0.12f) * 14.7f / 20.0f) : 1.0f;
        }
    }

    float lastDamping = -1.0f, lastPosition = -1.0f, darkAmount = 0.0f, positionGain = 1.0f;
    float darkFrequency = -1.0f, darkCutoff = 18000.0f;
    dsp::ToneHoldBand toneHold;
};
} // namespace kt
