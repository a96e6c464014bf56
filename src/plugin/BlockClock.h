#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <ctime>

namespace kt
{
// Any thread: a monotonic clock in microseconds, the one every block's timing reads.
inline int64_t monotonicMicroseconds() noexcept
{
#if defined(__linux__)
    // The framework's ticks on Linux are this very reading, in microseconds: taken here directly, a
    // block's two readings skip the two calls into the framework each of them would make.
    timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (int64_t) t.tv_sec * 1000000 + (int64_t) t.tv_nsec / 1000;
#else
    const auto ticks = juce::Time::getHighResolutionTicks();
    const auto perSecond = juce::Time::getHighResolutionTicksPerSecond();
    // Linux's ticks are microseconds already: no division for them.
    if (perSecond == 1000000)
        return (int64_t) ticks;
    return (int64_t) ((double) ticks * 1.0e6 / (double) perSecond);
#endif
}

// Audio thread: what one block's timer hands on to the next. A quiet block (the block before it was
// silent with no voice playing, and it brings no MIDI) costs what the one before it did, so of a run
// of quiet blocks only one in quietStride reads the clock at its start and counts in the load figure:
// the figure's filter settles on the same value from fewer readings, and a reading costs about as much
// as the rest of a silent block's bookkeeping. The others take the end of the block before as their
// start, which is all the engine slot's record of when blocks run asks of it.
struct BlockTiming
{
    static constexpr int quietStride = 8;
    int quietRun = 0;
    int64_t lastEnd = 0;

    // True when a block, quiet or not, is to be timed.
    bool times (bool quiet) noexcept
    {
        if (! quiet || ++quietRun >= quietStride)
        {
            quietRun = 0;
            return true;
        }
        return false;
    }
};

// Audio thread: times one block for the load figure with two readings of the clock, one at the
// start and one at the end, which the block's other users share (the engine slot's record of when
// blocks run, the recorder's gap between blocks). The end is read once, when first asked for or, for
// a timed block, on the way out.
class BlockTimer
{
public:
    BlockTimer (juce::AudioProcessLoadMeasurer& measurer, int numSamples) noexcept
        : BlockTimer (measurer, numSamples, nullptr, false)
    {
    }
    // With `handOn`, a quiet block may go untimed (BlockTiming).
    BlockTimer (juce::AudioProcessLoadMeasurer& measurer, int numSamples, BlockTiming* handOn, bool quiet) noexcept
        : owner (measurer), timing (handOn), samples (numSamples), isTimed (handOn == nullptr || handOn->times (quiet)),
          startMicroseconds (isTimed ? monotonicMicroseconds() : handOn->lastEnd)
    {
    }
    ~BlockTimer()
    {
        if (isTimed)
            owner.registerRenderTime ((double) (end() - startMicroseconds) * 0.001, samples);
        if (timing != nullptr)
            timing->lastEnd = endMicroseconds >= 0 ? endMicroseconds : startMicroseconds;
    }
    BlockTimer (const BlockTimer&) = delete;
    BlockTimer& operator= (const BlockTimer&) = delete;

    bool timed() const noexcept { return isTimed; }
    int64_t start() const noexcept { return startMicroseconds; }
    int64_t end() noexcept
    {
        if (endMicroseconds < 0)
            endMicroseconds = monotonicMicroseconds();
        return endMicroseconds;
    }

private:
    juce::AudioProcessLoadMeasurer& owner;
    BlockTiming* const timing;
    const int samples;
    const bool isTimed;
    const int64_t startMicroseconds;
    int64_t endMicroseconds = -1;
};
} // namespace kt
