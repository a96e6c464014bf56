/*
 * Checks two effects that only observe the audio: StereoFx, which measures how the sides relate
 * and can feed a display ring, and ScopeFx, which sends the ring a mono sum. The meter tests pass
 * signals with known answers through measure, which also requires the audio to come out unchanged.
 * The ring tests attach one scope of a fresh DisplaySnapshot and then read back its contents and
 * write positions.
 */
#include "FxTestSignals.h"
#include "dsp/effects/StereoFx.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <array>

using namespace kt;
using namespace kt::fxtest;

namespace
{
constexpr double rate = 48000.0;

// Takes the signal by value because run works on it in place; the copy made beforehand shows that
// metering changed no sample. Entries 0 and 6 are correlations, 1 and 2 the left and right levels
// in dB, 3 to 5 the band widths from low to high.
std::array<float, 7> measure (Stereo s)
{
    StereoFx fx;
    fx.prepare (256, rate);
    const auto before = s;
    run (fx, s, nullptr);
    EXPECT_EQ (s.left, before.left);
    EXPECT_EQ (s.right, before.right);
    std::array<float, 7> m {};
    EXPECT_EQ (fx.meters (m.data()), 7);
    return m;
}
} // namespace

TEST (StereoFx, CorrelationLevelsAndWidths)
{
    struct Case
    {
        const char* name;
        float rightGain; // right = left x gain; NaN for independent noise
        float correlation;
        float width;     // of every band
    };
    const Case cases[] = {
        { "mono", 1.0f, 1.0f, 0.0f },
        { "inverted", -1.0f, -1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto s = noise (48000 * 2, 23, 0.5f);
        for (size_t i = 0; i < s.size(); ++i)
            s.right[i] = s.left[i] * c.rightGain;
        const auto m = measure (s);
        EXPECT_NEAR (m[0], c.correlation, 1e-4f) << c.name;
        EXPECT_NEAR (m[6], c.correlation, 1e-4f) << c.name;
        // Flipping the sign leaves the level alone, so both sides must read the same in either
        // case.
        EXPECT_NEAR (m[1], m[2], 1e-3f) << c.name;
        for (int b = 3; b < 6; ++b)
            EXPECT_NEAR (m[(size_t) b], c.width, 1e-3f) << c.name << " band " << b;
    }

    // Independent noise on the two sides: correlation near 0, widths near 0.5.
    const auto m = measure (noise (48000 * 2, 24, 0.5f));
    EXPECT_NEAR (m[0], 0.0f, 0.1f);
    for (int b = 3; b < 6; ++b)
        EXPECT_NEAR (m[(size_t) b], 0.5f, 0.1f) << b;
}

TEST (StereoFx, Silence)
{
    const auto m = measure (Stereo (4800));
    // Silence has no defined correlation, so fixed readings are expected: 1 for correlation, -120
    // dB for level, and -1 for width, which lies outside the normal 0 to 1 and marks a band too
    // quiet to judge.
    EXPECT_EQ (m[0], 1.0f);
    EXPECT_EQ (m[6], 1.0f);
    EXPECT_EQ (m[1], -120.0f);
    EXPECT_EQ (m[2], -120.0f);
    for (int b = 3; b < 6; ++b)
        EXPECT_EQ (m[(size_t) b], -1.0f);
}

TEST (StereoFx, SineLevelsAndQuietBands)
{
    // A full-scale sine reads about 0 dBFS; a half-level right side about -6 dBFS.
    const auto m = measure (sine (96000, 1000.0, rate, 1.0f, 0.5f));
    // The level is scaled so that a full-scale sine reads 0; its plain rms would be -3.01 dB.
    EXPECT_NEAR (m[1], 0.0f, 0.1f);
    EXPECT_NEAR (m[2], -6.02f, 0.1f);
    // A 10 Hz mono sine leaves the highs below 5 % of the loudest band.
    const auto low = measure (sine (96000, 10.0, rate, 1.0f));
    EXPECT_NEAR (low[3], 0.0f, 1e-3f);
    EXPECT_EQ (low[5], -1.0f);
}

TEST (StereoFx, RingKeepsLeftOnEvenPositions)
{
    auto snapshot = std::make_unique<DisplaySnapshot>();
    auto& scope = snapshot->scopes[0];
    scope.push (0.25f); // odd write position before the block
    StereoFx fx;
    fx.display = &scope;
    fx.prepare (64, rate);
    Stereo s (10);
    for (size_t i = 0; i < 10; ++i)
    {
        s.left[i] = 1.0f + (float) i;
        s.right[i] = -1.0f - (float) i;
    }
    test::AllocGuard guard;
    fx.process (s.left.data(), s.right.data(), 10, nullptr, 120.0);
    EXPECT_EQ (guard.count(), 0u);
    // One earlier push left the write position at 1, so a zero fills that slot and the pairs start
    // at 2. Without it left and right would trade places for a reader that takes even slots as
    // left.
    EXPECT_EQ (scope.ring()[1].load(), 0.0f);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (scope.ring()[2 + 2 * i].load(), 1.0f + (float) i);
        EXPECT_EQ (scope.ring()[3 + 2 * i].load(), -1.0f - (float) i);
    }
    // One old sample, one filler and ten pairs: 1 + 1 + 20 = 22.
    EXPECT_EQ (scope.writePos.load(), 22);
}

TEST (ScopeFx, PushesTheMonoSumAndLeavesTheAudio)
{
    auto snapshot = std::make_unique<DisplaySnapshot>();
    auto& scope = snapshot->scopes[5];
    ScopeFx fx;
    fx.prepare (64, rate);
    auto s = noise (40, 25, 0.5f);
    const auto before = s;
    fx.process (s.left.data(), s.right.data(), 40, nullptr, 120.0); // no ring: nothing happens
    fx.display = &scope;
    fx.process (s.left.data(), s.right.data(), 40, nullptr, 120.0);
    EXPECT_EQ (s.left, before.left);
    EXPECT_EQ (s.right, before.right);
    // 40 and not 80, because the first call had no ring to write to.
    EXPECT_EQ (scope.writePos.load(), 40);
    EXPECT_EQ (scope.slowWritePos.load(), 2);
    // The buffers still hold the input, as checked above, so the expected mean can be taken from
    // them afterwards.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ (scope.ring()[i].load(), (s.left[(size_t) i] + s.right[(size_t) i]) * 0.5f);
}
