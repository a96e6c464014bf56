/*
 * Measures how far one interleaved stereo render strays from another and can strip low frequencies
 * from a render in place. Comparison keeps raw linear figures, which become decibels only on
 * request, so counts and peaks stay available beside the ratio.
 */
#include "support/RenderDifference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kt::test
{
double RenderDifference::relativeDb() const noexcept
{
    // Tested first, so two silent renders give minus infinity rather than reaching the zero-peak
    // case below.
    if (largest == 0.0)
        return -std::numeric_limits<double>::infinity();
    if (referencePeak == 0.0)
        return std::numeric_limits<double>::infinity();
    return 20.0 * std::log10 (largest / referencePeak);
}

RenderDifference compareRenders (const float* reference, std::size_t referenceCount, const float* render,
                                 std::size_t renderCount) noexcept
{
    RenderDifference result;
    result.sameLength = referenceCount == renderCount;
    // Only the common length is compared; a missing tail shows in sameLength alone.
    for (std::size_t i = 0; i < std::min (referenceCount, renderCount); ++i)
    {
        const double d = std::fabs ((double) reference[i] - (double) render[i]);
        // Written as a negation so that a NaN difference, which equals nothing, is counted too.
        if (! (d == 0.0))
            ++result.differing;
        result.largest = std::max (result.largest, std::isnan (d) ? 1.0e30 : d);
    }
    for (std::size_t i = 0; i < referenceCount; ++i)
        result.referencePeak = std::max (result.referencePeak, (double) std::fabs (reference[i]));
    return result;
}

void highPassInterleaved (std::vector<float>& samples, double sampleRate, double frequency)
{
    // Bilinear transform of the analogue prototype s^2 / (s^2 + s/q + 1), q = 1/sqrt(2).
    const double k = std::tan (std::numbers::pi * frequency / sampleRate);
    const double q = std::numbers::sqrt2 / 2.0;
    const double a0 = 1.0 + k / q + k * k;
    // The three feed-forward gains sum to zero, which cancels a constant offset completely.
    const double b0 = 1.0 / a0, b1 = -2.0 / a0, b2 = 1.0 / a0;
    const double a1 = 2.0 * (k * k - 1.0) / a0, a2 = (1.0 - k / q + k * k) / a0;
    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (std::size_t i = channel; i < samples.size(); i += 2)
        {
            const double x = samples[i];
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            samples[i] = (float) y;
        }
    }
}
} // namespace kt::test
