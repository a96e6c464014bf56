#pragma once

#include "dsp/Waveguide.h"
#include "engine/Module.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace dsp
{
// Two one-pole low-passes in series whose coefficient follows a cutoff, recomputed only
// when the cutoff moves by more than 0.2 %.
struct ToneFilter
{
    float toneCoef = 1.0f, toneLp1 = 0.0f, toneLp2 = 0.0f, toneCutoff = -1.0f, rate = 48000.0f;

    void clear() noexcept
    {
        toneLp1 = toneLp2 = 0.0f;
        toneCutoff = -1.0f;
    }
    float process (float x, float cutoff) noexcept;
};

// Peak level that halves every 100 ms, relative to the module's level.
struct PeakFollower
{
    float peakLevel = 0.0f, peakDecay = 0.0f;

    void prepare (double sampleRate) noexcept;
    void follow (float out, float level) noexcept
    {
        const float v = level > 0.001f ? std::abs (out / level) : 0.0f;
        peakLevel = std::max (peakLevel * peakDecay, v);
    }
};
} // namespace dsp

// Bowed string (kind "string"). Parameters: tune, decay, damping, level, bow, pressure,
// position, stiffness, track.
class StringModule : public VoiceModule
{
public:
    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
    int modes (float* freqs, float* gains, int maxCount) const override;

    const dsp::Waveguide& engine() const noexcept { return waveguide; }

private:
    dsp::Waveguide waveguide;
    dsp::PeakFollower peak;
    dsp::ToneFilter tone;
    float noteFrequency = 0.0f;
    float lastDamping = -1.0f, lastPosition = -1.0f, darkAmount = 0.0f, positionGain = 1.0f;
    float darkFrequency = -1.0f, darkCutoff = 18000.0f;
    double lastSemitones = 1.0e9;
    double frequency = 261.63;
};
} // namespace kt
