#pragma once

#include "dsp/effects/FxHelpers.h"
#include "core/Module.h"

#include <cstdint>
#include <vector>

namespace kt
{
// Flanger of an effect chain: a very short swept delay with saturated feedback,
// cubic interpolation, a quadrature LFO (free or tempo-synced) and a level match against
// the input as the output carries it (the wet's share delayed with the wet).
// Parameters: 0 rate (Hz), 1 sync, 2 division, 3 depth, 4 delay (ms), 5 feedback, 6 mix.
class FlangerFx : public FxModule
{
public:
    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;
    int holdSamples() const noexcept override { return (int) lineL.size(); }
    void skip (int numSamples) noexcept override
    {
        lfo.advance (numSamples);
        // The lines hold silence by now; the write position moves on so that read positions round alike.
        writeIndex = (writeIndex + (uint64_t) numSamples) & mask;
        lfo.renormalise(); // as process does after each block
    }
    bool atRest() const noexcept override { return level.atRest(); }

private:
    void clearLines() noexcept;

    double sampleRate = 48000.0;
    std::vector<float> lineL, lineR;
    // The input alone, as the lines hold it but for the feedback: the level match's reference at
    // the wet's delay (dsp::MixShares).
    std::vector<float> dryL, dryR;
    uint64_t mask = 0;
    // How many samples apart the delay read's four taps lie (see prepare).
    uint64_t spacing = 1;
    uint64_t writeIndex = 0;
    dsp::QuadratureLfo lfo;
    float k50 = 0.0f, k20 = 0.0f;
    float targetDepth = 0.0f, targetCentre = 0.0f, targetFeedback = 0.0f, targetMix = 0.0f;
    float depth = 0.0f, centre = 0.0f, feedback = 0.0f, mix = 0.0f;
    float sharesMix = 0.0f; // the mix shares was made for
    dsp::MixShares shares;
    bool firstBlock = true;
    dsp::LevelMatch level;
};
} // namespace kt
