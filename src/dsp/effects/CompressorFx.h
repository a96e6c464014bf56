#pragma once

#include "dsp/blocks/SignalFunctions.h"
#include "core/Module.h"

#include <cmath>

namespace kt
{
// Stereo-linked peak compressor of an effect chain with a 6 dB soft knee, make-up gain and a
// dry/compressed mix. Parameters: 0 threshold (dB), 1 ratio, 2 attack (ms), 3 release (ms),
// 4 makeup (dB), 5 mix. Meters: [0] gain reduction (dB), [1] loudest input of the last block (dBFS).
class CompressorFx : public FxModule
{
public:
    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;
    int meters (float* out) const override;
    bool atRest() const noexcept override { return std::abs (reduction) <= 1.0e-6f; }

    // Static gain reduction in dB for a level above (or below) the threshold.
    static float targetReduction (float over, float slope) noexcept;

private:
    double sampleRate = 48000.0;
    float reduction = 0.0f;
    float blockPeak = -120.0f;
};

// Three-band compressor of an effect chain: Linkwitz-Riley crossovers split lows, mids and
// highs, each held down above its upper threshold and brought up below its lower one.
// Parameters: 0 low_split, 1 high_split, 2 depth, 3 time, 4 output (dB), then per band
// (low 5..11, mid 12..18, high 19..25): on, solo, below, above, below_ratio, above_ratio, gain.
// Meters: [0..2] band peak levels (dBFS), [3..5] band gains (dB).
class MultibandFx : public FxModule
{
public:
    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;
    int meters (float* out) const override;
    bool atRest() const noexcept override { return still; }

    // Target band gain in dB for a band level (dBFS) and the band's settings.
    static float targetGain (float level, float above, float upThreshold, float downSlope, float upSlope) noexcept;

private:
    // targetGain, inlined into the sample loop.
    static float bandTarget (float level, float above, float upThreshold, float downSlope, float upSlope) noexcept;

    double sampleRate = 48000.0;
    // 0-1 low-pass at the low split, 2-3 high-pass at the low split, 4-5 low-pass and 6-7
    // high-pass at the high split above the low split, 8-9 low-pass and 10-11 high-pass at the
    // high split for the low band's phase compensation.
    dsp::BiquadStage stages[12];
    float peak[3] {};
    float gainDb[3] {};
    float lastLowSplit = -1.0f, lastHighSplit = -1.0f;
    // Peaks inside (below, overAt) or under `under` give a level at which the band's target is 0
    // (at or under its upper threshold and outside its upward range), so their level is not
    // needed; made again when the band's thresholds or upward slope change.
    struct RestPeaks
    {
        bool made = false;
        float above = 0.0f, upThreshold = 0.0f, upSlope = 0.0f;
        float under = 0.0f, below = 0.0f, overAt = 0.0f;
    };
    RestPeaks rest[3];
    bool still = false;
};
} // namespace kt
