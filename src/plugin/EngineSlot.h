#pragma once

#include "engine/Engine.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace kt
{
// The engine the audio thread renders, and the lock that guards it. The message thread replaces
// and edits the engine only inside an Edit, which holds the lock briefly; the audio thread takes
// the lock for a block without waiting more than a small part of it, and renders what it finds.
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

    // Audio thread: takes the lock, trying for up to a tenth of the block and at most 0.2 ms.
    // After true, releaseAfterBlock() ends the block.
    bool tryAcquireForBlock (int numSamples, double sampleRate) noexcept;
    void releaseAfterBlock() noexcept { lock.exit(); }
    // Audio thread, between tryAcquireForBlock and releaseAfterBlock: the engine, or null.
    Engine* acquiredEngine() const noexcept { return engine.get(); }

    // Tests: the engine with no block running, and the lock, to hold blocks off.
    Engine* peek() const noexcept { return engine.get(); }
    juce::SpinLock& lockForTesting() noexcept { return lock; }

private:
    juce::SpinLock lock;
    std::unique_ptr<Engine> engine;
};
} // namespace kt
