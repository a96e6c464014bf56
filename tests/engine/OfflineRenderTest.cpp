/*
 * Renders short phrases without a host and checks the notes, their sample positions and the length
 * of the result. The phrase tests compare buildPreviewPhrase with tables of notes in beats; the
 * render tests turn beats into samples by tempo and rate and look for sound where it should be.
 * Rendering goes in blocks of 256 samples, so expected lengths are rounded up to a multiple of
 * that. Most render tests use a patch that opens at once and closes in 1 ms, which lets note edges
 * be read straight from the audio.
 */
#include "PatchBuilder.h"
#include "engine/OfflineRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kt;
using namespace kt::test;

namespace
{
// saw -> vca -> output; the envelope opens at once, holds while the key is down and closes in 1 ms.
Patch gatedSaw (float masterDb = 0.0f)
{
    PatchBuilder b;
    b.voice (0, 8)
        .module ("osc", "osc1", { { "wave", 0.0f } })
        .module ("env", "env1", { { "attack", 0.0f }, { "decay", 1.0f }, { "sustain", 1.0f }, { "release", 1.0f } })
        .module ("vca", "vca1")
        .module ("output", "out")
        .cable ("osc1", "vca1")
        .cable ("vca1", "out")
        .mod ("env1", "vca1", "gain", 1.0f)
        .master (masterDb);
    return b.patch;
}

// Defaults put a beat at 12000 samples for a rate of 24000, the figure the sample positions in
// several tests rest on.
PreviewSettings preview (int style, int bars, double bpm = 120.0, int root = 48)
{
    PreviewSettings p;
    p.style = style;
    p.bars = bars;
    p.bpm = bpm;
    p.root = root;
    return p;
}

// The louder of the two channels, so an edge counts as soon as either side sounds.
float absAt (const OfflineRender& r, int i)
{
    return std::fmax (std::fabs (r.audio.getSample (0, i)), std::fabs (r.audio.getSample (1, i)));
}

// First sample at or after `from` whose magnitude exceeds the threshold (-1 when none does before `to`).
int firstAbove (const OfflineRender& r, int from, int to, float threshold)
{
    // Also bounded by the length of the render, so a window reaching past its end is searched as
    // far as the audio goes.
    for (int i = from; i < to && i < r.audio.getNumSamples(); ++i)
        if (absAt (r, i) > threshold)
            return i;
    return -1;
}

// Last sample before `to` whose magnitude exceeds the threshold.
int lastAbove (const OfflineRender& r, int from, int to, float threshold)
{
    for (int i = std::min (to, r.audio.getNumSamples()) - 1; i >= from; --i)
        if (absAt (r, i) > threshold)
            return i;
    return -1;
}

double rmsOf (const OfflineRender& r, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) r.audio.getSample (0, i) * r.audio.getSample (0, i);
    // An empty range gives 0 instead of dividing by zero. Only the left channel is measured.
    return std::sqrt (sum / std::max (1, to - from));
}
} // namespace

TEST (PreviewPhrase, StylesBuildTheirTables)
{
    struct Expect
    {
        size_t index;
        // Only the listed indices are compared; the count guards against missing or extra notes
        // elsewhere.
        PreviewNote note;
    };
    struct Case
    {
        const char* name;
        int style;
        int bars;
        size_t count;
        std::vector<Expect> notes;
    };
    // Differs from the default root of 48, so a phrase that ignored the setting would fail.
    const int r = 50;
    // The chord changes after half the bars, rounded down. Three bars split into one and two, so
    // the second chord starts at beat 4 and lasts 8 - 0.1 = 7.9 beats; five bars split at beat 8
    // and leave 12 - 0.1 = 11.9.
    const std::vector<Case> cases = {
        { "chord, 1 bar", 0, 1, 4, { { 0, { 0.0, 3.9, r, 0.8f } }, { 3, { 0.0, 3.9, r + 11, 0.8f } } } },
        { "chord, 3 bars", 0, 3, 8, { { 2, { 0.0, 3.9, r + 7, 0.8f } }, { 4, { 4.0, 7.9, r - 3, 0.8f } } } },
        { "chord, 4 bars", 0, 4, 8,
          { { 0, { 0.0, 7.9, r, 0.8f } }, { 4, { 8.0, 7.9, r - 3, 0.8f } }, { 7, { 8.0, 7.9, r + 7, 0.8f } } } },
        { "chord, 5 bars", 0, 5, 8, { { 1, { 0.0, 7.9, r + 4, 0.8f } }, { 5, { 8.0, 11.9, r, 0.8f } } } },
        { "melody, 1 bar", 1, 1, 6, { { 4, { 2.5, 0.6, r + 7, 0.7f } }, { 5, { 3.0, 1.0, r + 5, 0.9f } } } },
        { "melody, 2 bars", 1, 2, 11, { { 7, { 4.75, 0.35, r + 5, 0.6f } }, { 10, { 6.5, 1.4, r + 10, 0.8f } } } },
        { "melody, 3 bars", 1, 3, 17, { { 11, { 8.0, 0.5, r, 0.9f } }, { 16, { 11.0, 1.0, r + 5, 0.9f } } } },
        { "bass, 2 bars", 2, 2, 24,
          { { 0, { 0.25, 0.2, r, 1.0f } },
            { 1, { 0.5, 0.2, r, 0.85f } },
            { 3, { 1.25, 0.2, r, 1.0f } },
            { 22, { 7.5, 0.2, r, 0.85f } },
            { 23, { 7.75, 0.2, r + 12, 0.85f } } } },
        { "pluck, 1 bar", 3, 1, 8,
          { { 0, { 0.0, 0.35, r, 1.0f } },
            { 3, { 1.5, 0.35, r + 15, 0.75f } },
            { 4, { 2.0, 0.35, r + 19, 1.0f } },
            { 7, { 3.5, 0.35, r + 7, 0.75f } } } },
        { "pluck, 2 bars", 3, 2, 16, { { 8, { 4.0, 0.35, r, 1.0f } }, { 13, { 6.5, 0.35, r + 15, 0.75f } } } },
        { "single, 3 bars", 4, 3, 1, { { 0, { 0.0, 12.0, r, 0.85f } } } },
        { "stab, 2 bars", 5, 2, 32,
          { { 0, { 0.5, 0.25, r, 0.9f } },
            { 7, { 1.5, 0.25, r + 10, 0.9f } },
            { 16, { 4.5, 0.25, r - 2, 0.9f } },
            { 31, { 7.5, 0.25, r + 9, 0.9f } } } },
        { "kick, 1 bar", 6, 1, 4, { { 0, { 0.0, 0.25, r, 1.0f } }, { 3, { 3.0, 0.25, r, 1.0f } } } },
        { "hats, 1 bar", 7, 1, 16,
          { { 0, { 0.0, 0.1, r, 0.6f } },
            { 1, { 0.25, 0.1, r, 0.75f } },
            { 2, { 0.5, 0.25, r + 12, 0.9f } },
            { 15, { 3.75, 0.1, r, 0.7f } } } },
        // 16 steps with rests on steps 4 and 9.
        { "seq, 1 bar", 8, 1, 14,
          { { 0, { 0.0, 0.15, r, 1.0f } },
            { 2, { 0.5, 0.27, r + 12, 0.7f } },
            { 4, { 1.25, 0.15, r + 3, 0.7f } },
            { 6, { 1.75, 0.27, r + 10, 0.7f } },
            { 13, { 3.75, 0.15, r, 0.7f } } } },
        // 32 steps, 5 rests; the third bar starts the pattern again.
        { "seq, 3 bars", 8, 3, 27 + 14,
          { { 21, { 6.25, 0.27, r + 10, 1.0f } }, { 26, { 7.75, 0.15, r + 12, 0.7f } }, { 27, { 8.0, 0.15, r, 1.0f } } } },
        { "unknown style", 9, 2, 0, {} },
        { "negative style", -1, 2, 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto notes = buildPreviewPhrase (preview (c.style, c.bars, 120.0, r));
        ASSERT_EQ (notes.size(), c.count);
        for (const auto& e : c.notes)
        {
            SCOPED_TRACE (e.index);
            const auto& n = notes[e.index];
            // Starts are multiples of a quarter beat, which a double holds exactly; lengths such
            // as 7.9 are not, so they get a tiny tolerance.
            EXPECT_DOUBLE_EQ (n.start, e.note.start);
            EXPECT_NEAR (n.length, e.note.length, 1.0e-12);
            EXPECT_EQ (n.note, e.note.note);
            EXPECT_FLOAT_EQ (n.velocity, e.note.velocity);
        }
        // Covers the notes not listed as well: with four beats to a bar, none may start at or
        // after the phrase's end.
        for (const auto& n : notes)
            EXPECT_LT (n.start, 4.0 * c.bars);
    }
}

TEST (OfflineRender, KickNotesLandOnTheirSamplesAndTheRenderEndsAfterTheTail)
{
    struct Case
    {
        double bpm;
        double rate;
        int notesPerBar;
        int samplesPerBeat;
        int length; // whole blocks reaching the last note off plus 0.3 s
    };
    // First row traced: the last note starts on beat 3 and lasts 0.25, so it ends at 3.25 * 12000
    // = 39000. The tail of 0.3 s adds 7200, making 46200, and 181 blocks of 256 are the first to
    // reach it: 46336.
    const Case cases[] = {
        { 120.0, 24000.0, 4, 12000, 46336 }, // last off 39000, tail 7200
        { 60.0, 24000.0, 4, 24000, 85248 },  // last off 78000
        { 120.0, 48000.0, 4, 24000, 92416 }, // last off 78000, tail 14400
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        SCOPED_TRACE (c.rate);
        const auto render = renderPreviewPhrase (gatedSaw(), preview (6, 1, c.bpm), c.rate);
        EXPECT_EQ (render.audio.getNumChannels(), 2);
        EXPECT_EQ (render.audio.getNumSamples(), c.length);
        EXPECT_EQ (render.audio.getNumSamples() % 256, 0);
        EXPECT_EQ (render.sampleRate, c.rate);
        EXPECT_EQ (render.tempo, c.bpm);
        ASSERT_EQ (render.notes.size(), 4u);

        // Kick notes last a quarter of a beat, 3000 samples in the first row.
        const int offLength = c.samplesPerBeat / 4;
        // The lag from note start to audible output is measured on the first note instead of
        // assumed; the later notes must show the same lag within two samples.
        const int delay = firstAbove (render, 0, offLength, 1.0e-3f);
        ASSERT_GE (delay, 0);
        for (int k = 0; k < c.notesPerBar; ++k)
        {
            SCOPED_TRACE (k);
            const int on = k * c.samplesPerBeat;
            const int off = on + offLength;
            // Silent from half a beat before the note until it starts.
            EXPECT_NEAR (firstAbove (render, std::max (0, on - c.samplesPerBeat / 2), off, 1.0e-3f) - on, delay, 2);
            // The search stops half a beat after the note starts, before the next note can be
            // mistaken for this one's end.
            const int end = lastAbove (render, on, on + c.samplesPerBeat / 2, 1.0e-3f);
            EXPECT_GE (end, off + delay - 2);
            // Allows 10 ms after the delayed note off, 240 samples at a rate of 24000, for the 1
            // ms release to fall below the threshold.
            EXPECT_LE (end, off + delay + (int) (0.01 * c.rate));
        }
    }
}

TEST (OfflineRender, SilentRenderStopsAtTheFirstBlockPastTheLastNoteOff)
{
    // Masters at -60 dB are exactly silent.
    const auto kick = renderPreviewPhrase (gatedSaw (-60.0f), preview (6, 1), 24000.0);
    // The tail is not played out here: with the output already silent, the render ends 7168
    // samples short of the 46336 an audible one takes.
    EXPECT_EQ (kick.audio.getNumSamples(), 39168); // 153 blocks: the first to pass 39000
    EXPECT_EQ (kick.audio.getMagnitude (0, kick.audio.getNumSamples()), 0.0f);

    // A phrase without notes plays only the tail, rounded up to whole blocks.
    for (double rate : { 24000.0, 48000.0 })
    {
        for (float master : { 0.0f, -60.0f })
        {
            // Style 42 builds no notes. Unlike the silent kick, this plays the whole tail whatever
            // the master level.
            const auto empty = renderPreviewPhrase (gatedSaw (master), preview (42, 2), rate);
            EXPECT_TRUE (empty.notes.empty());
            // At 24000 this is 7200 / 256 = 28.125, so 29 blocks or 7424 samples; at 48000 it is
            // 57 blocks or 14592.
            EXPECT_EQ (empty.audio.getNumSamples(), (int) std::ceil (0.3 * rate / 256.0) * 256);
            EXPECT_EQ (empty.audio.getMagnitude (0, empty.audio.getNumSamples()), 0.0f);
        }
    }
}

TEST (OfflineRender, NoteOffComesBeforeANoteOnAtTheSameSample)
{
    // The second note starts exactly where the first ends, at 6000 samples (inside block 23).
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        auto patch = gatedSaw();
        patch.voice.mode = mode;
        // Both notes use key 60, so a note off handled after the new note on could release the new
        // note. Half a beat is 6000 samples here, and block 23 starts at 5888, which puts both
        // events 112 samples into it.
        const std::vector<PreviewNote> notes = { { 0.0, 0.5, 60, 1.0f }, { 0.5, 0.5, 60, 1.0f } };
        const auto render = renderOffline (patch, notes, 120.0, 24000.0);
        EXPECT_EQ (render.notes.size(), 2u);
        // The two windows keep 1000 samples away from the note edges, so they compare steady
        // sound; a second note cut off at its start would fall far below the first.
        const double first = rmsOf (render, 1000, 5000);
        const double second = rmsOf (render, 7000, 11000);
        EXPECT_GT (first, 0.05);
        EXPECT_NEAR (second, first, 0.1 * first);
        // A thousand samples after the second note ends, the release is long over.
        EXPECT_LT (rmsOf (render, 13000, 14000), 1.0e-4);
    }
}

TEST (OfflineRender, TwoRendersOfOnePatchAreIdentical)
{
    // Noise, drift, spread and two effects with memory are included so that any state or random
    // sequence not restarted for each render would show as a difference.
    PatchBuilder b;
    b.voice (0, 4)
        .module ("osc", "osc1", { { "wave", 0.0f } })
        .module ("noise", "noise1")
        .module ("filter", "f1", { { "cutoff", 1200.0f } })
        .module ("env", "env1")
        .module ("vca", "vca1")
        .module ("output", "out")
        .cable ("osc1", "f1")
        .cable ("noise1", "f1")
        .cable ("f1", "vca1")
        .cable ("vca1", "out")
        .mod ("env1", "vca1", "gain", 1.0f)
        .fx ("chorus", "ch1")
        .fx ("reverb", "rv1")
        .drift (8.0f)
        .spread (0.5f);

    const auto a = renderPreviewPhrase (b.patch, preview (1, 1), 24000.0);
    const auto c = renderPreviewPhrase (b.patch, preview (1, 1), 24000.0);
    ASSERT_EQ (a.audio.getNumSamples(), c.audio.getNumSamples());
    // Guards against a hollow pass: two silent renders would also be identical.
    ASSERT_GT (a.audio.getMagnitude (0, a.audio.getNumSamples()), 0.01f);
    EXPECT_EQ (a.maxReduction, c.maxReduction);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.audio.getNumSamples(); ++i)
            ASSERT_EQ (a.audio.getSample (ch, i), c.audio.getSample (ch, i)) << ch << " " << i;
}

TEST (OfflineRender, LimiterReductionIsReportedForTheWholeRender)
{
    const auto quiet = renderPreviewPhrase (gatedSaw (-12.0f), preview (4, 1), 24000.0);
    // Exactly zero, not merely small: at -12 dB the limiter must not act at all.
    EXPECT_EQ (quiet.maxReduction, 0.0f);

    const auto hot = renderPreviewPhrase (gatedSaw (12.0f), preview (4, 1), 24000.0);
    // The same held note 24 dB louder must push the limiter hard, yet the audio still has to stay
    // below full scale.
    EXPECT_GT (hot.maxReduction, 6.0f);
    EXPECT_LE (hot.audio.getMagnitude (0, hot.audio.getNumSamples()), 0.9661f);
}
