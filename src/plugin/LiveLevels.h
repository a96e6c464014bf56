#pragma once

#include "engine/Engine.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kt
{
// The master gain and send levels a knob sets while it is being turned, before the gesture's end
// edits the patch. Any thread publishes them without waiting: a writer that took the engine lock
// instead would hold the audio thread off, and the audio thread renders silence when it cannot
// get the lock in time. The audio thread hands what was published to the engine at the start of
// a block. A new engine is compiled from the patch and plays the patch's values, so what was
// published for the engine it replaces is dropped then.
class LiveLevels
{
public:
    // The sends whose level can follow a knob live; a send past these follows its commit only.
    static constexpr int sendCount = 16;

    // Any thread.
    void setMasterGain (float db) noexcept { publish (0, db); }
    void setSendLevel (int sendIndex, float db) noexcept
    {
        if (sendIndex >= 0 && sendIndex < sendCount)
            publish (sendIndex + 1, db);
    }

    // When a new engine goes in: the message thread, or the audio thread at the start of a block.
    void forget() noexcept { pending.store (0, std::memory_order_relaxed); }

    // Audio thread, at the start of a block, holding the engine.
    void applyTo (Engine& engine) noexcept
    {
        // Most blocks find nothing published: a read, then the exchange only when there is.
        if (pending.load (std::memory_order_relaxed) == 0)
            return;
        auto bits = pending.exchange (0, std::memory_order_acquire);
        if ((bits & 1u) != 0)
            engine.setMasterGainDb (levels[0].load (std::memory_order_relaxed));
        for (int s = 0; s < sendCount; ++s)
            if ((bits & (1u << (s + 1))) != 0)
                engine.setSendLevelDb (s, levels[(size_t) s + 1].load (std::memory_order_relaxed));
    }

private:
    void publish (int slot, float db) noexcept
    {
        levels[(size_t) slot].store (db, std::memory_order_relaxed);
        pending.fetch_or (1u << slot, std::memory_order_release);
    }

    // Slot 0 the master gain, slot 1 + n send n; a pending bit per slot.
    std::array<std::atomic<float>, sendCount + 1> levels {};
    std::atomic<uint32_t> pending { 0 };
};
} // namespace kt
