// While the arpeggiator plays, its clock may end a gate or start a step on any sample; between those
// samples the voices run in stretches. The result must be the same, sample for sample, as rendering one
// sample at a time (where the clock acts and every voice ticks on each sample), with no heap use.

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
    int at;  // sample of the note-on
    int note;
    int off; // sample of the note-off, or -1 to hold it
};

struct ArpCase
{
    const char* what;
    std::vector<TimedNote> notes;
    int length;
    double hostBeat; // where a playing host's transport starts, or -1 for a stopped host
};

struct Rendered
{
    std::vector<float> left, right;
    std::size_t allocations = 0; // heap allocations inside the engine's render calls
};

Rendered render (const Patch& patch, const ArpCase& c, int block)
{
    Engine engine;
    engine.prepare (preparedBlock, rate);
    engine.load (patch);
    if (c.hostBeat >= 0.0)
        engine.setHostTransport (132.0, true, c.hostBeat);
    Rendered out;
    out.left.resize ((size_t) c.length);
    out.right.resize ((size_t) c.length);
    for (int at = 0; at < c.length; at += block)
    {
        const int n = std::min (block, c.length - at);
        std::vector<EngineEvent> events;
        for (const auto& t : c.notes)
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

std::vector<ArpCase> arpCases()
{
    std::vector<ArpCase> cases;
    std::vector<TimedNote> held;
    for (int i = 0; i < 3; ++i)
        held.push_back ({ 0, test::bankChordNote (i), -1 });
    cases.push_back ({ "held chord, stopped host", held, 40000, -1.0 });
    cases.push_back ({ "held chord, playing host off the beat", held, 40000, 3.37 });

    // Keys join and leave between steps, then all go up: steps change their notes, the last gates end
    // and the release tails run on with no step due.
    std::vector<TimedNote> moving;
    for (int i = 0; i < 3; ++i)
        moving.push_back ({ 11 * i, test::bankChordNote (i), 30001 });
    moving.push_back ({ 9001, 72, 17777 });
    moving.push_back ({ 12345, 43, 30001 });
    moving.push_back ({ 20000, test::bankChordNote (0), 20999 });
    cases.push_back ({ "keys moving, then released", moving, 48000, -1.0 });

    // More keys than voices, with a fast host: steps steal voices still sounding their release.
    std::vector<TimedNote> crowd;
    for (int i = 0; i < 16; ++i)
        crowd.push_back ({ 3 * i, 36 + 3 * i, 36000 });
    cases.push_back ({ "more keys than voices", crowd, 44000, 0.5 });
    return cases;
}
} // namespace

TEST (ArpStretchRender, StretchesGiveTheSameSamplesAsSampleBySample)
{
    for (const char* sound : { "arp_pluck", "chord_arp", "trance_gate_arp" })
    {
        const auto parse = test::loadFactorySound (sound);
        ASSERT_TRUE (parse.errors.isEmpty()) << sound;
        for (const auto& c : arpCases())
        {
            SCOPED_TRACE (std::string (sound) + ": " + c.what);
            const auto stretches = render (parse, c, preparedBlock);
            const auto samples = render (parse, c, 1);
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
}
