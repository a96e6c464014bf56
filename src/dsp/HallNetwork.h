#pragma once

#include "dsp/ReverbBlocks.h"

namespace kt::dsp
{
// Hall reverb: a bandwidth filter and four input all-passes feed an eight-line feedback delay
// network whose lines are slowly modulated, damped one by one and mixed by a Hadamard matrix;
// the stereo output is taken from the lines before the mixing.
class HallNetwork
{
public:
    static constexpr int lineCount = 8;

    void setup (double sampleRate);
    void reset() noexcept;
    // Replaces the block with the wet stereo output; reads size (1), damping (2) and width (5).
    void process (float* left, float* right, int numSamples, const float* params) noexcept;

    int inputAllPassDelay (int i) const noexcept { return inputAllPasses[i].delay; }
    int lineLength (int i) const noexcept { return lineLengths[i]; }
    const ReverbControl& controls() const noexcept { return control; }

private:
    void controlUpdate() noexcept;
    // Runs samples between two control updates, with the running state held in locals.
    void runStretch (float* left, float* right, int count) noexcept;

    double sampleRate = 48000.0;
    ReverbAllPass inputAllPasses[4];
    ReverbLine lines[lineCount];
    int lineLengths[lineCount] {};
    double lineSeconds[lineCount] {};
    BandwidthFilter bandwidth;
    ReverbControl control;
    DampingSection damping[lineCount];
    ReverbLfo lfos[lineCount];
};
} // namespace kt::dsp
