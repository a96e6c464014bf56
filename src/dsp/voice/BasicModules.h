#pragma once

#include "core/Module.h"
#include "patch/VoiceParams.h"

namespace kt
{
// Amplifier (kind "vca"): input 0 times the gain parameter 0; a gain that is not
// above 0 (or not a number) gives silence.
class VcaModule : public VoiceModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
};

// Ring modulator (kind "ring"): inputs 0 in and 1 mod; parameter 0 is the mix.
class RingModule : public VoiceModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
};

// End of the voice graph (kind "output"): a 10 Hz DC blocker and the voice level.
// Parameters: 0 level (dB), 1 pan. The pan of the last sample is kept for the mixer.
class OutputModule : public VoiceModule
{
public:
    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
    // Outputs of several voices whose parameters hold still run their blockers side by side (a voice
    // that started earlier runs its first samples on its own first).
    int processTogether (const ProcessCall* calls, int count) noexcept override;
    bool joinsUnequalCounts() const noexcept override { return true; }
    // processTogether with the eight-lane AVX2 form allowed or not (the four-lane form otherwise).
    static int runTogether (const ProcessCall* calls, int count, bool avx2) noexcept;

    float pan = 0.0f;
    float dcCoef = 1.0f;
    float lastIn = 0.0f;
    float lastOut = 0.0f;

private:
    float gainFor (float db) noexcept;
    // Up to eight calls (four without AVX2; of this kind, held parameters, one input; stretches that end
    // together) at once.
    static void runLanes (const ProcessCall* calls, int lanes, bool avx2) noexcept;

    // The level last turned into a gain, and that gain (the conversion is only redone when it moves).
    float knownDb = 0.0f;
    float knownGain = 1.0f;
    bool gainKnown = false;
};

// Voice scope tap (kind "scope"): passes input 0 through; its parameters only steer drawing.
class ScopeModule : public VoiceModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
};
} // namespace kt
