// Stolen voices fade out and start their pending notes on an exact sample while the other voices keep
// running in stretches: the result must be the same, sample for sample, as rendering one sample at a
// time (where every voice and every steal runs through the per-sample path), and none of it may touch
// the heap.

#include "PatchBuilder.h"
#include "engine/Engine.h"
#include "support/AllocCounter.h"
#include "support/PerfScenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kt;

namespace
{
constexpr double rate = 48000.0;
constexpr int preparedBlock = 64;

struct TimedNote
{
    int at;   // sample of the note-on
    int note;
    int off;  // sample of the note-off, or -1 to hold it
};

struct StealCase
{
    const char* sound;
    const char* what;
    std::vector<TimedNote> notes;
    int length;
};

struct Rendered
{
    std::vector<float> left, right;
    std::size_t allocations = 0; // heap allocations inside the engine's render calls
};

Rendered render (const Patch& patch, const std::vector<TimedNote>& notes, int length, int block)
{
    Engine engine;
    engine.prepare (preparedBlock, rate);
    engine.load (patch);
    Rendered out;
    out.left.resize ((size_t) length);
    out.right.resize ((size_t) length);
    for (int at = 0; at < length; at += block)
    {
        const int n = std::min (block, length - at);
        std::vector<EngineEvent> events;
        for (const auto& t : notes)
        {
            if (t.at >= at && t.at < at + n)
                events.push_back ({ t.at - at, EngineEvent::noteOnEvent, (uint32_t) t.note, 0.8f });
            if (t.off >= at && t.off < at + n)
                events.push_back ({ t.off - at, EngineEvent::noteOffEvent, (uint32_t) t.note, 0.0f });
        }
        std::stable_sort (events.begin(), events.end(), [] (const EngineEvent& a, const EngineEvent& b) { return a.offset < b.offset; });
        test::AllocGuard guard;
        engine.render (out.left.data() + at, out.right.data() + at, n, events.data(), (int) events.size());
        out.allocations += guard.count();
    }
    return out;
}

std::vector<TimedNote> chord (int at, int count, int off)
{
    std::vector<TimedNote> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back ({ at, test::bankChordNote (i), off });
    return notes;
}

std::vector<StealCase> stealCases()
{
    std::vector<StealCase> cases;
    for (const char* sound : { "supersaw_lead", "soft_pluck", "poly_keys" })
    {
        // Twice as many notes as voices in one sample: every voice is stolen before it has sounded.
        cases.push_back ({ sound, "16-note chord", chord (0, 16, 6000), 9000 });

        // A strum over a held chord: steals one after another, some notes released while they wait
        // for their voice, then a second chord that steals released voices in their end fades.
        auto notes = chord (0, 8, 2500);
        for (int i = 0; i < 8; ++i)
            notes.push_back ({ 700 + 37 * i, 40 + 3 * i, i % 3 == 0 ? 700 + 37 * i + 20 : 2600 });
        for (int i = 0; i < 8; ++i)
            notes.push_back ({ 2900 + 5 * i, 50 + 2 * i, 5000 });
        cases.push_back ({ sound, "strum and releases", notes, 7000 });

        // Chords as a host delivers them from MIDI, one sample apart: the voices started first wait and
        // run the rest with the last of them, each from its own first sample; the second chord steals
        // the first one's voices and crosses a block's end.
        std::vector<TimedNote> spread;
        for (int i = 0; i < 16; ++i)
            spread.push_back ({ i, test::bankChordNote (i), 2000 + i });
        for (int i = 0; i < 16; ++i)
            spread.push_back ({ 3000 + i, 45 + i, 5000 });
        cases.push_back ({ sound, "chords a sample apart", spread, 7000 });

        // Notes a few samples apart, so that the voices started first lead the others by one to sixteen
        // samples; a second chord as unevenly spaced steals their voices, its notes released while they
        // wait for them.
        std::vector<TimedNote> uneven;
        const int gaps[] = { 0, 2, 3, 4, 7, 11, 12, 16 };
        for (int i = 0; i < 8; ++i)
            uneven.push_back ({ 200 + gaps[i], test::bankChordNote (i), 1500 + 3 * i });
        for (int i = 0; i < 8; ++i)
            uneven.push_back ({ 1800 + gaps[7 - i], 47 + i, 1800 + 16 + i });
        cases.push_back ({ sound, "notes a few samples apart", uneven, 4000 });
    }
    return cases;
}
} // namespace

TEST (VoiceStealRender, StretchesGiveTheSameSamplesAsSampleBySample)
{
    for (const auto& c : stealCases())
    {
        SCOPED_TRACE (std::string (c.sound) + ": " + c.what);
        const auto parse = test::loadFactorySound (c.sound);
        ASSERT_TRUE (parse.errors.isEmpty());
        ASSERT_LT (parse.voice.polyphony, 16) << "the cases need fewer voices than notes";

        const auto stretches = render (parse, c.notes, c.length, preparedBlock);
        const auto samples = render (parse, c.notes, c.length, 1);
        float peak = 0.0f;
        for (size_t i = 0; i < stretches.left.size(); ++i)
        {
            ASSERT_EQ (stretches.left[i], samples.left[i]) << "left, sample " << i;
            ASSERT_EQ (stretches.right[i], samples.right[i]) << "right, sample " << i;
            peak = std::max (peak, std::abs (stretches.left[i]));
        }
        EXPECT_GT (peak, 0.01f) << "the sound should be heard";
        EXPECT_EQ (stretches.allocations, 0u);
        EXPECT_EQ (samples.allocations, 0u);
    }
}

// The fade of a stolen voice takes a shorter way while its pan holds still and no declick tail remains:
// voices with a second graph, a pan that moves or sits off centre and a declick in flight must still
// fade exactly as sample by sample.
TEST (VoiceStealRender, StolenVoicesFadeAlikeWhateverTheirPanAndGraphs)
{
    struct Voicing
    {
        const char* what;
        float oscSpread, lfoToPan, voiceSpread, drift;
    };
    const Voicing voicings[] = {
        { "mono graph, centred", 0.0f, 0.0f, 0.0f, 0.0f },
        { "second graph, voices spread", 0.4f, 0.0f, 0.6f, 12.0f },
        { "pan moved by a fast LFO", 0.0f, 0.7f, 0.0f, 0.0f },
        { "second graph, moving pan", 0.3f, 0.5f, 0.3f, 5.0f },
    };
    std::vector<TimedNote> notes;
    for (int i = 0; i < 12; ++i)
        notes.push_back ({ 3 * i, 48 + 2 * i, 1500 + i });
    for (int i = 0; i < 12; ++i)
        notes.push_back ({ 900 + 40 * i + (i % 3), 50 + i, i % 4 == 0 ? 930 + 40 * i : 2400 });
    for (const auto& v : voicings)
    {
        SCOPED_TRACE (v.what);
        test::PatchBuilder b;
        b.voice (0, 4)
            .module ("osc", "o", { { "wave", 1.0f }, { "spread", v.oscSpread } })
            .module ("lfo", "l", { { "rate", 37.0f } })
            .module ("env", "e", { { "attack", 1.0f }, { "release", 40.0f } })
            .module ("vca", "a")
            .module ("output", "out", { { "pan", 0.2f } })
            .cable ("o", "a").cable ("a", "out")
            .mod ("e", "a", "gain", 1.0f)
            .spread (v.voiceSpread).drift (v.drift);
        if (v.lfoToPan != 0.0f)
            b.mod ("l", "out", "pan", v.lfoToPan);
        const auto stretches = render (b.patch, notes, 3000, preparedBlock);
        const auto samples = render (b.patch, notes, 3000, 1);
        float peak = 0.0f;
        for (size_t i = 0; i < stretches.left.size(); ++i)
        {
            ASSERT_EQ (stretches.left[i], samples.left[i]) << "left, sample " << i;
            ASSERT_EQ (stretches.right[i], samples.right[i]) << "right, sample " << i;
            peak = std::max (peak, std::abs (stretches.left[i]));
        }
        EXPECT_GT (peak, 0.01f);
        EXPECT_EQ (stretches.allocations, 0u);
    }
}
