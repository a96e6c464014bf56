#pragma once

#include "core/Module.h"

#include <cstdint>
#include <vector>

namespace kt
{
// Echo of an effect chain: a stereo delay, free in ms or synced to the tempo, with a
// low-pass and a high-pass in the feedback loop, plain or ping-pong repeats, and a
// dry/wet law that keeps the dry sound up to the middle of the mix range.
// Parameters: 0 sync, 1 division, 2 time (ms), 3 feedback, 4 mix, 5 ping_pong, 6 tone (Hz), 7 lowcut (Hz).
class DelayFx : public FxModule
{
public:
    void prepare (int blockSize, double sampleRate) override;
    void reset() override;
    void process (float* left, float* right, int numSamples, const float* params, double bpm) override;
    int holdSamples() const noexcept override { return (int) lineL.size(); }
    // The lines hold silence by now; the write position moves on as it would have.
    void skip (int numSamples) noexcept override
    {
        if (! lineL.empty())
            writeIndex = (int) ((writeIndex + (int64_t) numSamples) % (int64_t) lineL.size());
    }

    // The delay the read point is gliding toward, in samples, for the given settings.
    double targetDelaySamples (const float* params, double bpm) const noexcept;
    // The current (smoothed) delay in samples; negative before the first block.
    double currentDelaySamples() const noexcept { return smoothedDelay; }

private:
    double sampleRate = 48000.0;
    std::vector<float> lineL, lineR;
    int writeIndex = 0;
    double smoothedDelay = -1.0;
    float lowPassL = 0.0f, lowPassR = 0.0f, highPassL = 0.0f, highPassR = 0.0f;
};
} // namespace kt
