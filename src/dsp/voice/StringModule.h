#pragma once

#include "dsp/blocks/Waveguide.h"
#include "core/Module.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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
    // Takes the cutoff: the coefficient follows it when it moved by more than 0.2 %. A second call
    // with the same cutoff changes nothing.
    void tune (float cutoff) noexcept
    {
        const float fc = std::min (0.45f * rate, std::max (20.0f, cutoff));
        if (std::abs (fc - toneCutoff) > 0.002f * fc)
        {
            toneCutoff = fc;
            toneCoef = coefficientFor (fc, rate);
        }
    }

    float filter (float x) noexcept
    {
        toneLp1 += (x - toneLp1) * toneCoef;
        if (std::abs (toneLp1) < 1.0e-15f)
            toneLp1 = 0.0f;
        toneLp2 += (toneLp1 - toneLp2) * toneCoef;
        if (std::abs (toneLp2) < 1.0e-15f)
            toneLp2 = 0.0f;
        return toneLp2;
    }

    float process (float x, float cutoff) noexcept
    {
        tune (cutoff);
        return filter (x);
    }

    static float coefficientFor (float fc, float rate) noexcept;
};

// True when every row of a stretch of per-sample parameters (stride floats apart) repeats the
// first one bit for bit in parameters 0..n-1, apart from parameter `free`.
inline bool rowsHoldStill (const float* rows, int stride, int count, int n, int free) noexcept
{
    for (int j = 1; j < count; ++j)
    {
        const float* row = rows + (size_t) j * (size_t) stride;
        for (int k = 0; k < n; ++k)
            if (k != free && std::bit_cast<uint32_t> (row[k]) != std::bit_cast<uint32_t> (rows[k]))
                return false;
    }
    return true;
}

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
    // The stretch loop of process when the parameters hold still and the engine plays steadily.
    // bowAt: the bow speed of each sample, bowStride floats apart (0: held too).
    void processHeld (float* out, const float* params, const float* bowAt, int bowStride, int count, const double* pitchAt,
                      const VoiceContext& ctx) noexcept;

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
