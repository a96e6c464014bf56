#pragma once

#include <cstdint>

namespace kt::dsp
{
// One table of resonant modes. Tuned sets give each mode's frequency as a ratio to the
// note and its gain; bodies (absolute) give Hz, a signed gain and their own decay in ms.
struct ModeSet
{
    struct Mode
    {
        float frequency = 0.0f, gain = 0.0f, decayMs = 0.0f;
    };

    bool absolute = false;
    int count = 0;
    Mode modes[16] {};
};

using ModalModel = ModeSet;

constexpr int modalModelCount = 6;

// The sets of the resonator's model choice: 0 bar, 1 bell, 2 plate, 3 membrane,
// 4 violin_body, 5 guitar_body (the index is held to 0..5).
const ModeSet& modeSetFor (int model) noexcept;
// Energy ceiling of a model: 2 for the tuned sets, 64 for the bodies.
float energyLimitFor (int model) noexcept;

// A bank of up to 16 decaying sinusoidal modes, shared by the resonator module and the
// editor's preview. Allocates nothing; belongs to one thread.
struct ModalBank
{
    static constexpr int maxModes = 16;

    ModalBank() noexcept;

    // Recomputes what the dirty flags ask for, clears both flags and restarts the
    // 16-sample update count.
    void updateCoefficients() noexcept;
    // Clears the mode states and display levels, sets silent, and asks for a full update
    // on the next sample (a fresh note or a new sample rate).
    void resetState() noexcept;
    // Selects a model table and its energy ceiling; both flags are raised when it changes.
    void setModel (int newModel) noexcept;
    // The display level of mode i, 1 + 10 log10 (shownPower[i]) / 48 held to 0..1 (log2 by the
    // exponent bits and a second-order fit of the mantissa). Worked out only when asked for: the
    // sound keeps just the power at each look.
    float displayLevel (int i) const noexcept;

    int clampCount = 0;
    double sampleRate = 48000.0;
    double baseFrequency = 261.63;
    float rateGain = 1.0f;
    float size = 1.0f;
    float decayMs = 1000.0f;
    float damping = 0.0f;
    float bright = 0.5f;
    int model = 0;
    const ModeSet* modeSet = nullptr;
    float energyLimit = 2.0f;
    bool frequenciesDirty = true, levelsDirty = true, silent = true;
    int displayCounter = 0;
    int updateCounter = 16;

    alignas (16) float re[maxModes] {};
    alignas (16) float im[maxModes] {};
    alignas (16) float rotCos[maxModes] {};
    alignas (16) float rotSin[maxModes] {};
    alignas (16) float inputGain[maxModes] {};
    alignas (16) float outGain[maxModes] {}; // the fade, as the output weight of each mode
    alignas (16) float modeGain[maxModes] {};
    alignas (16) float fade[maxModes] {};
    alignas (16) float modeFrequency[maxModes] {};
    alignas (16) float modeLevel[maxModes] {}; // the editor's preview works these out itself
    // Each mode's 4 outGain^2 |z|^2 when the levels were last looked at (every 16 samples), 0 for
    // a mode too quiet to keep.
    alignas (16) float shownPower[maxModes] {};
    double radius[maxModes] {};
    double amplitude[maxModes] {};
    double sinW[maxModes] {};
    double cosW[maxModes] {};
    double logRatio[maxModes] {};
    const ModeSet* logRatioSet = nullptr;
};
} // namespace kt::dsp
