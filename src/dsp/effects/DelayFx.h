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
    // How far back the read point reaches at the delay it holds or glides to, and the sample after
    // it: older places of the line are never read again at these settings. The whole line until the
    // first block.
    int holdSamples() const noexcept override;
    // Asleep, the lines take the silence a running delay would write, so that what the places beyond
    // the read point held is overwritten as it would have been (a longer delay set later reads what
    // it would have read); once every place holds silence, only the write position moves on.
    void skip (int numSamples) noexcept override;

    // The delay the read point is gliding toward, in samples, for the given settings.
    double targetDelaySamples (const float* params, double bpm) const noexcept;
    // The current (smoothed) delay in samples; negative before the first block.
    double currentDelaySamples() const noexcept { return smoothedDelay; }

private:
    double sampleRate = 48000.0;
    std::vector<float> lineL, lineR;
    int writeIndex = 0;
    double smoothedDelay = -1.0;
    // The longest delay of the last block's settings (glided or aimed at), in samples; negative before it.
    double reach = -1.0;
    // Places that hold silence written since the last block (by prepare, reset or skip), up to the
    // line's length: all of them, and the lines are clear.
    int64_t silentPlaces = 0;
    float lowPassL = 0.0f, lowPassR = 0.0f, highPassL = 0.0f, highPassR = 0.0f;
};
} // namespace kt
