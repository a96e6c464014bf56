#pragma once

namespace kt
{
// The levels of one rendered stereo block that the output meters and the problem recorder read,
// found in a single pass over the samples.
struct BlockPeaks
{
    // The largest magnitude of each channel; NaN samples are passed over (as std::fmax does).
    float left = 0.0f;
    float right = 0.0f;
    // Whether every frame's left + right is finite: no NaN, no infinity, no sum that overflows.
    bool finite = true;
};

// Audio thread (any thread): the peaks of `numSamples` frames; no allocation.
BlockPeaks measureBlockPeaks (const float* left, const float* right, int numSamples) noexcept;
} // namespace kt
