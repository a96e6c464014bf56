#pragma once

#include "dsp/voice/WaveguideVoice.h"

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

    float lastDamping = -1.0f, lastPosition = -1.0f, darkAmount = 0.0f, positionGain = 1.0f;
    float darkFrequency = -1.0f, darkCutoff = 18000.0f;
    dsp::ToneHoldBand toneHold;
};
} // namespace kt
