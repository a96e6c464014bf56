#include "engine/Engine.h"

#include <algorithm>

namespace kt
{
namespace
{
bool isNoteEvent (const EngineEvent& e) noexcept
{
    return e.type == EngineEvent::noteOnEvent || e.type == EngineEvent::noteOffEvent;
}
} // namespace

int Engine::spanEnd (int at, int n, const EngineEvent* events, int numEvents) const noexcept
{
    // The arpeggiator's clock acts on voices on samples of its own; it keeps the stretches it has.
    if (arpActive())
        return 0;
    // Any other event reaches every voice: the span ends before it (every event is looked at, so that
    // events out of order cannot slip into a span).
    int end = juce::jmin (n, at + Voice::maxSegment);
    for (int i = 0; i < numEvents; ++i)
        if (! isNoteEvent (events[i]))
            end = juce::jmin (end, juce::jmax (at + 1, (int) events[i].offset));
    bool notes = false;
    for (int i = 0; i < numEvents && ! notes; ++i)
        notes = events[i].offset < end;
    return notes && end - at > 1 ? end : 0;
}

void Engine::catchUp (Span& span, Voice& voice, int upTo) noexcept
{
    const int from = voice.deferredFrom;
    if (from == Voice::notDeferred)
        return;
    if (upTo > from)
    {
        voice.deferredFrom = Voice::catchingUp;
        renderSegment (span.left, span.right, from, upTo - from, span.beats + (from - span.start), span.probe,
                       span.beatsPerSample, Voice::catchingUp, &span);
    }
    voice.deferredFrom = Voice::notDeferred;
}

Voice* Engine::catchUpTouched (Span& span, const EngineEvent& e, int at) noexcept
{
    if (e.data > 127u || allocator.empty())
        return nullptr; // applyEvent ignores it
    auto& pool = allocator.pool();
    if (graph->mode != 0)
    {
        // A mono patch plays its notes on its first voice.
        catchUp (span, *pool.front(), at);
        return nullptr;
    }
    if (e.type == EngineEvent::noteOnEvent)
    {
        // The note takes an idle voice, else steals one. A steal only marks the voice: its graph runs on
        // as it would, and its output fades from this sample on, so a voice running ahead keeps running
        // ahead (renderSpan marks the sample).
        if (Voice* idle = allocator.idleVoice())
        {
            catchUp (span, *idle, at);
            return nullptr;
        }
        Voice& victim = allocator.stealVictim();
        return victim.deferredFrom != Voice::notDeferred && ! victim.stealing ? &victim : nullptr;
    }
    for (auto& v : pool)
        if (v->note == (int) e.data)
            catchUp (span, *v, at);
    return nullptr;
}

int Engine::renderSpan (Span& span, const EngineEvent* events, int nextEvent, int numEvents) noexcept
{
    // The voices that can run the whole span as one stretch wait; the others run stretches that end at
    // every event, as a block without spans does. An event that is about to touch a waiting voice first
    // brings it up to the event's sample, and every voice that can run the rest of the span as a stretch
    // waits from the start of each smaller stretch. A voice being stolen waits only until the first sample
    // on which its next note may start, which it reaches with the others. At the end, the waiting voices
    // run what they have left, those that waited from the same sample together.
    // Every voice adds into rows of its own, summed into the block in the pool's order at the end: the
    // same additions in the same order as sample by sample, so the sums do not move.
    const float bend = graph->bendRange * controls.pitchBend;
    auto& pool = allocator.pool();
    const int length = span.end - span.start;
    for (auto& v : pool)
    {
        std::fill (v->spanLeft, v->spanLeft + length, 0.0f);
        std::fill (v->spanRight, v->spanRight + length, 0.0f);
        v->spanMixed = false;
    }

    int at = span.start;
    while (at < span.end)
    {
        for (auto& v : pool)
            if (v->deferredFrom != Voice::notDeferred && v->deferredUntil <= at)
                catchUp (span, *v, at);
        while (nextEvent < numEvents && events[nextEvent].offset <= at)
        {
            Voice* const stolen = catchUpTouched (span, events[nextEvent], at);
            applyEvent (events[nextEvent++]);
            if (stolen != nullptr && stolen->stealing)
            {
                // Its next note starts in order with the events: it runs ahead no further than that sample.
                stolen->stolenAt = at;
                stolen->deferredUntil = juce::jmin ((int) stolen->deferredUntil,
                                                    at + VoiceAllocator::samplesBeforeRestartOf (*stolen, span.end - at));
                if (stolen->deferredUntil <= at)
                    catchUp (span, *stolen, at);
            }
        }
        int until = span.end;
        for (auto& v : pool)
        {
            if (v->deferredFrom == Voice::notDeferred)
            {
                const int run = deferrable (*v, span.end - at, span.beatsPerSample, bend);
                if (run == 0)
                    continue;
                v->deferredFrom = at;
                v->deferredUntil = at + run;
            }
            until = juce::jmin (until, (int) v->deferredUntil);
        }

        const int end = juce::jmin (until, segmentEnd (at, span.end, nextEvent < numEvents ? events + nextEvent : nullptr));
        const double beatAfter = fillClock (span.beats + (at - span.start), end - at, host.beatPosition, span.beatsPerSample);
        renderSegment (span.left, span.right, at, end - at, span.beats + (at - span.start), span.probe, span.beatsPerSample,
                       Voice::notDeferred, &span);
        host.beatPosition = beatAfter;
        at = end;
    }

    // Voices that started waiting a few samples apart (the notes of a chord played one after another) run
    // the rest together, each from its own first sample: the earlier ones lead the group's stretch by the
    // samples they are ahead. The modules whose batched paths take calls of unequal lengths run them in
    // one call; the others run each lead on its own first, as a catch-up would, and join for the rest.
    constexpr int joinWithin = 16;
    int earliest = span.end, join = span.end;
    for (auto& v : pool)
        if (v->deferredFrom != Voice::notDeferred)
            earliest = juce::jmin (earliest, (int) v->deferredFrom);
    for (auto& v : pool)
        if (v->deferredFrom != Voice::notDeferred && v->deferredFrom - earliest <= joinWithin)
            join = join == span.end ? (int) v->deferredFrom : juce::jmax (join, (int) v->deferredFrom);
    for (auto& v : pool)
        if (v->deferredFrom != Voice::notDeferred && v->deferredFrom < join)
        {
            v->segmentLead = join - v->deferredFrom;
            v->deferredFrom = join;
        }

    for (auto& v : pool)
    {
        const int32_t from = v->deferredFrom;
        if (from == Voice::notDeferred)
            continue;
        renderSegment (span.left, span.right, from, span.end - from, span.beats + (from - span.start), span.probe,
                       span.beatsPerSample, from, &span);
        for (auto& w : pool)
            if (w->deferredFrom == from)
                w->deferredFrom = Voice::notDeferred;
    }

    float* const left = span.left + span.start;
    float* const right = span.right + span.start;
    for (auto& v : pool)
    {
        if (! v->spanMixed)
            continue;
        for (int k = 0; k < length; ++k)
        {
            left[k] += v->spanLeft[k];
            right[k] += v->spanRight[k];
        }
    }
    return nextEvent;
}
} // namespace kt
