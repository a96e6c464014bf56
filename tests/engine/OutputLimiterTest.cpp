#include "engine/OutputLimiter.h"
#include "core/Avx2Dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

using namespace kt;

namespace
{
struct Block
{
    explicit Block (int n, float level, int phase = 0) : left ((size_t) n), right ((size_t) n)
    {
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = level * std::sin (0.05f * (float) (i + phase));
            right[(size_t) i] = -0.5f * left[(size_t) i];
        }
    }
    int size() const { return (int) left.size(); }
    std::vector<float> left, right;
};

struct Meters
{
    float peakIn = 0.0f, reductionDb = 0.0f;
};

void process (OutputLimiter& limiter, Block& b, Meters& m, float masterGain = 1.0f)
{
    limiter.process (b.left.data(), b.right.data(), b.size(), masterGain, m.peakIn, m.reductionDb);
}
} // namespace

TEST (OutputLimiter, KeepsHotSignalUnderCeilingAndReportsTheReduction)
{
    OutputLimiter limiter;
    limiter.prepare (48000.0);
    limiter.reset();
    Meters m;
    Block hot (2048, 1.0f);
    process (limiter, hot, m, 2.0f);
    for (int i = 0; i < hot.size(); ++i)
        ASSERT_LE (std::fabs (hot.left[(size_t) i]), OutputLimiter::ceiling) << i;
    EXPECT_NEAR (m.peakIn, 2.0f, 1e-3f);
    EXPECT_NEAR (m.reductionDb, 20.0f * std::log10 (2.0f / OutputLimiter::ceiling), 0.1f);
    EXPECT_LT (limiter.gain(), 0.6f);
}

TEST (OutputLimiter, ContinuesWhereTheOldOneStopped)
{
    // A limiter that takes over in the middle of a reduction gives the same samples as the old one would.
    OutputLimiter old, next, otherRate;
    old.prepare (48000.0);
    old.reset();
    next.prepare (48000.0);
    next.reset();
    otherRate.prepare (44100.0);
    otherRate.reset();

    Meters m;
    Block hot (1000, 3.0f);
    process (old, hot, m);
    ASSERT_LT (old.gain(), 0.5f);

    next.continueFrom (old);
    otherRate.continueFrom (old); // other buffer sizes: nothing to continue
    EXPECT_EQ (next.gain(), old.gain());
    EXPECT_EQ (otherRate.gain(), 1.0f);

    Block a (512, 3.0f, 1000), b (512, 3.0f, 1000);
    Meters ma, mb;
    process (old, a, ma);
    process (next, b, mb);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_EQ (ma.reductionDb, mb.reductionDb);
}

TEST (OutputLimiter, UnpreparedGivesSilence)
{
    OutputLimiter limiter;
    Meters m;
    Block b (64, 0.5f, 3);
    process (limiter, b, m);
    for (float x : b.left)
        EXPECT_EQ (x, 0.0f);
}

TEST (OutputLimiter, QuietSignalLeavesAsItsDelayAtAHeldGain)
{
    // Below the ceiling the limiter is a delay of lookAheadSamples() - 1 at the gain it holds: 1 from the
    // start, or the level a past reduction left it at once its release has come to rest. Blocks of every
    // size against the ring's length must keep the samples in order across the wrap.
    struct Case
    {
        const char* name;
        float hotLevel; // 0: no reduction before the quiet part
        float masterGain;
    };
    const Case cases[] { { "fresh", 0.0f, 1.0f }, { "after a reduction", 4.0f, 1.0f }, { "master gain", 0.0f, 0.5f } };
    const int sizes[] { 1, 7, 95, 96, 97, 98, 193, 255, 256, 257, 300, 512, 1000 };
    for (const auto& c : cases)
    {
        OutputLimiter limiter;
        limiter.prepare (48000.0);
        limiter.reset();
        Meters m;
        if (c.hotLevel > 0.0f)
        {
            Block hot (1000, c.hotLevel);
            process (limiter, hot, m);
            // Let the release run until it no longer moves the gain.
            for (int k = 0; k < 2000; ++k)
            {
                Block quiet (512, 0.3f, k * 512);
                process (limiter, quiet, m);
            }
            ASSERT_LT (limiter.gain(), 1.0f) << c.name;
        }
        const float gain = limiter.gain();
        const int delay = limiter.lookAheadSamples() - 1;
        ASSERT_GT (delay, 0);

        std::vector<float> inL, inR, outL, outR;
        int phase = 7;
        for (int n : sizes)
        {
            Block b (n, 0.8f, phase);
            phase += n;
            inL.insert (inL.end(), b.left.begin(), b.left.end());
            inR.insert (inR.end(), b.right.begin(), b.right.end());
            process (limiter, b, m, c.masterGain);
            outL.insert (outL.end(), b.left.begin(), b.left.end());
            outR.insert (outR.end(), b.right.begin(), b.right.end());
        }
        EXPECT_EQ (limiter.gain(), gain) << c.name;
        // The first `delay` samples out are the quiet signal before (the release's own level, or silence):
        // checked from the first sample that was fed here.
        for (size_t i = (size_t) delay; i < outL.size(); ++i)
        {
            ASSERT_EQ (outL[i], inL[i - (size_t) delay] * c.masterGain * gain) << c.name << " sample " << i;
            ASSERT_EQ (outR[i], inR[i - (size_t) delay] * c.masterGain * gain) << c.name << " sample " << i;
        }
        if (c.hotLevel == 0.0f)
        {
            for (size_t i = 0; i < (size_t) delay; ++i)
                ASSERT_EQ (outL[i], 0.0f) << c.name;
        }
        EXPECT_NEAR (m.peakIn, c.hotLevel > 0.0f ? c.hotLevel : 0.8f * c.masterGain, 1e-3f) << c.name;
    }
}

TEST (OutputLimiter, SamplesDoNotDependOnHowTheBlocksAreCut)
{
    // A signal that swings in and out of reduction (and past a NaN), fed whole-sample by sample and in
    // blocks of other sizes (across the look-ahead's length and the internal chunk): the same samples,
    // the same meters and the same gain after.
    std::vector<float> left (6000), right (6000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const float swell = (i / 700) % 2 == 0 ? 2.5f : 0.4f;
        left[i] = swell * std::sin (0.013f * (float) i);
        right[i] = -0.7f * left[i] + 0.2f * std::sin (0.31f * (float) i);
    }
    left[3001] = std::numeric_limits<float>::quiet_NaN();

    const auto render = [&] (std::initializer_list<int> cuts, Meters& m, float& gainAfter)
    {
        OutputLimiter limiter;
        limiter.prepare (48000.0);
        limiter.reset();
        std::vector<float> l = left, r = right;
        size_t at = 0;
        for (auto cut = cuts.begin(); at < l.size(); ++cut)
        {
            if (cut == cuts.end())
                cut = cuts.begin();
            const int n = (int) std::min<size_t> ((size_t) *cut, l.size() - at);
            limiter.process (l.data() + at, r.data() + at, n, 0.9f, m.peakIn, m.reductionDb);
            at += (size_t) n;
        }
        gainAfter = limiter.gain();
        return std::make_pair (l, r);
    };
    Meters single;
    float singleGain = 0.0f;
    const auto reference = render ({ 1 }, single, singleGain);
    const std::initializer_list<int> partitions[] = { { 512 }, { 97 }, { 96, 98 }, { 255, 1, 257 }, { 7, 300, 1000, 13 } };
    for (const auto& cuts : partitions)
    {
        Meters m;
        float gain = 0.0f;
        const auto out = render (cuts, m, gain);
        EXPECT_EQ (out.first, reference.first) << *cuts.begin();
        EXPECT_EQ (out.second, reference.second) << *cuts.begin();
        EXPECT_EQ (m.peakIn, single.peakIn);
        EXPECT_EQ (m.reductionDb, single.reductionDb);
        EXPECT_EQ (gain, singleGain);
    }
}

TEST (OutputLimiter, ANaNInOneChannelLeavesAsSilenceWhateverTheBlocks)
{
    // A NaN beside a number leaves a peak that is a number in the ring, so the blocks it leaves in can be
    // quiet ones: there too it must leave as silence, the other channel and the samples around it as the
    // delay gives them, however the blocks are cut.
    std::vector<float> left (1500), right (1500);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.5f * std::sin (0.021f * (float) i);
        right[i] = 0.4f * std::cos (0.017f * (float) i);
    }
    const size_t nanLeft = 150, nanRight = 700;
    left[nanLeft] = std::numeric_limits<float>::quiet_NaN();
    right[nanRight] = std::numeric_limits<float>::quiet_NaN();

    const std::initializer_list<int> partitions[] = { { 1 }, { 64 }, { 97 }, { 100, 28 }, { 512 }, { 5, 300 } };
    // On the baseline path and the processor's (whose quiet blocks leave eight lanes at a time).
    for (const bool baseline : { false, true })
    for (const auto& cuts : partitions)
    {
        SCOPED_TRACE (baseline ? "baseline path" : "processor's path");
        kt::simd::BaselineOnly only (baseline);
        OutputLimiter limiter;
        limiter.prepare (48000.0);
        limiter.reset();
        Meters m;
        std::vector<float> l = left, r = right;
        size_t at = 0;
        for (auto cut = cuts.begin(); at < l.size(); ++cut)
        {
            if (cut == cuts.end())
                cut = cuts.begin();
            const int n = (int) std::min<size_t> ((size_t) *cut, l.size() - at);
            limiter.process (l.data() + at, r.data() + at, n, 1.0f, m.peakIn, m.reductionDb);
            at += (size_t) n;
        }
        const size_t delay = (size_t) limiter.lookAheadSamples() - 1;
        EXPECT_EQ (limiter.gain(), 1.0f) << *cuts.begin();
        for (size_t i = delay; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], i - delay == nanLeft ? 0.0f : left[i - delay]) << *cuts.begin() << " sample " << i;
            ASSERT_EQ (r[i], i - delay == nanRight ? 0.0f : right[i - delay]) << *cuts.begin() << " sample " << i;
        }
    }
}

// The block's top is scaled by the master gain once rather than sample by sample: a peak whose
// scaled value lands exactly on the ceiling leaves the gain at 1 and the block as its delay, one a
// hundredth over it once scaled turns the gain down, and so does a NaN in both channels (which the
// peaks count as huge), on the baseline path and the processor's, for several master gains and positions.
TEST (OutputLimiter, ScaledTopDecidesLikeEverySampleScaled)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const bool baseline : { false, true })
        for (const float masterGain : { 1.0f, 0.7f, 1.9f, 0.31622776f })
            for (const int at : { 0, 5, 300, 511 })
            {
                SCOPED_TRACE (testing::Message() << (baseline ? "baseline" : "processor's path") << ", gain "
                                                 << masterGain << ", peak at " << at);
                kt::simd::BaselineOnly only (baseline);
                // The largest input whose scaled magnitude is at most the ceiling.
                float onCeiling = OutputLimiter::ceiling / masterGain;
                while (onCeiling * masterGain > OutputLimiter::ceiling)
                    onCeiling = std::nextafter (onCeiling, 0.0f);
                while (std::nextafter (onCeiling, inf) * masterGain <= OutputLimiter::ceiling)
                    onCeiling = std::nextafter (onCeiling, inf);
                const struct
                {
                    float peak;
                    bool left, limits;
                } cases[] = { { onCeiling, false, false },
                              { -onCeiling, true, false },
                              { -1.01f * onCeiling, false, true },
                              { std::numeric_limits<float>::quiet_NaN(), true, true } };
                for (const auto& c : cases)
                {
                    OutputLimiter limiter;
                    limiter.prepare (48000.0);
                    Meters m;
                    Block b (512, 0.1f);
                    (c.left ? b.left : b.right)[(size_t) at] = c.peak;
                    if (c.peak != c.peak)
                        b.left[(size_t) at] = b.right[(size_t) at] = c.peak;
                    const Block in = b;
                    process (limiter, b, m, masterGain);
                    Block after (512, 0.0f);
                    process (limiter, after, m, masterGain);
                    EXPECT_EQ (m.reductionDb > 0.0f, c.limits) << "peak " << c.peak << ": reduction " << m.reductionDb;
                    if (! c.limits)
                    {
                        // A plain delay at gain 1: sample i left lookAheadSamples() - 1 later.
                        const int delay = limiter.lookAheadSamples() - 1;
                        size_t differ = 0;
                        for (int i = 0; i + delay < 512; ++i)
                            differ += b.right[(size_t) (i + delay)] == in.right[(size_t) i] * masterGain
                                              && b.left[(size_t) (i + delay)] == in.left[(size_t) i] * masterGain
                                          ? 0
                                          : 1;
                        EXPECT_EQ (differ, 0u);
                    }
                }
            }
}
