#pragma once

#include "dsp/blocks/EqBandBank.h"
#include "core/Module.h"

namespace kt
{
// Eight-band EQ of an effect chain (the same band design as the per-voice EQ), with an output
// level; pushes the mono sum into its display ring for the spectrum drawn in the editor.
// Parameters: 0 output (dB), then per band 1..8: on, type, freq, gain, q.
class Eq8Fx : public FxWithDisplay
{
public:
    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;

private:
    dsp::EqBandBank bank;
    double sampleRate = 48000.0;
    float lastParams[dsp::EqBandBank::numParams] {};
};
} // namespace kt
