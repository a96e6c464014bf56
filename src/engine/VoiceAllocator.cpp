/*
 * Picks pool voices for new notes and keeps the stack of keys held for mono play. A steal only
 * marks its victim with a pending note; samplesBeforeRestart then predicts, from the same fade
 * fields the render steps, how far a stretch may run before that note can start. The start count
 * ties these together: it ranks voices by age for stealing and rebuilds key order when a poly
 * engine hands over to a mono one.
 */
#include "engine/VoiceAllocator.h"
#include "engine/CopyWithinCapacity.h"
#include "engine/FloatOrder.h"

#include <algorithm>

namespace kt
{
namespace
{
inline bool olderThan (uint32_t a, uint32_t b) noexcept { return a < b; }
} // namespace

void VoiceAllocator::setPool (Pool newPool)
{
    voices = std::move (newPool);
}

void VoiceAllocator::reserveKeys()
{
    // Matches the 128-key cap in pressKey, so that later pushes never reallocate on the audio
    // thread.
    held.reserve (128);
}

int VoiceAllocator::activeCount() const noexcept
{
    int count = 0;
    for (const auto& v : voices)
        count += v->active ? 1 : 0;
    return count;
}

void VoiceAllocator::silence() noexcept
{
    for (auto& v : voices)
    {
        v->active = false;
        v->stealing = false;
    }
    held.clear();
}

Voice* VoiceAllocator::idleVoice() const noexcept
{
    // Both flags are needed: a voice that has stopped but is still stealing has a restart ahead of
    // it.
    for (auto& v : voices)
        if (! v->active && ! v->stealing)
            return v.get();
    return nullptr;
}

int VoiceAllocator::samplesBeforeRestartOf (const Voice& v, int limit) noexcept
{
    // The render's per-sample steps of one stealing voice, on copies: the end fade (when the voice is
    // released, its fade may begin on any sample, so it is taken as running), then the steal fade.
    if (! v.active)
        return 0;
    // maxOf (0, gain - step) <= 0 exactly when gain - step is not above zero (a NaN included), and
    // above zero the two are the same value: the loops follow the difference alone.
    const bool mayFade = v.finished || v.released;
    const float step = v.stealStep, fadeStep = v.endFadeStep;
    float fade = v.endFade;
    float gain = v.stealGain;
    if (! mayFade)
    {
        // With a gain of 1 and a step of 0.25 the gain reaches zero on the fourth pass, so k = 3
        // is returned: three samples pass before the restart.
        for (int k = 0; k < limit; ++k)
        {
            gain -= step;
            if (! (gain > 0.0f))
                return k;
        }
        return limit;
    }
    for (int k = 0; k < limit; ++k)
    {
        fade -= fadeStep;
        gain -= step;
        if (fade <= 0.0f || ! (gain > 0.0f))
            return k;
    }
    return limit;
}

int VoiceAllocator::samplesBeforeRestart (int limit) const noexcept
{
    // A deferred voice has not reached this sample yet; it has its own bound (Voice::deferredUntil).
    int first = limit;
    for (const auto& v : voices)
        if (v->stealing && v->deferredFrom == Voice::notDeferred)
            first = std::min (first, samplesBeforeRestartOf (*v, first));
    return first;
}

Voice& VoiceAllocator::stealVictim() const noexcept
{
    Voice* victim = nullptr;
    auto pick = [&victim] (Voice& v)
    {
        if (victim == nullptr || olderThan (v.startOrder, victim->startOrder))
            victim = &v;
    };
    for (auto& v : voices)
        if (v->released && ! v->stealing)
            pick (*v);
    if (victim == nullptr)
        for (auto& v : voices)
            if (! v->stealing)
                pick (*v);
    if (victim == nullptr)
        for (auto& v : voices)
            pick (*v);
    return *victim;
}

void VoiceAllocator::stealFor (int note, float velocity) noexcept
{
    Voice* const victim = &stealVictim();

    uint32_t stealingBefore = 0;
    for (auto& v : voices)
        stealingBefore += v->stealing ? 1u : 0u;

    // A voice already fading keeps its gain, since resetting it to 1 would jump the level; only
    // its pending note is replaced.
    if (! victim->stealing)
        victim->stealGain = 1.0f;
    victim->pendingNote = note;
    victim->pendingVelocity = velocity;
    victim->stealing = true;
    victim->pendingReleased = false;
    // Ranks the waiting note after those already waiting without advancing startCounter: at count
    // 40 with two voices stealing it gets 43. When all voices are stealing, the one whose note has
    // waited longest is thus taken next.
    victim->startOrder = stealingBefore + startCounter + 1u;
}

void VoiceAllocator::releasePending (int note) noexcept
{
    for (auto& v : voices)
        if (v->stealing && v->pendingNote == note)
            v->pendingReleased = true;
}

void VoiceAllocator::dropPendingNotes() noexcept
{
    // The stealing flag stays set, so the fade carries on.
    for (auto& v : voices)
        if (v->stealing)
            v->pendingNote = -1;
}

void VoiceAllocator::pressKey (int note) noexcept
{
    // Removing the key first keeps entries unique and moves a repeated key to the top: 60, 64, 67
    // becomes 64, 67, 60.
    held.erase (std::remove (held.begin(), held.end(), note), held.end());
    if (held.size() < 128)
        held.push_back (note);
}

void VoiceAllocator::liftKey (int note) noexcept
{
    held.erase (std::remove (held.begin(), held.end(), note), held.end());
}

void VoiceAllocator::continueFrom (const VoiceAllocator& old, bool newMono, bool oldMono) noexcept
{
    startCounter = old.startCounter;
    held.clear();
    if (newMono && oldMono)
    {
        copyWithinCapacity (held, old.held);
    }
    else if (newMono)
    {
        uint32_t last = 0;
        // Each pass takes the lowest start order above the last one taken, which sorts the
        // sounding, unreleased voices by age without extra memory. The capacity check keeps
        // push_back from allocating.
        while (held.size() < 128 && held.size() < held.capacity())
        {
            const Voice* next = nullptr;
            for (const auto& v : old.voices)
                if (v->active && ! v->released && v->startOrder > last
                    && (next == nullptr || v->startOrder < next->startOrder))
                    next = v.get();
            if (next == nullptr)
                break;
            held.push_back (next->note);
            last = next->startOrder;
        }
    }
}
} // namespace kt
