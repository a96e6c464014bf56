#pragma once

#include "engine/Voice.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kt
{
// The voice pool and the choice of the voice that plays a note. Poly patches take an idle voice, else steal
// one (the oldest released, else the oldest not already being stolen, else the oldest), which fades out and
// then starts the pending note. Mono and legato patches play one voice and keep the stack of keys held, the
// last one on top. setPool and reserveKeys run with the engine's prepare (they allocate); everything else
// runs on the engine's audio thread and never allocates.
class VoiceAllocator
{
public:
    using Pool = std::vector<std::unique_ptr<Voice>>;

    void setPool (Pool newPool);
    void reserveKeys();

    Pool& pool() noexcept { return voices; }
    const Pool& pool() const noexcept { return voices; }
    bool empty() const noexcept { return voices.empty(); }
    int activeCount() const noexcept;

    // Every voice stops at once; the held keys are dropped.
    void silence() noexcept;

    // Poly: a voice that is neither sounding nor being stolen, or null.
    Voice* idleVoice() const noexcept;
    // Poly: the voice stealFor would take (the pool must not be empty).
    Voice& stealVictim() const noexcept;
    // Poly: marks a sounding voice to be stolen for the note (the pool must not be empty).
    void stealFor (int note, float velocity) noexcept;
    // Poly: a note released while it waits for its stolen voice starts released.
    void releasePending (int note) noexcept;
    // Stolen voices fade out without starting their pending notes.
    void dropPendingNotes() noexcept;
    // The first sample, counted from the next one and below `limit`, on which a stealing voice in the pool may
    // start its pending note (its steal fade or its end fade ends, or it has already stopped); `limit` when
    // none can. The render ends a stretch there, so that the note starts on the first sample of a stretch
    // and reads the engine's clock and start count of its own sample, while the other voices run whole
    // stretches. Errs early: a stretch that ends sooner than needed changes nothing.
    int samplesBeforeRestart (int limit) const noexcept;
    // The same for one stealing voice, from the state it is in.
    static int samplesBeforeRestartOf (const Voice& voice, int limit) noexcept;

    // Mono: the keys held, the last one on top.
    const std::vector<int32_t>& heldKeys() const noexcept { return held; }
    void pressKey (int note) noexcept;
    void liftKey (int note) noexcept;
    void clearKeys() noexcept { held.clear(); }

    // Counts the notes started; each start takes the next number, which orders voices by age.
    uint32_t nextStart() noexcept { return ++startCounter; }
    uint32_t startCount() const noexcept { return startCounter; }
    void restartCount (uint32_t from = 0) noexcept { startCounter = from; }

    // Takes the start count and the held keys of the allocator of a replaced engine (from a poly patch to
    // a mono one: the keys still down, oldest first).
    void continueFrom (const VoiceAllocator& old, bool newMono, bool oldMono) noexcept;

private:
    Pool voices;
    std::vector<int32_t> held;
    uint32_t startCounter = 0;
};
} // namespace kt
