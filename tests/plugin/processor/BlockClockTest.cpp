// The block clock reads the clock the framework's high-resolution ticks read, on the same scale: a
// reading taken between two of the framework's lies between them (a clock of another unit or origin,
// nanoseconds or milliseconds, the wall clock, would fall far outside), and a block's load figure
// stays the framework's figure for the time it took.
#include "plugin/BlockClock.h"

#include <gtest/gtest.h>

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
