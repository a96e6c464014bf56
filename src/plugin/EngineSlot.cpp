/*
 * Swaps the playing engine between the message thread and the audio thread. While blocks run,
 * install parks the fresh engine in offered; takeOffered exchanges it for null, leaves the old one
 * in replaced, and the end of that block raises takenCount, which lets install return. Otherwise
 * install makes the swap itself under the lock. Ownership travels in the raw atomic pointers, so
 * whoever exchanges a non-null engine out of offered holds it.
 */
#include "plugin/EngineSlot.h"

#include "plugin/BlockClock.h"

#include <thread>

namespace kt
{

void EngineSlot::handOver (Engine& fresh, Engine* old) noexcept
{
    if (old != nullptr && old->compiledGraph() != nullptr && fresh.compiledGraph() != nullptr)
        fresh.takeOverFrom (*old);
}

int64_t EngineSlot::blocksWindowMicroseconds() const noexcept
{
    // At 48 kHz, 512 frames last 10666 us, so three blocks give 31998; 64 frames give 3999, and
    // the 20000 floor holds.
    return juce::jmax ((int64_t) 20000, 3 * blockMicroseconds.load (std::memory_order_relaxed));
}

std::unique_ptr<Engine> EngineSlot::install (std::unique_ptr<Engine> fresh) noexcept
{
    const int64_t now = monotonicMicroseconds();
    // Called on the rendering thread itself, the wait could not be answered, so that case goes
    // straight to the lock.
    const bool blocksRun = now - lastBlockStart.load() < blocksWindowMicroseconds()
                           && blockThread.load() != juce::Thread::getCurrentThreadId();
    if (blocksRun)
    {
        // Read before the offer: read afterwards, the count could already include this take, and
        // the second loop would wait for another.
        const uint32_t takenBefore = takenCount.load();
        offered.store (fresh.release());
        const int64_t deadline = now + blocksWindowMicroseconds();
        while (offered.load() != nullptr && monotonicMicroseconds() < deadline)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        // This exchange settles the race at the deadline: non-null means the audio thread can no
        // longer claim the engine, null means it has.
        if (auto* back = offered.exchange (nullptr))
        {
            fresh.reset (back); // not taken in time: made here, below
        }
        else
        {
            // Claimed: the audio thread makes the hand-over within its block and says so at its end.
            while (takenCount.load() == takenBefore)
                std::this_thread::sleep_for (std::chrono::microseconds (50));
            return std::unique_ptr<Engine> (replaced.exchange (nullptr));
        }
    }

    const juce::SpinLock::ScopedLockType hold (lock);
    handOver (*fresh, engine.get());
    auto old = std::move (engine);
    engine = std::move (fresh);
    return old;
}

bool EngineSlot::takeOffered() noexcept
{
    // Most blocks find nothing offered: a read, then the exchange only when there is.
    if (offered.load (std::memory_order_relaxed) == nullptr)
        return false;
    auto* fresh = offered.exchange (nullptr);
    if (fresh == nullptr)
        return false;
    handOver (*fresh, engine.get());
    // Released before the reset, which would otherwise delete the old engine on the audio thread.
    replaced.store (engine.release());
    engine.reset (fresh);
    tookThisBlock = true;
    return true;
}

bool EngineSlot::tryAcquireForBlock (int numSamples, double sampleRate) noexcept
{
    return tryAcquireForBlock (numSamples, sampleRate, monotonicMicroseconds());
}

bool EngineSlot::tryAcquireForBlock (int numSamples, double sampleRate, int64_t blockStartMicroseconds) noexcept
{
    // What install reads to tell whether blocks run: a hint it reads again within a few blocks, so
    // plain stores, no fence.
    lastBlockStart.store (blockStartMicroseconds, std::memory_order_relaxed);
    if (numSamples != timedSamples || sampleRate != timedRate)
    {
        timedSamples = numSamples;
        timedRate = sampleRate;
        blockMicroseconds.store (sampleRate > 0.0 ? (int64_t) ((double) numSamples * 1.0e6 / sampleRate) : 0, std::memory_order_relaxed);
    }
    blockThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    if (lock.tryEnter())
        return true;
    // At 48 kHz, 64 frames allow 133 us; 512 frames would allow 1066 and are capped at 200.
    const double limit = juce::jmin ((double) numSamples * 0.1 / sampleRate, 0.0002);
    const int64_t deadline = monotonicMicroseconds() + (int64_t) (limit * 1.0e6);
    for (;;)
    {
        for (int i = 0; i < 64; ++i)
            if (lock.tryEnter())
                return true;
        if (monotonicMicroseconds() >= deadline)
            return false;
    }
}
} // namespace kt
