#pragma once

#include "dsp/blocks/ModalBank.h"
#include "core/Module.h"

#include <atomic>

namespace kt
{
// Modal resonator (kind "resonator"): up to 16 decaying modes struck by the input, tuned
// to the note (bar, bell, plate, membrane) or fixed instrument bodies (violin, guitar).
// Parameters: model, tune, track, size, decay, damping, bright, mix.
class ResonatorModule : public VoiceModule
{
public:
    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
    int modes (float* freqs, float* gains, int maxCount) const override;

    const dsp::ModalBank& modalBank() const noexcept { return bank; }

private:
    void refreshDisplay() noexcept;
    // The stretch loop of process when the parameters hold still (x: the input).
    void processHeld (float* out, const float* x, const float* params, int count, const double* pitchAt,
                      const VoiceContext& ctx) noexcept;
    // The same with the modes eight at a time (ResonatorAvx2.cpp); only on processors with AVX2.
    void processHeldAvx2 (float* out, const float* x, const float* params, int count, const double* pitchAt,
                          const VoiceContext& ctx) noexcept;
    // The body of both, over a kernel that turns the modes (ResonatorHeld.h).
    template <class K>
    void runHeld (float* out, const float* x, const float* params, int count, const double* pitchAt,
                  const VoiceContext& ctx) noexcept;
    // runHeld's settled stretches, a kernel's width of samples at a time.
    template <class K>
    int runBlocks (float* out, const float* x, int count, float mix, int& displayCounter, bool& silent) noexcept;

    dsp::ModalBank bank;
    double lastSemitones = 1.0e9;
    // How long the held loop waits before it tries whole blocks again after a miss (see runHeld).
    int missedBlocks = 0;
    float tunedFrequency = 261.63f;
};
} // namespace kt
