#pragma once

#include "dsp/blocks/Waveguide.h"
#include "core/Module.h"

#include <cmath>

namespace kt
{
// Comb filter tuned to the note (kind "comb"): plucks when fed a burst, a metallic
// resonance on a held sound. Parameters: tune, decay, damping, mix, track, stiffness, position.
class CombModule : public VoiceModule
{
public:
    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

    const dsp::Waveguide& engine() const noexcept { return waveguide; }

private:
    // The frequency for the given semitones from A4 (recomputed only when they move).
    double frequencyFor (double semis) noexcept;
    // The held loop of process from sample j on, the engine playing steadily and p the held
    // parameters: for the baseline instruction set (Wide false) or AVX2 (CombHeld.h).
    template <bool Wide>
    void runHeld (float* out, const float* const* inputs, int numInputs, const float* p, int j, int count,
                  const double* pitchAt, const VoiceContext& ctx) noexcept;
    void processHeldAvx2 (float* out, const float* const* inputs, int numInputs, const float* p, int j, int count,
                          const double* pitchAt, const VoiceContext& ctx) noexcept;

    dsp::Waveguide waveguide;
    double lastSemitones = 1.0e9;
    double frequency = 261.63;
};

// Frequency of a note offset in semitones from A4 (440 Hz). Inline: a vibrato asks for it at every
// sample.
inline double noteFrequencyHz (double semitonesFromA4) noexcept
{
    return 440.0 * std::exp2 (semitonesFromA4 / 12.0);
}
} // namespace kt
