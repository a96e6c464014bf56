#pragma once

#include "dsp/voice/WaveguideVoice.h"

#include <vector>

namespace kt
{
// A pipe played by a reed or an air jet (kind "pipe"). Parameters: tune, decay, damping,
// level, breath, reed (jet length in "blow"), noise, track, mode ("reed", "blow").
class PipeModule : public WaveguideVoice
{
public:
    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

private:
    static constexpr int airSize = 8192;

    float airNoise (float frequency) noexcept;
    void airCoefficients (float frequency) noexcept;
    // The stretch loop of process when the parameters hold still and the engine plays steadily.
    // rows: the parameters of each sample, rowStride floats apart (0: one row for all), read for the
    // breath, and for the tune when it moves (tuneStride, else 0); params: the first row.
    void processHeld (float* out, const float* params, const float* rows, int rowStride, int tuneStride, int count,
                      const double* pitchAt, const VoiceContext& ctx) noexcept;
    // processHeld's loop for the baseline instruction set (Wide false) or AVX2 (PipeHeld.h).
    template <bool Wide>
    void runHeld (float* out, const float* params, const float* rows, int rowStride, int tuneStride, int count,
                  const double* pitchAt, const VoiceContext& ctx) noexcept;
    void processHeldAvx2 (float* out, const float* params, const float* rows, int rowStride, int tuneStride, int count,
                          const double* pitchAt, const VoiceContext& ctx) noexcept;

    uint32_t flutterRng = 1779033703u, airRng = 3144134277u;
    std::vector<float> airBuffer;
    int airWrite = 0;
    float lastReed = -1.0f, darkAmount = 0.0f, lastFrequency = -1.0f, darkCutoff = 18000.0f, reedGain = 1.0f;
    dsp::ToneHoldBand toneHold;
    float airScale = 1.0f, rate2 = 48000.0f;
    float airFrequency = -1.0f, airHpCoef = 0.0f, airLpCoef = 0.0f, airGain = 0.0f;
    float airPrevNoise = 0.0f, airHp = 0.0f, airLp = 0.0f;
};
} // namespace kt
