#include "plugin/EngineSlot.h"

namespace kt
{
namespace
{
int64_t microsecondsNow() noexcept
{
    const auto ticks = juce::Time::getHighResolutionTicks();
    const auto perSecond = juce::Time::getHighResolutionTicksPerSecond();
    return (int64_t) ((double) ticks * 1.0e6 / (double) perSecond);
}
} // namespace

bool EngineSlot::tryAcquireForBlock (int numSamples, double sampleRate) noexcept
{
    if (lock.tryEnter())
        return true;
    const double limit = juce::jmin ((double) numSamples * 0.1 / sampleRate, 0.0002);
    const int64_t deadline = microsecondsNow() + (int64_t) (limit * 1.0e6);
    for (;;)
    {
        for (int i = 0; i < 64; ++i)
            if (lock.tryEnter())
                return true;
        if (microsecondsNow() >= deadline)
            return false;
    }
}
} // namespace kt
