#pragma once

#include <cstddef>
#include <vector>

namespace kt::test
{
// How a render differs from its reference. Both are interleaved stereo, as marlin_render_compare
// stores them.
struct RenderDifference
{
    double largest = 0.0;       // largest absolute sample difference (1e30 where a sample is not a number)
    double referencePeak = 0.0; // largest absolute sample of the reference
    std::size_t differing = 0;  // samples that are not bit-equal
    bool sameLength = true;

    // The largest difference in dB relative to the reference's peak: minus infinity when nothing
    // differs, plus infinity when the reference is silent and the render is not.
    double relativeDb() const noexcept;
};

RenderDifference compareRenders (const float* reference, std::size_t referenceCount, const float* render,
                                 std::size_t renderCount) noexcept;

// Second-order Butterworth high-pass over interleaved stereo, in place, each channel from rest.
// Runs in double precision: at 10 Hz and 48 kHz a float state would add rounding noise near the
// levels being judged.
void highPassInterleaved (std::vector<float>& samples, double sampleRate, double frequency);
} // namespace kt::test
