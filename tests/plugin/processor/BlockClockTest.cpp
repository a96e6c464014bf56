// The block clock reads the clock the framework's high-resolution ticks read, on the same scale: a
// reading taken between two of the framework's lies between them (a clock of another unit or origin,
// nanoseconds or milliseconds, the wall clock, would fall far outside), and a block's load figure
// stays the framework's figure for the time it took.
#include "plugin/BlockClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kt
{
namespace
{
int64_t frameworkMicroseconds()
{
    return (int64_t) ((double) juce::Time::getHighResolutionTicks() * 1.0e6
                      / (double) juce::Time::getHighResolutionTicksPerSecond());
}
} // namespace

TEST (BlockClock, ReadsTheFrameworksMonotonicClockInMicroseconds)
{
    for (int round = 0; round < 1000; ++round)
    {
        const int64_t before = frameworkMicroseconds();
        const int64_t ours = monotonicMicroseconds();
        const int64_t after = frameworkMicroseconds();
        ASSERT_LE (before, ours) << "round " << round;
        ASSERT_LE (ours, after) << "round " << round;
    }
}

TEST (BlockClock, TimerSharesItsReadingsAndRegistersTheBlockOnce)
{
    juce::AudioProcessLoadMeasurer measurer;
    measurer.reset (48000.0, 64);
    int64_t start = 0, end = 0;
    {
        BlockTimer timer (measurer, 64);
        start = timer.start();
        end = timer.end();
        EXPECT_LE (start, end);
        EXPECT_EQ (timer.end(), end) << "the end is read once and then shared";
        EXPECT_EQ (timer.start(), start);
    }
    // One block of (end - start) microseconds out of 64 samples' 1333 us, through the framework's filter.
    const double expected = 0.2 * ((double) (end - start) * 0.001) / (64.0 * 1000.0 / 48000.0);
    EXPECT_NEAR (measurer.getLoadAsProportion(), juce::jlimit (0.0, 1.0, expected), 1.0e-12);
}
} // namespace kt

namespace kt
{
// Of a run of quiet blocks one in BlockTiming::quietStride is timed; a block that is not quiet is
// always timed and starts the count again. An untimed block leaves the load figure as it is and takes
// the end of the block before as its start, which the engine slot keeps as the time blocks last ran.
TEST (BlockClock, QuietBlocksAreTimedOneInAStride)
{
    constexpr int stride = BlockTiming::quietStride;
    struct Case
    {
        const char* name;
        std::vector<bool> quiet; // block by block, after a first block that is not quiet
        std::vector<bool> timed; // expected
    };
    const auto repeat = [] (std::vector<bool> v, int times)
    {
        std::vector<bool> all;
        for (int i = 0; i < times; ++i)
            all.insert (all.end(), v.begin(), v.end());
        return all;
    };
    std::vector<bool> quietRun (stride, true), timedRun (stride, false);
    timedRun.back() = true;
    std::vector<bool> brokenQuiet (stride - 1, true), brokenTimed (stride - 1, false);
    brokenQuiet.push_back (false);
    brokenTimed.push_back (true);
    const Case cases[] = {
        { "busy blocks", std::vector<bool> (5, false), std::vector<bool> (5, true) },
        { "a long quiet run", repeat (quietRun, 3), repeat (timedRun, 3) },
        { "runs broken just short of a stride", repeat (brokenQuiet, 3), repeat (brokenTimed, 3) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Blocks of ten seconds' worth of samples: a timed block's reading moves the figure by a
        // small amount however long a busy machine keeps the thread from running, rather than
        // pinning it at a full load that the next reading cannot move.
        constexpr int blockSamples = 480000;
        juce::AudioProcessLoadMeasurer measurer;
        measurer.reset (48000.0, blockSamples);
        BlockTiming timing;
        int64_t lastEnd = -1;
        {
            BlockTimer first (measurer, blockSamples, &timing, false);
            ASSERT_TRUE (first.timed());
            lastEnd = first.end();
        }
        for (size_t b = 0; b < c.quiet.size(); ++b)
        {
            SCOPED_TRACE ("block " + std::to_string (b));
            const double loadBefore = measurer.getLoadAsProportion();
            {
                BlockTimer timer (measurer, blockSamples, &timing, c.quiet[b]);
                ASSERT_EQ (timer.timed(), c.timed[b]);
                if (! timer.timed())
                {
                    EXPECT_EQ (timer.start(), lastEnd);
                }
                // A block that takes time, so that a timed one moves the figure.
                const int64_t until = timer.start() + 200;
                while (monotonicMicroseconds() < until) {}
                lastEnd = timer.end();
            }
            if (c.timed[b])
            {
                EXPECT_NE (measurer.getLoadAsProportion(), loadBefore);
            }
            else
            {
                EXPECT_EQ (measurer.getLoadAsProportion(), loadBefore);
            }
        }
    }
}
} // namespace kt
