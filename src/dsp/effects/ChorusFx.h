#pragma once

#include "dsp/effects/FxHelpers.h"
#include "core/Module.h"
#include "core/RingIndex.h"

#include <cstdint>
#include <vector>

namespace kt
{
// Chorus of an effect chain: two short delays swept 90 degrees apart by one LFO,
// a dry/wet mix, a mid/side width control and a level match against the input as the
// output carries it (the wet's share delayed with the wet).
// Parameters: 0 rate (Hz), 1 depth, 2 mix, 3 width.
class ChorusFx : public FxModule
{
public:
    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;
    int holdSamples() const noexcept override { return (int) lineL.size(); }
    void skip (int numSamples) noexcept override
    {
        lfo.advance (numSamples);
        // The line holds silence by now; the write position moves on so that read positions round alike.
        if (! lineL.empty())
            writeIndex = ringIndexAfter (writeIndex, numSamples, (int) lineL.size());
        lfo.renormalise(); // as process does after each block
    }
    bool atRest() const noexcept override { return level.atRest(); }

private:
    static constexpr int chunk = 64;

    // A stretch of up to `chunk` samples, when no read of it reaches a place a later write of it fills.
    void processChunk (float* left, float* right, int numSamples, float sweep, float base, float mix, float width,
                       const dsp::MixShares& shares) noexcept;

    double sampleRate = 48000.0;
    std::vector<float> lineL, lineR;
    int writeIndex = 0;
    // How many samples apart a read's two samples lie (see prepare).
    int spacing = 1;
    dsp::QuadratureLfo lfo;
    dsp::LevelMatch level;
};
} // namespace kt
