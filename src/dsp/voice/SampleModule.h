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
    void setSample (const dsp::SampleBuffer* buffer) override { sample = buffer; }

    bool isPlaying() const noexcept { return playing; }
    double readPosition() const noexcept { return position; }

private:
    const dsp::SampleBuffer* bufferFor (const float* params) const noexcept;

    double sampleRate = 48000.0;
    double position = 0.0;
    bool playing = false;
    const dsp::SampleBuffer* sample = nullptr;
};
} // namespace kt
