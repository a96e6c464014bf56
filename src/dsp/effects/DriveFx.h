#pragma once

#include "core/Module.h"
#include "dsp/blocks/DcBlocker.h"

namespace kt
{
// Stereo waveshaper of an effect chain with level matching, or a bit crusher in "crush" mode.
// Parameters: 0 mode (soft, hard, fold, asym, crush), 1 drive (dB), 2 mix, 3 output (dB).
// The lopsided "asym" curve moves the wave off zero by an amount that grows with the level and the
// number of notes, so its reference and driven signals go through DC blockers; the other curves are
// symmetric and need none.
class DriveFx : public FxModule
{
public:
    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;
    bool atRest() const noexcept override { return msReference <= 1.0e-17f && msDriven <= 1.0e-17f; }

private:
    struct Side
    {
        float sampleRate = 48000.0f;
        float holdPhase = 1.0f;
        float held = 0.0f;
    };

    // The waveshaper loop for a curve that runs on vectors.
    template <int shape>
    void runShaped (float* left, float* right, int numSamples, float pre, float mix, float outGain) noexcept;

    // Audio thread: clears the blockers' state while another shape plays, so that a later switch
    // to "asym" starts from rest.
    void clearShapeBlockers() noexcept;

    Side sides[2];
    dsp::DcBlocker shapeBlockers[4]; // "asym" only: reference left, right, driven left, right
    float levelCoef = 0.0f;
    float msReference = 0.0f;
    float msDriven = 0.0f;
};
} // namespace kt
