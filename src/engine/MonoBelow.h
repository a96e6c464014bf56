#pragma once

#include "dsp/blocks/SignalFunctions.h"

namespace kt
{
// Folds the lows of the output to mono below a crossover frequency (4th-order crossover: the highs
// stay stereo, the lows of both channels are averaged). Runs on the engine's audio thread.
class MonoBelow
{
public:
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        lastHz = -1.0f;
    }
    // hz 0 leaves the block as it is. knownSilent: the caller knows every sample of the block is zero.
    // True when the block was left as it came.
    bool process (float* left, float* right, int n, float hz, bool knownSilent = false) noexcept;

private:
    double sampleRate = 48000.0;
    dsp::BiquadStage lowPass1, lowPass2, highPass1, highPass2;
    float lastHz = 0.0f;
};
} // namespace kt
