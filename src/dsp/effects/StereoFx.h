#pragma once

#include "dsp/effects/FxHelpers.h"
#include "core/Module.h"

namespace kt
{
// Oscilloscope effect: pushes the mono sum into its display ring; the audio is not changed.
class ScopeFx : public FxWithDisplay
{
public:
    void prepare (int blockSize, double sampleRate) override { juce::ignoreUnused (blockSize, sampleRate); }
    void reset() override {}
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;
};

// Stereo view: pushes left/right pairs into its display ring and measures correlation,
// left and right levels and the width of the lows, mids and highs; the audio is not changed.
// Meters: [0] correlation (300 ms), [1] left dBFS, [2] right dBFS, [3..5] width of lows, mids,
// highs (0 mono .. 1 pure side, -1 too quiet), [6] correlation (5 s).
class StereoFx : public FxWithDisplay
{
public:
    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;
    int meters (float* out) const override;

private:
    struct Averages
    {
        float lr = 0.0f, ll = 0.0f, rr = 0.0f;
        float correlation() const noexcept;
    };

    // Four one-pole low-passes in a row: the states of one band split.
    struct Cascade
    {
        float y[4] {};
    };

    double sampleRate = 48000.0;
    float kLow = 0.0f, kHigh = 0.0f, kMeter = 0.0f, kLong = 0.0f;
    Averages shortTerm, longTerm;
    Cascade lowMid, lowSide, highMid, highSide;
    // low mid, low side, mid mid, mid side, high mid, high side
    float bandEnergy[6] {};
};
} // namespace kt
