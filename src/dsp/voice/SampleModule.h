#pragma once

#include "core/Module.h"
#include "patch/SourceParams.h"

namespace kt
{
class SampleModule : public VoiceModule
{
public:

    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
    void setSample (const dsp::SampleBuffer* buffer) override { sample = buffer; }

    bool isPlaying() const noexcept { return playing; }
    double readPosition() const noexcept { return position; }

private:
    const dsp::SampleBuffer* bufferFor (const float* params) const noexcept;

    // Where one sample plays from within the buffer, for settings that hold still.
    struct Span
    {
        const float* s;
        double n, lo, e, len, fade;
        bool loop;
    };
    static Span spanOf (const dsp::SampleBuffer& buffer, const float* params) noexcept;
    // One sample read at the play position, which then moves on by rate (before the level).
    float advance (const Span& span, double rate) noexcept;

    double sampleRate = 48000.0;
    double position = 0.0;
    bool playing = false;
    const dsp::SampleBuffer* sample = nullptr;
};
} // namespace kt
