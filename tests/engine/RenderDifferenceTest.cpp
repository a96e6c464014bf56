#include "support/RenderDifference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace kt
{
namespace
{
using test::compareRenders;

struct DifferenceCase
{
    const char* what;
    std::vector<float> reference;
    std::vector<float> render;
    double expectedDb; // +-inf for the two ends
    std::size_t differing;
    bool sameLength;
};

// The figure render_compare judges by: the largest difference over the reference's peak.
TEST (RenderDifferenceTest, LargestDifferenceRelativeToTheReferencePeak)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<DifferenceCase> cases {
        { "identical", { 0.5f, -0.25f, 0.1f, 0.0f }, { 0.5f, -0.25f, 0.1f, 0.0f }, -inf, 0, true },
        // The peak is the reference's, negative samples count by their size, the largest difference wins.
        { "two samples off", { 0.1f, -0.5f, 0.2f, 0.0f }, { 0.1f, -0.5f, 0.2005f, 0.0005f }, 20.0 * std::log10 (0.0005 / 0.5), 2, true },
        { "a tenth of the peak", { 0.0f, 0.8f }, { 0.0f, 0.72f }, -20.0, 1, true },
        { "reference silent", { 0.0f, 0.0f }, { 0.0f, 1.0e-6f }, inf, 1, true },
        { "longer render", { 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f, 0.5f }, -inf, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto d = compareRenders (c.reference.data(), c.reference.size(), c.render.data(), c.render.size());
        if (std::isinf (c.expectedDb))
            EXPECT_EQ (d.relativeDb(), c.expectedDb) << c.what;
        else
            EXPECT_NEAR (d.relativeDb(), c.expectedDb, 0.01) << c.what;
        EXPECT_EQ (d.differing, c.differing) << c.what;
        EXPECT_EQ (d.sameLength, c.sameLength) << c.what;
    }

    // A sample that is not a number is a difference far above any threshold, never a pass.
    const std::vector<float> reference { 0.5f, 0.5f }, broken { 0.5f, nan };
    const auto d = compareRenders (reference.data(), reference.size(), broken.data(), broken.size());
    EXPECT_EQ (d.differing, 1u);
    EXPECT_GT (d.relativeDb(), 0.0);
}

// The high-pass removes a steady offset on one channel and keeps the level of a tone on the other:
// the two channels of the interleaved data are filtered apart.
TEST (RenderDifferenceTest, HighPassRemovesOffsetAndKeepsTone)
{
    constexpr double rate = 48000.0;
    constexpr int frames = 2 * (int) rate;
    std::vector<float> samples ((size_t) frames * 2);
    for (int i = 0; i < frames; ++i)
    {
        samples[(size_t) i * 2] = 0.25f;
        samples[(size_t) i * 2 + 1] = 0.5f * (float) std::sin (2.0 * std::numbers::pi * 1000.0 * i / rate);
    }
    test::highPassInterleaved (samples, rate, 10.0);

    double offsetLeft = 0.0, tonePeak = 0.0;
    for (int i = frames / 2; i < frames; ++i)
    {
        offsetLeft = std::max (offsetLeft, (double) std::fabs (samples[(size_t) i * 2]));
        tonePeak = std::max (tonePeak, (double) std::fabs (samples[(size_t) i * 2 + 1]));
    }
    EXPECT_LT (offsetLeft, 1.0e-5);          // more than 90 dB under the offset, a second after it began
    EXPECT_NEAR (tonePeak, 0.5, 0.5 * 1.0e-3); // 1 kHz, two decades above the corner: level kept
}
} // namespace
} // namespace kt
