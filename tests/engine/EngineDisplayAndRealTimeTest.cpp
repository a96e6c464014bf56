/*
 * Runs whole engines to check what a render publishes to the display snapshot, and that rendering
 * and handing over to a new engine allocate nothing. displayPatch supplies the base graph for four
 * of the five tests, which also clear the shared TestLog first; the last builds its graph from the
 * module catalogue. In the allocation tests the patches, buffers and events are built before the
 * guard, because the guard counts what follows it.
 */
#include "PatchBuilder.h"
#include "TestHost.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kt;
using namespace kt::test;

namespace
{
// seq, env, resonator, filter (modulated), osc -> filter -> vca -> output
PatchBuilder displayPatch()
{
    // The order fixes the indices the tests use: seq 0, env 1, resonator 2, filter 3, osc 4, vca
    // 5, output 6. A module put in earlier would shift them.
    PatchBuilder b;
    b.module ("seq", "sq").module ("env", "e").module ("resonator", "res").module ("filter", "f")
        .module ("osc", "o").module ("vca", "v").module ("output", "out")
        .cable ("o", "f").cable ("f", "v").cable ("v", "out").cable ("o", "res")
        .mod ("e", "v", "gain", 1.0f).mod ("sq", "f", "cutoff", 1.0f);
    return b;
}
} // namespace

TEST (DisplaySnapshot, PublishesTheNewestVoiceOnce)
{
    TestLog::get().clear();
    TestHost host;
    host.installPatch (displayPatch().patch);
    auto& snap = *host.snapshot;
    snap.voiceParams[4][0].store (42.0f); // the osc has no routes: its row stays as it is
    std::vector<float> l, r;
    host.run (l, r, 64, { TestHost::on (0, 48), TestHost::on (5, 60) });
    // The voice to show is chosen at the start of a block.
    EXPECT_EQ (host.engine->monitored(), nullptr);
    host.run (l, r, 64);

    auto& e = *host.engine;
    // Note 60 started five samples after note 48, so the second voice is the newest.
    ASSERT_EQ (e.monitored(), e.voices()[1].get());
    EXPECT_TRUE (e.voices()[1]->isMonitored());
    EXPECT_FALSE (e.voices()[0]->isMonitored());
    EXPECT_EQ (snap.voiceActive.load(), 1);
    EXPECT_NEAR (snap.noteHz.load(), 261.6256f, 1e-3f);
    EXPECT_EQ (snap.currentStep[0].load(), 3);
    EXPECT_EQ (snap.currentStep[1].load(), -1);
    EXPECT_EQ (snap.displayA[1].load(), 1.0f);
    EXPECT_EQ (snap.displayB[1].load(), 1.0f);
    EXPECT_EQ (snap.displayA[3].load(), -1.0f);
    EXPECT_EQ (snap.modeCount[2].load(), 2);
    EXPECT_EQ (snap.modeHz[2][1].load(), 200.0f);
    EXPECT_EQ (snap.moduleOutput[4].load(), e.voices()[1]->mainInstances()[4]->output);
    // The sequencer route lifts the cutoff by half an octave: 2000 * 2^0.5 is about 2828.4.
    EXPECT_FLOAT_EQ (snap.voiceParams[3][1].load(), 2000.0f * std::exp2 (0.5f));
    EXPECT_EQ (snap.voiceParams[4][0].load(), 42.0f);
    // The filter tap is written by the monitored voice only, once per sample.
    EXPECT_EQ (snap.scopes[0].owner.load(), 3);
    // Two blocks have run, but nothing was monitored in the first; had both voices written in the
    // second, this would be 128.
    EXPECT_EQ (snap.scopes[0].writePos.load(), 64);

    const float lastOutput = snap.moduleOutput[4].load();
    host.run (l, r, 64, { TestHost::off (0, 48), TestHost::off (0, 60) });
    host.run (l, r, 48000);
    EXPECT_EQ (e.activeVoiceCount(), 0);
    EXPECT_EQ (snap.voiceActive.load(), 0);
    // The last voice's values stay in the snapshot after it ends; they differ from lastOutput
    // because publishing went on after that was read.
    EXPECT_NE (snap.moduleOutput[4].load(), 0.0f);
    EXPECT_NE (snap.moduleOutput[4].load(), lastOutput);
}

TEST (DisplaySnapshot, EffectSlotsOfLateSendsAreNotPublished)
{
    TestLog::get().clear();
    TestHost host;
    auto b = displayPatch();
    b.macro ("m", 1.0f);
    for (int s = 0; s < 7; ++s)
    {
        b.send ("s" + juce::String (s)).sendFx ("chorus", "c" + juce::String (s));
        b.mod ("m", "c" + juce::String (s), "depth", 0.5f);
    }
    host.installPatch (b.patch);
    std::vector<float> l, r;
    host.run (l, r, 64);
    auto& snap = *host.snapshot;
    // Master effects have the first 16 slots and each send the next eight, so 16 + 8 * 5 = 56 is
    // the first effect of the sixth send.
    EXPECT_FLOAT_EQ (snap.fxParams[16 + 8 * 5][1].load(), 0.8f);
    EXPECT_FLOAT_EQ (snap.fxMeters[16 + 8 * 5][0].load(), 1.0f);
    // Having no published slot does not stop the seventh send from being processed.
    EXPECT_EQ (as<TestFx> (host.engine->sendBuses()[6].fx[0])->processed, 1);
}

TEST (RealTime, RenderAllocatesNothing)
{
    TestLog::get().clear();
    for (int mode = 0; mode < 3; ++mode)
    {
        TestHost host (64);
        auto b = displayPatch();
        b.voice (mode, 3, 30.0f).drift (5.0f).spread (0.5f);
        b.patch.modules[4].values[13] = 0.5f; // stereo graphs
        // Appended after the seven modules of displayPatch, so its index is 7, the one bypassed
        // below.
        b.module ("arp", "arp", { { "mode", (float) (mode * 2) }, { "octaves", 3.0f }, { "division", 0.0f } });
        b.fx ("reverb", "rv").fx ("scope", "sc").send ("s", -6.0f, 0.5f).sendFx ("delay", "dl");
        b.macro ("m", 0.5f, true).mod ("m", "rv", "size", 0.2f);
        b.master (0.0f, 150.0f);
        host.installPatch (b.patch);
        ASSERT_TRUE (host.engine->compiledGraph()->stereo);

        std::vector<float> l (4096), r (4096);
        std::vector<EngineEvent> events;
        // The latest event falls at 39 * 97 + 50 = 3833, inside one call of 4096. From i = 30 the
        // note numbers repeat: i = 31 plays 41 again while it is still held, because only every
        // third note gets an off.
        for (int i = 0; i < 40; ++i)
        {
            events.push_back (TestHost::on (i * 97, 40 + i % 30, 0.7f));
            events.push_back ({ i * 97 + 3, EngineEvent::controllerEvent, 1u, 0.01f * (float) i });
            events.push_back ({ i * 97 + 5, EngineEvent::polyPressureEvent, (uint32_t) (40 + i % 30), 0.5f });
            if (i % 3 == 0)
                events.push_back (TestHost::off (i * 97 + 50, 40 + i % 30));
        }
        host.hostTempo = 137.0;
        host.playing = mode == 1;
        AllocGuard guard;
        host.processBlock (l.data(), r.data(), 4096, events);
        for (int b2 = 0; b2 < 4; ++b2)
            host.processBlock (l.data(), r.data(), 4096);
        // The bypass runs under the guard too, and the same events then arrive while notes from
        // the first pass are still held.
        host.setModuleBypass (0, 0, 7, true);
        host.processBlock (l.data(), r.data(), 4096, events);
        EXPECT_EQ (guard.count(), 0u) << "mode " << mode;
    }
}

TEST (RealTime, HandOverAllocatesNothing)
{
    TestLog::get().clear();
    auto makeEngine = [] (const Patch& p)
    {
        auto e = std::make_unique<Engine>();
        e->setModuleFactories (&makeTestVoiceModule, &makeTestFxModule);
        e->prepare (64, 48000.0);
        e->load (p);
        return e;
    };
    auto before = displayPatch();
    before.voice (0, 16).fx ("reverb", "rv").send ("s").sendFx ("delay", "dl");
    auto old = makeEngine (before.patch);
    std::vector<float> l (64), r (64);
    std::vector<EngineEvent> events;
    for (int n = 0; n < 16; ++n)
        events.push_back (TestHost::on (n, 40 + n));
    old->render (l.data(), r.data(), 64, events);

    for (int mode : { 0, 1 })
    {
        auto after = displayPatch();
        // The first pass takes over from an engine without the lfo, so the graph changes; in the
        // second both have it and the voice mode goes from 0 to 1.
        after.voice (mode, 16).module ("lfo", "added").fx ("reverb", "rv").send ("s").sendFx ("delay", "dl");
        auto next = makeEngine (after.patch);
        AllocGuard guard;
        next->takeOverFrom (*old);
        EXPECT_EQ (guard.count(), 0u);
        EXPECT_GE (next->activeVoiceCount(), 1);
        if (mode == 1)
        {
            // No note-off was sent, so all 16 notes must have survived both hand-overs.
            EXPECT_EQ (next->heldNotes().size(), 16u);
        }
        old = std::move (next);
    }
}

TEST (RealTime, RenderWithTheCatalogueModulesAllocatesNothing)
{
    // Every voice kind in one graph and every effect kind in the chains.
    PatchBuilder b;
    b.voice (0, 4).spread (0.5f).drift (3.0f);
    std::vector<juce::String> fxKinds;
    int index = 0;
    for (const auto& d : moduleDescs())
    {
        // The index also advances for effects, so ids may skip numbers. k0 is the first entry of
        // the catalogue, and the lines below need it to be a voice module with pitch and spread.
        const auto id = "k" + juce::String (index++);
        if (d.side == 1)
            fxKinds.push_back (d.type);
        else if (d.type != "output")
            b.module (d.type, id);
    }
    b.module ("output", "out");
    for (const auto& m : std::vector<PatchModule> (b.patch.modules))
    {
        if (m.desc->hasOutput && m.id != "out")
            b.cable (m.id, "out");
        if (! m.desc->inputs.isEmpty())
            b.cable ("k0", m.id, m.desc->inputs[0]);
    }
    b.mod ("velocity", "k0", "pitch", 2.0f);
    b.patch.modules[0].values[(size_t) b.patch.modules[0].desc->paramIndex ("spread")] = 0.5f;
    for (size_t i = 0; i < fxKinds.size(); ++i)
        b.fx (fxKinds[i], "fx" + juce::String ((int) i));
    b.send ("s", -6.0f, 0.3f);
    for (size_t i = 0; i < fxKinds.size(); ++i)
        b.sendFx (fxKinds[i], "sfx" + juce::String ((int) i));

    // With false the host builds the catalogue modules instead of the test doubles.
    TestHost host (256, 48000.0, false);
    host.installPatch (b.patch);
    ASSERT_TRUE (host.engine->compiledGraph()->stereo);
    std::vector<float> l (2048), r (2048);
    std::vector<EngineEvent> events;
    for (int i = 0; i < 12; ++i)
    {
        events.push_back (TestHost::on (i * 150, 48 + i * 3, 0.8f));
        if (i % 2 == 0)
            events.push_back (TestHost::off (i * 150 + 70, 48 + i * 3));
    }
    AllocGuard guard;
    host.processBlock (l.data(), r.data(), 2048, events);
    // The odd-numbered notes got no off, so this second call carries them on without new events.
    host.processBlock (l.data(), r.data(), 2048);
    EXPECT_EQ (guard.count(), 0u);
}
