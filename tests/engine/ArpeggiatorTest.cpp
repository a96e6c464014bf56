/*
 * Drives the arpeggiator through a test host in one-sample blocks and checks the order, timing,
 * velocity and release of the notes it starts. Each tick compares the shared TestLog before and
 * after the block, so a step or release is known to the exact sample. The log is global and is
 * cleared when a rig is built, so rigs must be used one after another. Expected times rest on 120
 * bpm with 24000 samples per beat, where division 2 gives 6000-sample steps.
 */
#include "PatchBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <set>

using namespace kt;
using namespace kt::test;

namespace
{
// The notes that started within one sample; a chord step holds several, a melodic step one.
struct Step
{
    int sample;
    std::vector<int> notes;
};

// Plays keys into an arpeggiated patch one sample at a time and records when each step starts.
struct ArpRig
{
    ArpRig (std::initializer_list<std::pair<const char*, float>> arpValues, int polyphony = 8, int mode = 0)
    {
        TestLog::get().clear();
        auto b = PatchBuilder::simpleSynth (mode, polyphony);
        b.module ("arp", "arp", arpValues);
        host.installPatch (b.patch);
    }

    // Presses the keys together in one sample, each at a velocity of its own: note 60 gets 0.56.
    // The tick it makes counts as a sample of the run.
    void keys (std::initializer_list<int> notes)
    {
        std::vector<EngineEvent> events;
        for (int n : notes)
            events.push_back (TestHost::on (0, n, 0.5f + (float) n / 1000.0f));
        tick (events);
    }

    // Because the block is a single sample, whatever the log gained during it happened at the
    // current value of sample. That counter moves on last, so after a tick the sample just played
    // is sample - 1.
    void tick (const std::vector<EngineEvent>& events = {})
    {
        auto& log = TestLog::get();
        const size_t before = log.noteOns.size();
        const int offsBefore = log.noteOffs;
        float l = 0.0f, r = 0.0f;
        host.processBlock (&l, &r, 1, events);
        std::vector<int> started;
        // Only module 0's entries count, so a note logged by other modules too is not taken for
        // several notes.
        for (size_t i = before; i < log.noteOns.size(); ++i)
            if (log.noteOns[i].module == 0)
                started.push_back ((int) std::lround (log.noteOns[i].pitch));
        if (! started.empty())
            steps.push_back ({ sample, started });
        // Several notes released in the same sample give one entry.
        if (log.noteOffs != offsBefore)
            releases.push_back (sample);
        ++sample;
    }

    void run (int samples)
    {
        for (int i = 0; i < samples; ++i)
            tick();
    }

    // Flattens the steps into one list of at most count notes, so a run that played longer than
    // needed still compares equal.
    std::vector<int> firstNotes (size_t count) const
    {
        std::vector<int> out;
        for (const auto& s : steps)
            for (int n : s.notes)
                if (out.size() < count)
                    out.push_back (n);
        return out;
    }

    TestHost host { 64 };
    int sample = 0;
    std::vector<Step> steps;
    std::vector<int> releases;
};
} // namespace

TEST (Arpeggiator, OrdersOfTheNotes)
{
    struct Case
    {
        float mode;
        float octaves;
        std::vector<int> keys;
        std::vector<int> expected;
    };
    // Mode 2 turns round without repeating its end notes, and mode 4 keeps the order of the key
    // events. Key 120 over two octaves yields only itself, since 132 lies past MIDI's top note,
    // 127.
    const std::vector<Case> cases = {
        { 0.0f, 2.0f, { 60, 64, 67 }, { 60, 64, 67, 72, 76, 79, 60, 64 } },
        { 1.0f, 2.0f, { 60, 64, 67 }, { 79, 76, 72, 67, 64, 60, 79, 76 } },
        { 2.0f, 1.0f, { 60, 64, 67 }, { 60, 64, 67, 64, 60, 64, 67, 64 } },
        { 4.0f, 1.0f, { 67, 60, 64 }, { 67, 60, 64, 67, 60 } },
        { 0.0f, 2.0f, { 120 }, { 120, 120, 120 } },
        { 2.0f, 1.0f, { 50 }, { 50, 50, 50 } },
    };
    for (const auto& c : cases)
    {
        ArpRig rig ({ { "mode", c.mode }, { "octaves", c.octaves }, { "division", 2.0f }, { "gate", 0.5f } });
        std::vector<EngineEvent> events;
        for (int n : c.keys)
            events.push_back (TestHost::on (0, n));
        rig.tick (events);
        // Eight notes need 48000 samples: the eighth step falls near sample 42000, well inside the
        // run.
        rig.run (6000 * (int) c.expected.size());
        EXPECT_EQ (rig.firstNotes (c.expected.size()), c.expected) << "mode " << c.mode;
    }
}

TEST (Arpeggiator, ChordClimbsOneOctavePerStepAndWraps)
{
    ArpRig rig ({ { "mode", 5.0f }, { "octaves", 2.0f }, { "division", 2.0f } });
    rig.keys ({ 64, 60, 67 });
    rig.run (6000 * 3);
    ASSERT_GE (rig.steps.size(), 3u);
    // The keys went down as 64, 60, 67, but a chord step lists its notes from low to high.
    EXPECT_EQ (rig.steps[0].notes, (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (rig.steps[1].notes, (std::vector<int> { 72, 76, 79 }));
    EXPECT_EQ (rig.steps[2].notes, (std::vector<int> { 60, 64, 67 }));
}

TEST (Arpeggiator, RandomModeStaysInThePattern)
{
    ArpRig rig ({ { "mode", 3.0f }, { "octaves", 2.0f }, { "division", 0.0f } });
    rig.keys ({ 60, 64 });
    rig.run (3000 * 40);
    std::set<int> seen;
    for (const auto& s : rig.steps)
    {
        ASSERT_EQ (s.notes.size(), 1u);
        seen.insert (s.notes[0]);
    }
    // Equality checks both ways: no note outside the two-octave pattern, and each of its four
    // notes drawn at least once in about 40 steps.
    EXPECT_EQ (seen, (std::set<int> { 60, 64, 72, 76 }));
}

TEST (Arpeggiator, FreeRunningSwingAlternatesLongAndShortSteps)
{
    struct Case
    {
        float swing;
        int longStep;
        int shortStep;
        int tolerance; // 0.2 is not exact in binary; the remainder carries over from step to step
    };
    // A pair of steps always lasts 12000 samples; swing moves the boundary within it. At 0.25 the
    // long step is 6000 * 1.25 = 7500 and the short one 4500.
    for (const auto& c : { Case { 0.25f, 7500, 4500, 0 }, Case { 0.2f, 7200, 4800, 1 }, Case { 0.0f, 6000, 6000, 0 } })
    {
        ArpRig rig ({ { "division", 2.0f }, { "swing", c.swing } });
        rig.keys ({ 60 });
        rig.run (40000);
        ASSERT_GE (rig.steps.size(), 6u);
        EXPECT_EQ (rig.steps[0].sample, 0);
        // The first key's step counts its own sample, so the second step comes one sample early;
        // from there on the steps keep their exact lengths.
        EXPECT_NEAR (rig.steps[1].sample, c.longStep, 1) << "swing " << c.swing;
        for (size_t i = 2; i < 6; ++i)
            EXPECT_NEAR (rig.steps[i].sample - rig.steps[i - 1].sample, (i % 2) == 1 ? c.longStep : c.shortStep, c.tolerance)
                << "swing " << c.swing << " step " << i;
        // Steps 1 to 5 span two whole pairs, exactly 24000 samples even at swing 0.2, so rounding
        // single steps must not add up to drift.
        EXPECT_EQ (rig.steps[5].sample - rig.steps[1].sample, 2 * (c.longStep + c.shortStep));
    }
}

TEST (Arpeggiator, GateReleasesPartWayAndTheLastKeyReleasesAtOnce)
{
    ArpRig rig ({ { "division", 2.0f }, { "gate", 0.5f } }); // 6000-sample steps
    rig.keys ({ 60 });
    rig.run (6500);
    ASSERT_FALSE (rig.releases.empty());
    EXPECT_NEAR (rig.releases[0], 3000, 1);

    // Sample 7000 lies inside the second step's gate, which runs from about 6000 to 9000, so the
    // note is still sounding when its key goes up.
    rig.run (500);
    const size_t before = rig.releases.size();
    rig.tick ({ TestHost::off (0, 60) });
    ASSERT_EQ (rig.releases.size(), before + 1);
    EXPECT_EQ (rig.releases.back(), rig.sample - 1);
    EXPECT_TRUE (rig.host.engine->arpeggiator().soundingNotes().empty());
    const size_t stepsBefore = rig.steps.size();
    // Two step lengths with no key held must start nothing.
    rig.run (12000);
    EXPECT_EQ (rig.steps.size(), stepsBefore);
}

TEST (Arpeggiator, TiedStepsKeepARepeatedNoteSounding)
{
    ArpRig rig ({ { "division", 2.0f }, { "gate", 1.0f } });
    rig.keys ({ 60 });
    rig.run (6000 * 3);
    // The repeated note logs a new start on each step, yet with a full gate no release may come
    // between them.
    EXPECT_GE (rig.steps.size(), 3u);
    EXPECT_TRUE (rig.releases.empty());
    EXPECT_FALSE (rig.host.engine->arpeggiator().gatePending());
}

TEST (Arpeggiator, HostGridPlacesStepsOnTheBeat)
{
    ArpRig rig ({ { "division", 8.0f }, { "swing", 0.5f } }); // one beat per step
    rig.host.playing = true;
    rig.host.hostBeat = 0.1;
    rig.keys ({ 60 });
    rig.run (70000);
    ASSERT_GE (rig.steps.size(), 3u);
    // 120 bpm: 24000 samples per beat. The first key plays at once; beat 1 swung by half a beat, then beat 2.
    EXPECT_EQ (rig.steps[0].sample, 0);
    // The swung step is due at 1.4 * 24000 = 33600 and the next at 1.9 * 24000 = 45600, counted
    // from the host's starting beat of 0.1.
    EXPECT_NEAR (rig.steps[1].sample, (int) std::lround ((1.5 - 0.1) * 24000), 2);
    EXPECT_NEAR (rig.steps[2].sample, (int) std::lround ((2.0 - 0.1) * 24000), 2);
}

TEST (Arpeggiator, VelocityComesFromTheKeyANoteWasDerivedFrom)
{
    ArpRig rig ({ { "octaves", 2.0f }, { "division", 2.0f } });
    // The higher key is pressed first, so velocities handed out in press order would come out
    // swapped.
    rig.tick ({ TestHost::on (0, 64, 0.25f), TestHost::on (0, 60, 0.75f) });
    rig.run (6000 * 4);
    std::vector<float> velocities;
    for (const auto& c : TestLog::get().noteOns)
        if (c.module == 0)
            velocities.push_back (c.velocity);
    ASSERT_GE (velocities.size(), 4u);
    EXPECT_EQ (velocities[0], 0.75f); // 60
    EXPECT_EQ (velocities[1], 0.25f); // 64
    EXPECT_EQ (velocities[2], 0.75f); // 72 from 60
    EXPECT_EQ (velocities[3], 0.25f); // 76 from 64
}

TEST (Arpeggiator, MacroRoutesMoveItsSettings)
{
    auto b = PatchBuilder::simpleSynth();
    b.module ("arp", "arp", { { "octaves", 1.0f } }).macro ("m", 1.0f).mod ("m", "arp", "octaves", 3.0f);
    TestHost host;
    host.installPatch (b.patch);
    std::vector<float> l, r;
    host.run (l, r, 64, { TestHost::on (0, 60) });
    // The macro at 1 adds its full depth of 3 to the base of 1, giving 4 octaves; one held key
    // then makes a pattern of four notes.
    EXPECT_FLOAT_EQ (host.engine->arpeggiator().stepSettings()[2], 4.0f);
    EXPECT_EQ (host.engine->arpeggiator().stepPattern().size(), 4u);
}

TEST (Arpeggiator, BypassingItLiveReleasesEverything)
{
    ArpRig rig ({ { "division", 2.0f }, { "gate", 1.0f } });
    // With a full gate both notes are still sounding at sample 100, so the bypass has something to
    // release.
    rig.keys ({ 60, 64 });
    rig.run (100);
    ASSERT_GT (rig.host.engine->activeVoiceCount(), 0);
    // Index 4 is the arpeggiator, added after the simple synth's own modules; index 3 is the
    // output.
    ASSERT_TRUE (rig.host.setModuleBypass (0, 0, 4, true));
    EXPECT_TRUE (rig.host.engine->arpeggiator().heldKeys().empty());
    EXPECT_TRUE (rig.host.engine->arpeggiator().soundingNotes().empty());
    // A voice may stay active through its release tail, so the check is that it was released, not
    // that it is silent.
    for (auto& v : rig.host.engine->voices())
    {
        if (v->isActive())
        {
            EXPECT_TRUE (v->isReleased());
        }
    }
    // The output module can never be bypassed.
    EXPECT_FALSE (rig.host.setModuleBypass (0, 0, 3, true));
    EXPECT_FALSE (rig.host.engine->compiledGraph()->modules[3].bypass);
}
