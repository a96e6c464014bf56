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

// Audio thread: times one block for the load figure with two readings of the clock, one at the
// start and one at the end, which the block's other users share (the engine slot's record of when
// blocks run, the recorder's gap between blocks): a reading costs about as much as the rest of a
// silent block's bookkeeping. The end is read once, when first asked for or on the way out.
class BlockTimer
{
public:
    BlockTimer (juce::AudioProcessLoadMeasurer& measurer, int numSamples) noexcept
        : owner (measurer), samples (numSamples), startMicroseconds (monotonicMicroseconds())
    {
    }
    ~BlockTimer() { owner.registerRenderTime ((double) (end() - startMicroseconds) * 0.001, samples); }
    BlockTimer (const BlockTimer&) = delete;
    BlockTimer& operator= (const BlockTimer&) = delete;

    int64_t start() const noexcept { return startMicroseconds; }
    int64_t end() noexcept
    {
        if (endMicroseconds < 0)
            endMicroseconds = monotonicMicroseconds();
        return endMicroseconds;
    }

private:
    juce::AudioProcessLoadMeasurer& owner;
    const int samples;
    const int64_t startMicroseconds;
    int64_t endMicroseconds = -1;
};
} // namespace kt
