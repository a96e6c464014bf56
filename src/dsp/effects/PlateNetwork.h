#pragma once

#include "dsp/effects/ReverbBlocks.h"

#include <array>

namespace kt::dsp
{
// Plate reverb: a bandwidth filter and four input diffusers feed a figure-eight tank of two
// halves (modulated all-pass, modulated delay, four damping sections, all-pass, delay), each
// half feeding the other; fourteen taps inside the tank make the stereo output.
class PlateNetwork
{
public:
    static constexpr double referenceRate = 29761.0;
    // The rate at which the tank's lengths are rounded to whole samples.
    static constexpr double lengthRate = 48000.0;

    void setup (double sampleRate);
    void reset() noexcept;
    // Replaces the block with the wet stereo output; reads size (1), damping (2) and width (5).
    void process (float* left, float* right, int numSamples, const float* params) noexcept;
    // Moves the modulation and the control ramps on by numSamples, as process would over silence.
    void skip (int numSamples) noexcept;

    // Lengths in samples, for inspection.
    int diffuserDelay (int i) const noexcept { return diffusers[i].delay; }
    float modulatedAllPassNominal (int half) const noexcept { return halves[half].allPassLfo.base; }
    float modulatedAllPassDepth (int half) const noexcept { return halves[half].allPassLfo.depth; }
    int firstDelayNominal (int half) const noexcept { return (int) halves[half].delayLfo.base; }
    float firstDelayDepth (int half) const noexcept { return halves[half].delayLfo.depth; }
    int secondAllPassDelay (int half) const noexcept { return halves[half].secondAllPass.delay; }
    int secondDelayLength (int half) const noexcept { return halves[half].secondDelayLength; }
    double loopSeconds (int half) const noexcept { return halves[half].loopSeconds; }
    double leftTap (int i) const noexcept { return leftTaps[i] + (double) leftFractions[i]; }
    double rightTap (int i) const noexcept { return rightTaps[i] + (double) rightFractions[i]; }
    const ReverbControl& controls() const noexcept { return control; }

private:
    struct Half
    {
        ReverbAllPass modAllPass;  // g -0.6, read through allPassLfo
        ReverbLine firstDelay;     // read through delayLfo, then the half's four damping sections
        ReverbAllPass secondAllPass; // g 0.25
        ReverbLine secondDelay;
        int secondDelayLength = 2;
        double loopSeconds = 0.0;
        RampedGain crossGain;
        ReverbLfo allPassLfo;
        ReverbLfo delayLfo;
    };

    // The eight damping sections (DampingSection's fields), entry 4 h + k for section k of half h:
    // the form the damping kernel takes while the coefficients stand still.
    struct Sections
    {
        float pole[8] {};
        float gain[8] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        float state[8] {};
        float poleStep[8] {};
        float gainStep[8] {};
    };
    DampingSection section (int i) const noexcept
    {
        return { sections.pole[i], sections.gain[i], sections.state[i], sections.poleStep[i], sections.gainStep[i] };
    }
    void setSection (int i, const DampingSection& from) noexcept
    {
        sections.pole[i] = from.pole;
        sections.gain[i] = from.gain;
        sections.state[i] = from.state;
        sections.poleStep[i] = from.poleStep;
        sections.gainStep[i] = from.gainStep;
    }

    // Every delay buffer of the network.
    std::array<ReverbLine*, 12> allLines() noexcept;
    void controlUpdate() noexcept;
    // Moves the modulation over the samples a resting sleep has owed it (ReverbControl::owe).
    void moveOwedModulation() noexcept;
    // The update's control part (smoothing, width matrix, decay design); true when the gains ramp.
    bool updateControls() noexcept;
    // Longest stretch between two control updates.
    static constexpr int stretchLimit = 16;

    // Runs samples between two control updates on the diffused input, with the running state held in locals.
    void runStretch (float* left, float* right, const float* input, int count) noexcept;
    // The stages of runStretch, each on the stretch's running state; inline, and defined with
    // runStretch only, so that each folds into it.
    struct Stretch;
    inline Stretch beginStretch() noexcept;
    // The four modulated read positions of every sample of the stretch, one run per read.
    inline void stretchReadPositions (Stretch& s, float (*apAt)[stretchLimit + 8], float (*delayAt)[stretchLimit + 8], int count) const noexcept;
    // The tank stage by stage over the whole stretch, when no read reaches a sample it writes.
    inline void runStaged (Stretch& s, const float* input, const float (*apAt)[stretchLimit + 8], const float (*delayAt)[stretchLimit + 8],
                           int count) noexcept;
    inline void feedTank (Stretch& s, const float* input, float (*in)[stretchLimit], int count) noexcept;
    inline void runModulatedStages (const Stretch& s, const float (*apAt)[stretchLimit + 8], const float (*delayAt)[stretchLimit + 8],
                                    float (*in)[stretchLimit], float (*y)[stretchLimit], int count) noexcept;
    inline void dampStretch (float (*y)[stretchLimit], int count) noexcept;
    // The tank a sample at a time.
    inline void runSamples (Stretch& s, const float* input, int count) noexcept;
    // The output taps, then the running state back into the network.
    inline void endStretch (const Stretch& s, float* left, float* right, int count) noexcept;
    // Longest run of the input stage ahead of the tank.
    static constexpr int inputChunk = 256;

    double sampleRate = 48000.0;
    ReverbAllPass diffusers[4];
    Half halves[2];
    Sections sections;
    // The four LFOs side by side while running, in the order of the stretch's read-position vector
    // (the halves' all-passes, then their delays); the ReverbLfo of each half keeps its set-up, where
    // a reset starts from.
    ReverbLfoLanes<1> lfoLanes;
    BandwidthFilter bandwidth;
    ReverbControl control;
    // The output taps' whole samples and what they fall between two samples (none at a multiple of
    // 48 kHz, where the taps read whole samples).
    int leftTaps[7] {};
    int rightTaps[7] {};
    float leftFractions[7] {};
    float rightFractions[7] {};
    bool tapsBetweenSamples = false;
    // Where the tank's lines are written next (their own write positions stay unused): the
    // diffusers' write position once the tank has caught up with the input stage.
    uint32_t tankWrite = 0;
    // The input stage's output for the chunk the tank is running through.
    float diffused[inputChunk] {};
};
} // namespace kt::dsp
