#pragma once

#include <cstdint>
#include <vector>

namespace kt
{
// The look-ahead peak limiter at the end of the engine: applies the master gain, delays the signal by
// 2 ms and lowers the gain ahead of any peak above the ceiling, so that nothing leaves above it.
// prepare sizes the buffers (not on the audio thread); everything else runs on the audio thread of the
// engine that owns it.
class OutputLimiter
{
public:
    static constexpr float ceiling = 0.9661f;

    void prepare (double sampleRate);
    void reset() noexcept;
    // Goes on where another limiter of the same sample rate stopped (a patch change of a running engine).
    void continueFrom (const OutputLimiter& old) noexcept;

    // Scales the block by masterGain and limits it in place. peakIn keeps the highest peak seen before the
    // limiter, reductionDb the deepest reduction, both across calls. Unprepared, it outputs silence.
    // knownSilent: the caller knows every sample of the block is zero. True when the block leaves as
    // exact silence without having been looked at: silence in, the limiter settled there (or unprepared).
    bool process (float* left, float* right, int n, float masterGain, float& peakIn, float& reductionDb,
                  bool knownSilent = false) noexcept;

    float gain() const noexcept { return gainNow; }
    // The look-ahead in samples; 0 until prepared.
    int lookAheadSamples() const noexcept { return (int) peaks.size(); }

private:
    // The sample loop; quietBlock: no peak near the ceiling, every target 1. Without scratch rows the
    // window maximum is taken over the whole ring each sample.
    template <bool quietBlock>
    void run (float* left, float* right, int from, int to, float masterGain, float& peakIn, float& lowestGain) noexcept;
    // A chunk of at most `chunk` samples near the ceiling, in passes over the scratch rows.
    void runLimiting (float* left, float* right, int from, int to, float masterGain, float& peakIn,
                      float& lowestGain) noexcept;

    // row = what waits in a ring of the delay's size (the delay lines, the peaks), oldest first.
    void unroll (const std::vector<float>& ring, float* row) const noexcept;
    // Keeps a chunk of len samples (rows of the chunk's own samples and peaks) in the delay and the ring.
    void keepChunk (int len, const float* rowL, const float* rowR, const float* peakRow) noexcept;
    // A quiet block at a gain that stays put: the delay alone. Needs the scratch rows.
    void runSteady (float* left, float* right, int n, float masterGain) noexcept;

    std::vector<float> delayL, delayR, peaks;
    // Scratch for the window maxima of peaks over up to chunk samples: the peaks in age order, and their
    // running maxima from the start and from the end of each piece of the ring's size.
    static constexpr int chunk = 256;
    std::vector<float> window, prefix, suffix;
    // Scratch for a chunk's samples in the order they leave the delay (the size - 1 waiting, then the
    // chunk's), and for its targets and gains.
    std::vector<float> scaledL, scaledR, gainRow;
    int write = 0;
    // The reduction in dB of the gain it was last worked out for, while silence holds the gain.
    float heldGain = -1.0f, heldReductionDb = 0.0f;
    float gainNow = 1.0f;
    // Samples of exact silence in a row that came in: once they fill the delay, it holds only zeros.
    int64_t silentFor = 0;
    float attack = 1.0f;
    float release = 0.0f;
};
} // namespace kt
