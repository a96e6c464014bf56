/*
 * Replaces the patch under sounding notes and checks what the new engine takes over from the old
 * one. Each case installs a first patch through TestHost, plays a few notes, installs a second
 * patch and compares voices, module instances, effects or controller values across the change.
 * Kept modules and effects are recognised by their addresses, and fresh starts by the calls
 * collected in TestLog. That log is shared by the whole test program, so each Stage clears it
 * first.
 */
#include "PatchBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace kt;
using namespace kt::test;

namespace
{
struct Stage
{
    // The log must be empty before the first note, or starts logged by an earlier test would be
    // counted here.
    Stage() { TestLog::get().clear(); }
    void play (int samples, std::vector<EngineEvent> events = {}) { host.run (l, r, samples, events); }
    // Collects the addresses of one module across the active voices, released ones included. Equal
    // sets before and after a patch change mean that the voices kept their instances; which voice
    // owns which one is not checked.
    std::set<const VoiceModule*> instances (int moduleIndex)
    {
        std::set<const VoiceModule*> out;
        for (auto& v : host.engine->voices())
            if (v->isActive())
                out.insert (v->mainInstances()[(size_t) moduleIndex].get());
        return out;
    }
    // Lists the held notes only: a voice that is fading out after its note off is left out. Being
    // a set, it shows a note played by two voices once.
    std::set<int> notes()
    {
        std::set<int> out;
        for (auto& v : host.engine->voices())
            if (v->isActive() && ! v->isReleased())
                out.insert (v->playingNote());
        return out;
    }

    TestHost host;
    std::vector<float> l, r;
};

// Positions are oscillator 0, envelope 1, filter 2, vca 3 and output 4, so a module added by a
// test becomes 5. The filter's id is a parameter because renaming it is how a test turns it into a
// different module.
PatchBuilder filtered (float cutoff, const char* filterId = "f")
{
    PatchBuilder b;
    b.module ("osc", "osc1").module ("env", "env1").module ("filter", filterId, { { "cutoff", cutoff } })
        .module ("vca", "vca1").module ("output", "out")
        .cable ("osc1", filterId).cable (filterId, "vca1").cable ("vca1", "out").mod ("env1", "vca1", "gain", 1.0f);
    return b;
}
} // namespace

TEST (HandOver, AChangedSettingKeepsEveryVoiceAndInstance)
{
    Stage s;
    s.host.installPatch (filtered (1000.0f).patch);
    s.play (64, { TestHost::on (0, 60), TestHost::on (0, 64), TestHost::on (0, 67) });
    // Taken before the change, since the old engine is gone after it.
    const auto oscs = s.instances (0), envs = s.instances (1);
    const size_t attacks = TestLog::get().noteOns.size();
    const auto* old = s.host.engine.get();

    s.host.installPatch (filtered (3000.0f).patch);
    // Both engines exist during the hand-over, so a different address proves that a new one was
    // built and the old one was not just updated.
    ASSERT_NE (s.host.engine.get(), old);
    EXPECT_EQ (s.notes(), (std::set<int> { 60, 64, 67 }));
    EXPECT_EQ (s.instances (0), oscs);
    EXPECT_EQ (s.instances (1), envs);
    // No module may hear a second note on, or the envelopes would audibly start again. The start
    // counter carries over as well and stays at 3.
    EXPECT_EQ (TestLog::get().noteOns.size(), attacks);
    EXPECT_EQ (s.host.engine->startCount(), 3u);
    // A block has to run before the filter has seen parameters from the new graph.
    s.play (64);
    EXPECT_FLOAT_EQ (dynamic_cast<ProbeModule*> (s.host.engine->voices()[0]->mainInstances()[2].get())->lastParams[1], 3000.0f);
    // The voices must still answer to their keys: letting go of 64 after the change releases that
    // note alone.
    s.play (1, { TestHost::off (0, 64) });
    EXPECT_EQ (s.notes(), (std::set<int> { 60, 67 }));
}

TEST (HandOver, NewAndRenamedModulesStartFreshOnSoundingVoices)
{
    Stage s;
    s.host.installPatch (filtered (1000.0f).patch);
    // Note 64 is released but still sounding, so the change meets one held and one released voice.
    s.play (64, { TestHost::on (0, 60), TestHost::on (0, 64), TestHost::off (10, 64) });
    const auto filters = s.instances (2);

    auto b = filtered (1000.0f, "g");
    b.module ("lfo", "wobble").mod ("wobble", "g", "cutoff", 1.0f);
    // Clears only the list of starts. The note offs are a running count, so they are compared with
    // the value saved in the next line.
    TestLog::get().noteOns.clear();
    const int offsBefore = TestLog::get().noteOffs;
    s.host.installPatch (b.patch);

    int lfoStarts = 0, filterStarts = 0;
    for (const auto& c : TestLog::get().noteOns)
    {
        // Every logged start has to be a fresh one, which also rules out that a kept module was
        // started again.
        EXPECT_TRUE (c.retrigger && c.fresh);
        lfoStarts += c.module == 5 ? 1 : 0;
        filterStarts += c.module == 2 ? 1 : 0;
    }
    EXPECT_EQ (lfoStarts, 2);
    EXPECT_EQ (filterStarts, 2); // renamed: a new module
    // The new lfo and the new filter of the voice playing 64 each get a note off right after their
    // start, 1 + 1 = 2. Without it they would stay open on a voice whose key is already up.
    EXPECT_EQ (TestLog::get().noteOffs - offsBefore, 2); // the released voice lets go of both at once
    for (const auto* f : s.instances (2))
        EXPECT_EQ (filters.count (f), 0u);
}

// A note draws only the per-note randoms its graph's drift reads: a sounding note whose patch gains drift
// (or a drifting module further on) draws the rest then, the values a note started with it would have.
TEST (HandOver, DriftAddedToSoundingNotesDetunesThemAsNotesStartedWithIt)
{
    // The same notes at the same offsets in each stage give each note the same place in the start
    // order, and with it the same seed.
    const std::vector<EngineEvent> chord { TestHost::on (0, 60), TestHost::on (1, 64), TestHost::on (2, 67) };
    auto drifting = filtered (1000.0f);
    drifting.drift (15.0f);
    auto widened = drifting;
    // osc2 becomes module 5, so its drift reads randoms[5], while osc1 reads randoms[0].
    widened.module ("osc", "osc2").cable ("osc2", "f");

    Stage started;
    started.host.installPatch (widened.patch);
    started.play (64, chord);
    std::map<int, std::pair<float, float>> expected;
    for (auto& v : started.host.engine->voices())
        if (v->isActive())
            expected[v->playingNote()] = { v->playingContext().randoms[0], v->playingContext().randoms[5] };
    // With fewer than three entries the lookups below would throw.
    ASSERT_EQ (expected.size(), 3u);

    const auto plain = filtered (1000.0f);
    // The first patch has no drift, the second drifts on osc1 only, so either both values or just
    // the later one have to be drawn at the change. The cast gives both list entries the same
    // pointer type, which the loop needs because drifting is not const.
    for (const Patch* first : { &plain.patch, static_cast<const Patch*> (&drifting.patch) })
    {
        Stage s;
        s.host.installPatch (*first);
        s.play (64, chord);
        s.host.installPatch (widened.patch);
        int seen = 0;
        for (auto& v : s.host.engine->voices())
            if (v->isActive())
            {
                const auto& want = expected.at (v->playingNote());
                // Exact equality is intended: the values must be worked out from the note's seed
                // and not from a generator that has moved on since.
                EXPECT_EQ (v->playingContext().randoms[0], want.first) << v->playingNote();
                EXPECT_EQ (v->playingContext().randoms[5], want.second) << v->playingNote();
                // Guards against a false pass in which the slot was left at zero on both sides.
                EXPECT_NE (want.second, 0.0f);
                ++seen;
            }
        // Catches the case where no voice survived and the loop compared nothing.
        EXPECT_EQ (seen, 3);
    }
}

TEST (HandOver, PolyToMonoKeepsTheNewestHeldNoteAndTheStack)
{
    Stage s;
    s.host.installPatch (PatchBuilder::simpleSynth (0, 8).patch);
    s.play (64, { TestHost::on (0, 60), TestHost::on (1, 64), TestHost::on (2, 67) });
    s.host.installPatch (PatchBuilder::simpleSynth (1, 8).patch);
    auto& e = *s.host.engine;
    ASSERT_EQ (e.voices().size(), 1u);
    EXPECT_EQ (e.voices()[0]->playingNote(), 67);
    // The stack is rebuilt from the sounding poly voices in the order in which they were started,
    // newest last.
    EXPECT_EQ (e.heldNotes(), (std::vector<int32_t> { 60, 64, 67 }));
    s.play (1, { TestHost::off (0, 67) });
    // Letting go of 67 falls back to 64, which had lost its own voice at the change and lived on
    // only in the stack.
    EXPECT_EQ (e.voices()[0]->playingNote(), 64);
    EXPECT_FALSE (e.voices()[0]->isReleased());
}

TEST (HandOver, MonoToPolyContinuesInTheFirstVoice)
{
    Stage s;
    s.host.installPatch (PatchBuilder::simpleSynth (1, 8).patch);
    s.play (64, { TestHost::on (0, 60), TestHost::on (1, 62) });
    s.host.installPatch (PatchBuilder::simpleSynth (0, 8).patch);
    auto& e = *s.host.engine;
    EXPECT_TRUE (e.voices()[0]->isActive());
    EXPECT_EQ (e.voices()[0]->playingNote(), 62);
    // Poly mode keeps no stack. Note 60, held under 62 without sounding, is therefore dropped and
    // not started again, which leaves one active voice.
    EXPECT_TRUE (e.heldNotes().empty());
    EXPECT_EQ (e.activeVoiceCount(), 1);
}

TEST (HandOver, ArpeggiatorChangesReleaseEverything)
{
    struct Case
    {
        bool arpBefore;
        bool arpAfter;
        bool bypassAfter;
    };
    // An arp that appears, one that is removed and one that is only bypassed. Keys are kept in the
    // arp when it runs and by the voices when it does not, so after a switch a note off would
    // reach the wrong side and the note would hang. Releasing everything avoids that.
    for (const auto& c : { Case { false, true, false }, Case { true, false, false }, Case { true, true, true } })
    {
        Stage s;
        auto before = PatchBuilder::simpleSynth (1, 1);
        if (c.arpBefore)
            before.module ("arp", "arp", { { "gate", 1.0f } });
        s.host.installPatch (before.patch);
        s.play (64, { TestHost::on (0, 60), TestHost::on (0, 64) });
        // One mono voice sounds in each case, started either by the keys or by the arp, so there
        // is something to release.
        ASSERT_EQ (s.host.engine->activeVoiceCount(), 1);

        auto after = PatchBuilder::simpleSynth (1, 1);
        if (c.arpAfter)
            after.module ("arp", "arp", { { "gate", 1.0f } });
        if (c.bypassAfter)
            after.bypass ("arp");
        s.host.installPatch (after.patch);
        auto& e = *s.host.engine;
        EXPECT_TRUE (e.arpeggiator().heldKeys().empty());
        EXPECT_TRUE (e.arpeggiator().soundingNotes().empty());
        EXPECT_TRUE (e.heldNotes().empty());
        // The voice is released and not cut off, so its tail can still ring out.
        EXPECT_TRUE (e.voices()[0]->isReleased());
    }
}

TEST (HandOver, EffectsKeepTheirStateByIdKindAndSendPosition)
{
    Stage s;
    auto before = PatchBuilder::simpleSynth();
    before.fx ("reverb", "rv").fx ("delay", "dl").send ("a").sendFx ("chorus", "c1").send ("b").sendFx ("reverb", "r2");
    s.host.installPatch (before.patch);
    s.play (64, { TestHost::on (0, 60) });
    const auto* rv = s.host.engine->masterEffects()[0].get();
    const auto* dl = s.host.engine->masterEffects()[1].get();
    const auto* c1 = s.host.engine->sendBuses()[0].fx[0].get();
    const auto* r2 = s.host.engine->sendBuses()[1].fx[0].get();
    const float duck = s.host.engine->sendBuses()[0].duckEnvelope;
    // If the envelope were still at zero, the comparison at the end would hold without anything
    // being carried over.
    ASSERT_GT (duck, 0.0f);

    auto after = PatchBuilder::simpleSynth();
    // Three changes in one patch: the delay moves to the front with a new feedback, the id rv now
    // names a chorus, and send a is gone, so b moves from position 1 to 0.
    after.fx ("delay", "dl", { { "feedback", 0.9f } }).fx ("chorus", "rv").send ("b").sendFx ("reverb", "r2");
    s.host.installPatch (after.patch);
    auto& e = *s.host.engine;
    EXPECT_EQ (e.masterEffects()[0].get(), dl);  // moved position, same id and kind
    EXPECT_NE (e.masterEffects()[1].get(), rv);  // same id, other kind
    EXPECT_NE (e.sendBuses()[0].fx[0].get(), r2); // sends go by position: send 0 had no r2
    EXPECT_NE (e.sendBuses()[0].fx[0].get(), c1);
    // The bus itself also goes by position: send b now stands first and continues with the
    // envelope that belonged to a.
    EXPECT_FLOAT_EQ (e.sendBuses()[0].duckEnvelope, duck);
}

TEST (HandOver, TimeControllersAndMacrosCarryOver)
{
    Stage s;
    auto b = PatchBuilder::simpleSynth();
    b.macro ("m", 0.1f);
    s.host.installPatch (b.patch);
    s.play (4800, { TestHost::on (0, 60), TestHost::cc (0, 1, 0.6f), { 0, EngineEvent::pitchBendEvent, 0u, 0.5f } });
    auto& old = *s.host.engine;
    // Moves the macro away from the patch's 0.1, as a turn of the knob would.
    old.setMacro (0, 0.8f);
    // Copied into a local because the reference to the old engine must not be used after the next
    // install.
    const double beat = old.transport().beatPosition;

    auto changed = PatchBuilder::simpleSynth();
    changed.macro ("m", 0.3f);
    s.host.installPatch (changed.patch);
    auto& e = *s.host.engine;
    // Three values compete here, 0.1 and 0.3 from the patches and 0.8 set live. The live one wins,
    // so editing a patch does not turn a knob back.
    EXPECT_FLOAT_EQ (e.macroValues()[0], 0.8f);
    EXPECT_FLOAT_EQ (e.controllers().modWheel, 0.6f);
    EXPECT_FLOAT_EQ (e.controllers().pitchBend, 0.5f);
    EXPECT_DOUBLE_EQ (e.transport().beatPosition, beat);
    EXPECT_DOUBLE_EQ (e.lastNotePitch(), 60.0);

    // Without anything to take over, the patch's own macro values apply.
    TestHost fresh;
    fresh.installPatch (changed.patch);
    EXPECT_FLOAT_EQ (fresh.engine->macroValues()[0], 0.3f);
}

TEST (HandOver, FewerVoicesKeepTheMostImportantNotes)
{
    Stage s;
    s.host.installPatch (PatchBuilder::simpleSynth (0, 8).patch);
    s.play (64, { TestHost::on (0, 60), TestHost::on (1, 62), TestHost::on (2, 64), TestHost::on (3, 65),
                  TestHost::off (4, 65) });
    s.host.installPatch (PatchBuilder::simpleSynth (0, 2).patch);
    // Four voices have to fit into two. The released 65 goes first although it is the newest, then
    // the oldest held note, 60.
    EXPECT_EQ (s.notes(), (std::set<int> { 62, 64 }));
}
