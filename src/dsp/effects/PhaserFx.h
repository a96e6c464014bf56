#pragma once

#include "dsp/effects/FxHelpers.h"
#include "core/Module.h"

namespace kt
{
// Phaser of an effect chain: per channel up to twelve first-order all-pass stages swept
// by a quadrature LFO, taps after 4, 6, 8 and 12 stages crossfaded on a change of stage
// count, and feedback from the taps to the cascade input solved within the sample.
// Parameters: 0 rate (Hz), 1 sync, 2 division, 3 depth, 4 centre (Hz), 5 feedback,
// 6 stages (index into 4, 6, 8, 12), 7 mix.
class PhaserFx : public FxModule
{
public:
    static constexpr int maxStages = 12;
    static constexpr int groupCount = 4;
    static constexpr int stageTable[groupCount] = { 4, 6, 8, 12 };

    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;
    void skip (int numSamples) noexcept override;
    bool atRest() const noexcept override { return level.atRest(); }

    // Number of stage groups currently running (1 to 4); a faded-out group stops running.
    int activeGroupCount() const noexcept { return activeGroups; }

private:
    void clearRunningState() noexcept;
    // The all-pass coefficient the oscillator's present position gives a channel.
    float coefficientNow (int channel) const noexcept;
    // The coefficient of a stage that turns the phase by 90 degrees where it does at 48 kHz for hz.
    float stageCoefficient (float hz) const noexcept;
    // The sample loop for a fixed number of running stage groups.
    template <int active>
    void run (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 48000.0;
    dsp::QuadratureLfo lfo;
    double kc = 0.0;
    float piOverRate = 0.0f;
    // 48 kHz over the rate, 1 at 48 kHz.
    double voicedOverRate = 1.0;
    float k20 = 0.0f;
    float targetDepth = 0.0f, targetLogCentre = 0.0f, targetFeedback = 0.0f, targetMix = 0.0f;
    float depth = 0.0f, logCentre = 0.0f, feedback = 0.0f, mix = 0.0f;
    float tapWeight[groupCount] {};
    int stageIndex = 1;
    int activeGroups = 1;
    int controlCounter = 0;
    bool firstBlock = true;
    bool coefficientsReady = false;
    float coef[2] {};
    float coefStep[2] {};
    float state[2][maxStages] {};
    // The states of the same stages run without feedback, the level match's reference.
    float referenceState[2][maxStages] {};
    dsp::LevelMatch level;
};
} // namespace kt
