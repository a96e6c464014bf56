#pragma once

#include "engine/Engine.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace kt
{
// The engine the audio thread renders, and the lock that guards it. The message thread edits the
// engine only inside an Edit, which holds the lock briefly; the audio thread takes the lock for a
// block without waiting more than a small part of it, and renders what it finds. A new engine goes
// in through install, which lets the audio thread make the change itself while blocks run.
class EngineSlot
{
public:
    // Message thread: the lock, held for one edit or one replacement.
    class Edit
    {
    public:
        explicit Edit (EngineSlot& s) : slot (s), hold (s.lock) {}
        // The engine playing now, or null.
        Engine* engine() const noexcept { return slot.engine.get(); }
        // Puts the fresh engine in and hands back the one it replaces, to be freed once the
        // lock is released.
        std::unique_ptr<Engine> replace (std::unique_ptr<Engine> fresh) const noexcept
        {
            auto old = std::move (slot.engine);
            slot.engine = std::move (fresh);
            return old;
        }

    private:
        EngineSlot& slot;
        const juce::SpinLock::ScopedLockType hold;
    };

    // Message thread: puts the fresh engine in, taking over the notes, effect tails and clock of
    // the one playing, and hands that one back to be freed by the caller. While blocks run on
    // another thread, the audio thread makes the change at the start of its next block: were the
    // message thread to make it under the lock, a block that came meanwhile would wait for a
    // thread that the system may stop at any moment, and give up, silent. With no blocks running,
    // or when the audio thread does not take the engine within a few blocks, install makes the
    // change itself under the lock. Returns once the fresh engine is the one playing.
    std::unique_ptr<Engine> install (std::unique_ptr<Engine> fresh) noexcept;

    // Audio thread: takes the lock, trying for up to a tenth of the block and at most 0.2 ms.
    // After true, takeOffered() and then releaseAfterBlock() end the block.
    bool tryAcquireForBlock (int numSamples, double sampleRate) noexcept;
    // The same, with the block's start already read from monotonicMicroseconds.
    bool tryAcquireForBlock (int numSamples, double sampleRate, int64_t blockStartMicroseconds) noexcept;
    // Audio thread, holding the lock: puts in an engine that install offers; true when it did
    // (the new engine then plays from this block on).
    bool takeOffered() noexcept;
    void releaseAfterBlock() noexcept
    {
        const bool tookOne = tookThisBlock;
        tookThisBlock = false;
        lock.exit();
        // Only now is install told: it frees the engine replaced, which would otherwise compete
        // with this block for the memory and the address space.
        if (tookOne)
            takenCount.fetch_add (1);
    }
    // Audio thread, between tryAcquireForBlock and releaseAfterBlock: the engine, or null.
    Engine* acquiredEngine() const noexcept { return engine.get(); }

    // Tests: the engine with no block running, and the lock, to hold blocks off.
    Engine* peek() const noexcept { return engine.get(); }
    juce::SpinLock& lockForTesting() noexcept { return lock; }

private:
    static void handOver (Engine& fresh, Engine* old) noexcept;
    // The longest install waits for the audio thread, and the time since the last block after
    // which blocks count as stopped: a few blocks, and never less than 20 ms.
    int64_t blocksWindowMicroseconds() const noexcept;

    juce::SpinLock lock;
    std::unique_ptr<Engine> engine;
    // The engine install offers to the audio thread (it claims it by exchanging it for null), and
    // the one it replaced, with the count of blocks that took one and have ended.
    std::atomic<Engine*> offered { nullptr };
    std::atomic<Engine*> replaced { nullptr };
    std::atomic<uint32_t> takenCount { 0 };
    bool tookThisBlock = false; // audio thread only
    // When the last block began (microseconds of the monotonic clock), its length and its thread.
    std::atomic<int64_t> lastBlockStart { std::numeric_limits<int64_t>::min() / 2 };
    std::atomic<int64_t> blockMicroseconds { 0 };
    // The length and rate blockMicroseconds was worked out from (audio thread only): a block like the
    // one before stores nothing new and needs no division.
    int timedSamples = -1;
    double timedRate = 0.0;
    std::atomic<juce::Thread::ThreadID> blockThread { nullptr };
};
} // namespace kt
