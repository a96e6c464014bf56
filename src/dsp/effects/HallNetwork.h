#pragma once

#include "dsp/effects/ReverbBlocks.h"

#include <cstdint>
#include <vector>

namespace kt::dsp
{
// The running state of the hall's eight lines over a stretch, entry k for line k: the buffers
// (one length, laid one after another, one write position w), the read positions and the damping
// sections.
struct HallLines
{
    static constexpr int count = 8;
    // The buffers one after another, line k's from lines + k * (mask + 1).
    float* lines = nullptr;
    uint32_t mask = 0;
    uint32_t w = 0;
    // How many samples apart a modulated read's four taps lie (see HallNetwork::setup).
    uint32_t spacing = 1;
    alignas (32) float pos[count], posStep[count], pole[count], gain[count], state[count], poleStep[count], gainStep[count];
};

// The sample loop of the lines after the input all-passes (input[n], already diffused), writing
// the stereo output before the width matrix: four lines to an SSE vector, or, on a processor with AVX2, all eight in one
// vector with the same operations lane by lane.
void runHallLines (HallLines& lines, const float* input, float* left, float* right, int count) noexcept;
void runHallLinesAvx2 (HallLines& lines, const float* input, float* left, float* right, int count) noexcept;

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
    // Moves the modulation and the control ramps on by numSamples, as process would over silence.
    void skip (int numSamples) noexcept;

    int inputAllPassDelay (int i) const noexcept { return inputAllPasses[i].delay; }
    // A line's length without its modulation, the same in seconds at every rate.
    double lineSeconds (int i) const noexcept { return lineLengthSeconds[i]; }
    const ReverbControl& controls() const noexcept { return control; }

private:
    void controlUpdate() noexcept;
    // Moves the modulation over the samples a resting sleep has owed it (ReverbControl::owe).
    void moveOwedModulation() noexcept;
    // The update's control part (smoothing, width matrix, decay design); true when the damping ramps.
    bool updateControls() noexcept;
    // Longest stretch between two control updates.
    static constexpr int stretchLimit = 16;

    // Runs samples between two control updates on the diffused input, with the running state held in locals.
    void runStretch (float* left, float* right, const float* input, int count) noexcept;
    // Longest run of the input stage ahead of the lines.
    static constexpr int inputChunk = 256;

    double sampleRate = 48000.0;
    ReverbAllPass inputAllPasses[4];
    // The eight line buffers one after another, each as long as an input all-pass's buffer, with
    // whose mask and write position they are read and written.
    std::vector<float> lineStore;
    // The input stage's output for the chunk the lines are running through.
    float diffused[inputChunk] {};
    double lineLengthSeconds[lineCount] {};
    BandwidthFilter bandwidth;
    ReverbControl control;
    // The lines' running state as the line loop takes it, so that a stretch hands it over as it
    // is: read positions and their steps, damping sections (DampingSection's fields, entry k for
    // line k), the ring and where the lines are written next (the all-passes' write position once
    // the lines have caught up with the input stage).
    HallLines running;
    // Each line's modulation as set up, where a reset starts it from; while running, the phases
    // move in lfoLanes, whose positions and steps the line loop keeps in `running`.
    ReverbLfo lfos[lineCount];
    ReverbLfoLanes<lineCount / 4> lfoLanes;
};
} // namespace kt::dsp
