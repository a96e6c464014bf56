#include "engine/OutputLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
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
