/*
 * Builds short test phrases in beats and plays note lists through a private engine into a memory
 * buffer. Notes become note-on and note-off events at absolute sample positions, sorted once, then
 * handed out block by block with offsets relative to the block. The buffer is allocated for the
 * longest possible render and cut to what was really rendered. A render ends 0.3 seconds after the
 * last note off, sooner after a long enough silence, or when the caller's stop flag is seen
 * between blocks. The load counter is the only state that renders share.
 */
#include "engine/OfflineRender.h"

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kt
{
namespace
{
constexpr int offlineBlock = 256;
// A block whose peak is below this, -80 dB relative to full scale, counts as silent.
constexpr float silenceThreshold = 1.0e-4f;

// Atomic because renders may run on several threads. Relaxed order is enough, as no other data is
// published through the count.
std::atomic<std::uint64_t> engineLoads { 0 };

// A note on or off at an absolute sample position from the start of the render. It becomes an
// EngineEvent, with a block-relative offset, only when its block is reached.
struct OfflineEvent
{
    int64_t position = 0;
    int32_t type = 0; // 0 note on, 1 note off
    int32_t note = 0;
    float velocity = 0.0f;
};

// Start and length are in beats; offset is added to the phrase's root note.
struct PhraseStep
{
    double start;
    double length;
    int offset;
    float velocity;
};

// One bar-pair of the melody, repeated every 8 beats.
constexpr PhraseStep melodyRows[] = {
    { 0.0, 0.5, 0, 0.9f },    { 0.5, 0.5, 3, 0.7f },   { 1.0, 1.0, 7, 0.85f },  { 2.0, 0.5, 10, 0.75f },
    { 2.5, 0.6, 7, 0.7f },    { 3.0, 1.0, 5, 0.9f },   { 4.0, 0.75, 3, 0.8f },  { 4.75, 0.35, 5, 0.6f },
    { 5.0, 1.1, 7, 0.9f },    { 6.0, 0.6, 12, 1.0f },  { 6.5, 1.4, 10, 0.8f },
};

// One offset per half beat, so the figure repeats every 4 beats.
constexpr int pluckOffsets[] = { 0, 7, 12, 15, 19, 15, 12, 7 };

struct SeqStep
{
    int offset;
    bool accent;
    bool longNote;
    bool rest;
};

// Each step lasts a quarter of a beat, so the 32 steps span 8 beats. On a rest step the other
// fields are not read.
constexpr SeqStep seqPattern[32] = {
    { 0, true, false, false },   { 0, false, false, false },  { 12, false, true, false }, { 0, false, false, false },
    { 0, false, false, true },   { 3, false, false, false },  { 0, true, false, false },  { 10, false, true, false },
    { 12, false, false, false }, { 0, false, false, true },   { 0, false, false, false }, { 7, true, false, false },
    { 0, false, false, false },  { 3, false, true, false },   { 5, false, false, false }, { 0, false, false, false },
    { 0, true, false, false },   { 0, false, false, true },   { 0, false, false, false }, { 12, true, false, false },
    { 0, false, true, false },   { 15, false, false, false }, { 12, false, false, false }, { 0, false, false, true },
    { 0, false, false, false },  { 10, true, true, false },   { 7, false, false, false }, { 0, false, false, false },
    { 0, false, false, true },   { 3, false, false, false },  { 0, true, false, false },  { 12, false, false, false },
};

void addChord (std::vector<PreviewNote>& notes, double start, double length, int root, std::initializer_list<int> offsets,
               float velocity)
{
    for (int offset : offsets)
        notes.push_back ({ start, length, root + offset, velocity });
}
} // namespace

// A bar is 4 beats, and note numbers are the root plus an offset, with no limit to a valid note
// range here. Notes need not be in time order, since renderOffline sorts the events it makes from
// them.
std::vector<PreviewNote> buildPreviewPhrase (const PreviewSettings& preview)
{
    std::vector<PreviewNote> notes;
    const int bars = preview.bars;
    const double total = 4.0 * bars;
    const int r = preview.root;

    switch (preview.style)
    {
        case 0: // chord
        {
            // The integer division puts the chord change on a bar line: 3 bars give b = 4, so the
            // second chord starts at beat 4 and lasts 7.9 beats. One bar gives 0, which is raised
            // to 4; that equals the total, so there is no second chord.
            double b = 4.0 * (bars / 2);
            if (b <= 4.0)
                b = 4.0;
            // Ending 0.1 beat early leaves a gap, so the first chord is released before the second
            // starts.
            addChord (notes, 0.0, b - 0.1, r, { 0, 4, 7, 11 }, 0.8f);
            if (total > b)
                addChord (notes, b, total - b - 0.1, r, { -3, 0, 4, 7 }, 0.8f);
            break;
        }
        case 1: // melody
            for (double base = 0.0; base < total; base += 8.0)
                for (const auto& row : melodyRows)
                    if (base + row.start < total)
                        notes.push_back ({ base + row.start, row.length, r + row.offset, row.velocity });
            break;
        case 2: // bass
            for (int k = 0; k < bars; ++k)
                for (int i = 0; i < 4; ++i)
                    for (int j = 1; j <= 3; ++j)
                    {
                        // Each beat's first quarter stays empty and the notes fall on the other
                        // three. The very last note of the phrase jumps up an octave.
                        const bool last = k == bars - 1 && i == 3 && j == 3;
                        notes.push_back ({ 4.0 * k + i + 0.25 * j, 0.2, last ? r + 12 : r, j == 1 ? 1.0f : 0.85f });
                    }
            break;
        case 3: // pluck
            // Start times are computed from the index rather than summed. Every fourth note, that
            // is every 2 beats, is louder.
            for (int n = 0; 0.5 * n < total; ++n)
                notes.push_back ({ 0.5 * n, 0.35, r + pluckOffsets[n % 8], n % 4 == 0 ? 1.0f : 0.75f });
            break;
        case 4: // single
            notes.push_back ({ 0.0, total, r, 0.85f });
            break;
        case 5: // stab
            for (int k = 0; k < bars; ++k)
                for (double beat : { 0.5, 1.5, 2.5, 3.5 })
                {
                    // Even bars, counted from 0, use one chord and odd bars the other, with all
                    // stabs halfway between beats.
                    if (k % 2 == 0)
                        addChord (notes, 4.0 * k + beat, 0.25, r, { 0, 3, 7, 10 }, 0.9f);
                    else
                        addChord (notes, 4.0 * k + beat, 0.25, r, { -2, 2, 5, 9 }, 0.9f);
                }
            break;
        case 6: // kick
            for (int t = 0; t < total; ++t)
                notes.push_back ({ (double) t, 0.25, r, 1.0f });
            break;
        case 7: // hats
            for (int t = 0; t < total; ++t)
            {
                notes.push_back ({ t + 0.0, 0.1, r, 0.6f });
                notes.push_back ({ t + 0.25, 0.1, r, 0.75f });
                notes.push_back ({ t + 0.5, 0.25, r + 12, 0.9f });
                notes.push_back ({ t + 0.75, 0.1, r, 0.7f });
            }
            break;
        case 8: // seq
            for (int n = 0; 0.25 * n < total; ++n)
            {
                const auto& step = seqPattern[n % 32];
                // A long note lasts 0.27 beat, 0.02 past the start of the next step, so it
                // overlaps a note there; a normal one ends 0.1 beat before it.
                if (! step.rest)
                    notes.push_back ({ 0.25 * n, step.longNote ? 0.27 : 0.15, r + step.offset, step.accent ? 1.0f : 0.7f });
            }
            break;
        default: break;
    }
    return notes;
}

OfflineRender renderPreviewPhrase (const Patch& patch, const PreviewSettings& preview, double sampleRate,
                                   const std::atomic<bool>* stop, const RenderProgress& progress)
{
    return renderOffline (patch, buildPreviewPhrase (preview), preview.bpm, sampleRate, stop, progress);
}

std::uint64_t offlineEngineLoads() noexcept
{
    return engineLoads.load (std::memory_order_relaxed);
}

OfflineRender renderOffline (const Patch& patch, std::vector<PreviewNote> notes, double tempo, double sampleRate,
                             const std::atomic<bool>* stop, const RenderProgress& progress)
{
    // Counted at the start, so renders that are stopped early are included.
    engineLoads.fetch_add (1, std::memory_order_relaxed);
    auto engine = std::make_unique<Engine>();
    engine->load (patch);
    engine->prepare (offlineBlock, sampleRate);

    // Without a usable tempo the notes are timed at the engine's own tempo (setHostTransport keeps it).
    const bool tempoUsable = std::isfinite (tempo) && tempo > 0.0;
    // At 120 beats per minute and 48000 Hz a beat is 60 * 48000 / 120 = 24000 samples.
    const double samplesPerBeat = 60.0 * sampleRate / (tempoUsable ? tempo : engine->transport().tempo);

    std::vector<OfflineEvent> events;
    events.reserve (notes.size() * 2);
    // Stays 0 for an empty note list, so such a render still runs for the length of the tail.
    int64_t lastOff = 0;
    for (const auto& n : notes)
    {
        const auto on = (int64_t) std::llround (n.start * samplesPerBeat);
        // Rounded from the end time in beats, not from the rounded start plus a rounded length, so
        // a note that ends on the beat where another starts lands on the same sample. The sort
        // then puts the off first, which keeps a repeated note from being cut by its predecessor's
        // off.
        const auto off = (int64_t) std::llround ((n.start + n.length) * samplesPerBeat);
        events.push_back ({ on, 0, n.note, n.velocity });
        events.push_back ({ off, 1, n.note, 0.0f });
        lastOff = std::max (lastOff, off);
    }
    // Phrase order is kept among events at the same position, except that note offs go first.
    std::stable_sort (events.begin(), events.end(), [] (const OfflineEvent& a, const OfflineEvent& b)
                      { return a.position != b.position ? a.position < b.position : a.type > b.type; });

    const auto tail = (int64_t) std::floor (0.3 * sampleRate);
    const int64_t end = lastOff + tail;
    // Rounds up to whole blocks, since the engine is always asked for a full one. An empty phrase
    // at 48000 Hz has end = 14400, which takes 57 blocks, or 14592 samples.
    const int64_t maxBlocks = end > 0 ? (end + offlineBlock - 1) / offlineBlock : 0;

    OfflineRender result;
    result.sampleRate = sampleRate;
    result.tempo = tempo;
    result.audio.setSize (2, (int) (maxBlocks * offlineBlock));

    std::vector<EngineEvent> blockEvents;
    blockEvents.reserve (events.size());
    // Moves only forward through the sorted events, so each is delivered once.
    size_t nextEvent = 0;
    int64_t position = 0;
    int64_t silence = 0;
    float peakSoFar = 0.0f;

    while (position < end)
    {
        // Looked at before every block, so a flag that is already set gives a result with no
        // samples.
        if (stop != nullptr && stop->load (std::memory_order_relaxed))
        {
            result.stopped = true;
            break;
        }
        // The song position is given in beats and derived from the sample position with the same
        // factor as the notes, so tempo-synced parts line up with them.
        engine->setHostTransport (tempo, true, (double) position / samplesPerBeat);

        blockEvents.clear();
        // Takes events up to the block's last sample: the block at 256 takes position 511 and
        // leaves 512 for the next.
        while (nextEvent < events.size() && events[nextEvent].position <= position + offlineBlock - 1)
        {
            const auto& e = events[nextEvent++];
            EngineEvent out;
            // A note that starts before beat 0 has a negative position; it is played at the first
            // sample of the first block.
            out.offset = (int32_t) std::max<int64_t> (0, e.position - position);
            out.type = e.type == 0 ? EngineEvent::noteOnEvent : EngineEvent::noteOffEvent;
            out.data = (uint32_t) e.note;
            out.value = e.type == 0 ? e.velocity : 0.0f;
            blockEvents.push_back (out);
        }

        float* left = result.audio.getWritePointer (0, (int) position);
        float* right = result.audio.getWritePointer (1, (int) position);
        engine->render (left, right, offlineBlock, blockEvents.data(), (int) blockEvents.size());

        float peak = 0.0f;
        for (int i = 0; i < offlineBlock; ++i)
            peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));

        if (progress)
        {
            // The running maximum is kept only for the callback, while the block's own peak
            // decides about silence below.
            peakSoFar = std::max (peakSoFar, peak);
            progress (peakSoFar, engine->meters().maxReduction);
        }

        position += offlineBlock;
        silence = peak < silenceThreshold ? silence + offlineBlock : 0;
        // The silence must outlast the tail, and a pause inside the phrase never ends the render
        // because the last note off must have passed. As the loop ends at lastOff + tail anyway,
        // this saves time only when the silence began before that note off.
        if (silence > tail && position > lastOff)
            break;
    }

    // Keeps the rendered samples and drops the unwritten rest, which was never cleared. The
    // existing memory is reused instead of copied to a smaller block.
    result.audio.setSize (2, (int) position, true, false, true);
    result.notes = std::move (notes);
    // Has to be read before the engine is destroyed on the next line.
    result.maxReduction = engine->meters().maxReduction;
    engine.reset();
    return result;
}
} // namespace kt
