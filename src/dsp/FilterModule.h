#pragma once

#include "dsp/SignalFunctions.h"
#include "engine/Module.h"

namespace kt
{
namespace dsp
{
// Four-pole zero-delay-feedback ladder with seven responses and three characters.
struct LadderFilter
{
    // Internal responses of process().
    enum Response : int
    {
        lowPass12 = 0,
        lowPass24 = 1,
        highPass12 = 2,
        bandPass12 = 3,
        highPass24 = 4,
        bandPass24 = 5,
        notch = 6
    };

    double sampleRate = 48000.0;
    float g = 0.0f;
    float k = 0.0f;
    float cachedCutoff = -1.0f, cachedResonance = -1.0f;
    float s[4] {};

    // Recomputes g and k only when cutoff or resonance moved (a NaN never counts as a move).
    void update (float cutoff, float resonance) noexcept;
    void clear() noexcept { s[0] = s[1] = s[2] = s[3] = 0.0f; }
    // One sample; character 0 ladder, 1 clean, 2 acid.
    float process (int type, int character, float x, float driveGain) noexcept;
    // The same sample with the character and response fixed at compile time.
    template <int C, int T>
    float step (float x, float driveGain) noexcept;
    template <int C>
    float processAs (int type, float x, float driveGain) noexcept;
};
} // namespace dsp

// Per-voice resonant filter (kind "filter"): the ladder with input drive and level
// compensation, or a formant mode of three band-passes following a vowel.
// Parameters: mode, cutoff, resonance, drive, keytrack, character, vowel.
class FilterModule : public VoiceModule
{
public:
    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

    bool isCompensating() const noexcept { return compensating; }

private:
    template <int C, int T>
    void processLadder (float* out, const float* in, const float* params, int paramStride, int count,
                        const double* pitchAt, const double* beatAt, VoiceContext& ctx) noexcept;
    float formantTick (float x, const float* params, float cutoff, float driveGain) noexcept;
    float compensate (float reference, float driven) noexcept;

    dsp::LadderFilter driven, reference;
    float levelCoef = 0.0f;
    float msReference = 0.0f, msDriven = 0.0f;
    bool compensating = false;
    dsp::BiquadStage formant[3];
    float formantGain[3] {};
    double formantRate = 48000.0;
    int formantCountdown = 0;

    float lastDriveDb = 0.0f, driveGain = 1.0f;
};
} // namespace kt
