/*
 * Loads small patches into an engine and checks what loading leaves behind: the compiled graph,
 * the voice pool, the display rings, and the state after preparing or resetting. The graph cases
 * describe a patch with PatchBuilder, pass it through compile and read the result without
 * rendering a sample. Modules are addressed by their position in the patch, so the order of the
 * module calls is part of what each case expects. The lifecycle cases drive an engine directly or
 * through TestHost, and the last case calls makeVoiceModule and makeFxModule in place of the test
 * factories.
 */
#include "PatchBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kt;
using namespace kt::test;

namespace
{
// The factories go in before load because loading already builds the module instances. prepare is
// not called, so everything that depends on the sample rate follows the engine's default rate. The
// caller owns the engine and must keep it for as long as it reads the graph.
std::unique_ptr<Engine> compile (const Patch& patch)
{
    auto e = std::make_unique<Engine>();
    e->setModuleFactories (&makeTestVoiceModule, &makeTestFxModule);
    e->load (patch);
    return e;
}

// Looks the parameter name up in the module's descriptor and returns the first route that matches
// both that index and the source kind, or null if none does. The pointer leads into m.routes, so
// it is valid only while the graph lives.
const ModRoute* findRoute (const GraphModule& m, int sourceKind, const char* param)
{
    const int k = m.desc->paramIndex (param);
    for (const auto& r : m.routes)
        if (r.sourceKind == sourceKind && r.param == k)
            return &r;
    return nullptr;
}
} // namespace

TEST (EngineGraph, MasterAndSendLevelsSilenceAtTheBottomOfTheRange)
{
    struct Case
    {
        float db;
        float expected;
    };
    // The cut to exact silence lies between the second and third case: -59.9 dB gives 0, while
    // -59.8 dB still gives 10^(-2.99), about 0.00102. Above it the usual decibel formula holds, so
    // 6 dB gives 10^0.3, about 1.995.
    const Case cases[] = { { -60.0f, 0.0f }, { -59.9f, 0.0f }, { -59.8f, std::pow (10.0f, -59.8f / 20.0f) },
                           { 0.0f, 1.0f }, { 6.0f, std::pow (10.0f, 0.3f) } };
    for (const auto& c : cases)
    {
        auto b = PatchBuilder::simpleSynth();
        // The same level goes to the master and to one send, so a single expected value covers
        // both and the two conversions cannot drift apart.
        b.master (c.db).send ("s1", c.db);
        auto e = compile (b.patch);
        EXPECT_FLOAT_EQ (e->compiledGraph()->masterGain, c.expected) << c.db;
        EXPECT_FLOAT_EQ (e->compiledGraph()->sends[0].level, c.expected) << c.db;
    }
}

TEST (EngineGraph, CablesIntoOneInputAreListedInConnectionOrder)
{
    PatchBuilder b;
    // Positions used below: a is 0, b is 1, f is 2 and out is 3.
    b.module ("osc", "a").module ("osc", "b").module ("filter", "f").module ("output", "out");
    // b is cabled into f before a, against their order in the patch. The expected list { 1, 0 }
    // therefore shows that the order of the cables counts and not the order of the modules.
    b.cable ("b", "f").cable ("a", "f").cable ("f", "out").cable ("a", "b", "fm");
    auto e = compile (b.patch);
    const auto& g = *e->compiledGraph();
    // The filter has a single input port, and both cables share it. The assert stops the test
    // before ports[0] is read from an empty list.
    ASSERT_EQ (g.modules[2].ports.size(), 1u);
    EXPECT_EQ (g.modules[2].ports[0], (std::vector<int32_t> { 1, 0 }));
    EXPECT_EQ (g.modules[1].ports[0], (std::vector<int32_t> { 0 }));   // fm
    EXPECT_TRUE (g.modules[1].ports[1].empty());                        // sync
    EXPECT_TRUE (g.modules[0].usedAsSource);
    EXPECT_FALSE (g.modules[3].usedAsSource);
    // The flag tells whether a module's first input is its plain signal input. An oscillator's
    // first input is fm, so it is false there.
    EXPECT_TRUE (g.modules[2].firstInputIsIn);
    EXPECT_FALSE (g.modules[0].firstInputIsIn);
    EXPECT_EQ (g.outputIndex, 3);
    // -1 stands for a patch without an arpeggiator.
    EXPECT_EQ (g.arpModuleIndex, -1);
}

TEST (EngineGraph, EvaluationOrderFollowsTheCablesAndBreaksLoopsInPatchOrder)
{
    {
        // A is listed first and feeds B, B feeds A back: B runs first and reads A's previous sample.
        PatchBuilder b;
        b.module ("filter", "A").module ("filter", "B").module ("output", "out");
        b.cable ("A", "B").cable ("B", "A").cable ("B", "out");
        auto e = compile (b.patch);
        // Starting from A, its source B has to come first. B in turn wants A, which is already
        // being placed, so that cable is the one that closes the loop and it does not count for
        // the order: B (1), A (0), out (2).
        EXPECT_EQ (e->compiledGraph()->order, (std::vector<int32_t> { 1, 0, 2 }));
    }
    {
        // Sources listed after their targets still run first; the arp never runs.
        PatchBuilder b;
        b.module ("output", "out").module ("arp", "arp").module ("vca", "v").module ("env", "e").module ("osc", "o");
        // The modulation route orders modules just as a cable does, so the envelope must also run
        // before the vca.
        b.cable ("v", "out").cable ("o", "v").mod ("e", "v", "gain", 1.0f);
        auto e = compile (b.patch);
        // The oscillator (4) comes before the envelope (3) although it is listed later, because
        // the vca's cable source is placed ahead of its modulation source. The arp (1) is missing
        // from the list and is reported through arpModuleIndex instead.
        EXPECT_EQ (e->compiledGraph()->order, (std::vector<int32_t> { 4, 3, 2, 0 }));
        EXPECT_EQ (e->compiledGraph()->arpModuleIndex, 1);
    }
    {
        // A cable from a module into its own input.
        PatchBuilder b;
        b.module ("filter", "f").module ("output", "out").cable ("f", "f").cable ("f", "out");
        auto e = compile (b.patch);
        // The loop onto itself has no effect on the order, but the cable stays in the port list,
        // so the filter still reads its own output.
        EXPECT_EQ (e->compiledGraph()->order, (std::vector<int32_t> { 0, 1 }));
        EXPECT_EQ (e->compiledGraph()->modules[0].ports[0], (std::vector<int32_t> { 0 }));
    }
}

TEST (EngineGraph, DriftRoutesOnlyOnTunableSources)
{
    PatchBuilder b;
    b.module ("osc", "o").module ("string", "s").module ("noise", "n").module ("sample", "smp").module ("comb", "c");
    b.module ("resonator", "r").module ("output", "out").cable ("o", "out");
    // The amount is in cents, which the two expected route amounts below bear out.
    b.drift (10.0f);
    auto e = compile (b.patch);
    const auto& g = *e->compiledGraph();

    const auto* fine = findRoute (g.modules[0], ModRoute::driftSource, "fine");
    ASSERT_NE (fine, nullptr);
    // fine takes the 10 as it is, while tune, which counts in semitones, gets a hundredth of it,
    // 0.1.
    EXPECT_FLOAT_EQ (fine->amount, 10.0f);
    // For a drift route the source index is the module's own position. It picks the slot in the
    // note's random values, so two oscillators drift apart from each other.
    EXPECT_EQ (fine->sourceIndex, 0);
    EXPECT_FALSE (fine->octaves);
    const auto* tune = findRoute (g.modules[1], ModRoute::driftSource, "tune");
    ASSERT_NE (tune, nullptr);
    EXPECT_FLOAT_EQ (tune->amount, 0.1f);
    EXPECT_EQ (tune->sourceIndex, 1);
    // Noise, sample, comb, resonator and output, in that order, get no drift route.
    for (int i : { 2, 3, 4, 5, 6 })
        EXPECT_TRUE (g.modules[(size_t) i].routes.empty()) << i;
    // Drift routes hang on the modules alone; routeRefs lists the routes that the patch itself
    // spells out.
    EXPECT_TRUE (g.routeRefs.empty());

    // A drift of zero must add no routes at all, rather than routes with an amount of zero.
    b.drift (0.0f);
    auto still = compile (b.patch);
    for (const auto& m : still->compiledGraph()->modules)
        EXPECT_TRUE (m.routes.empty());
}

TEST (EngineGraph, RoutesResolveSourcesTargetsAndFlags)
{
    auto b = PatchBuilder::simpleSynth();
    // simpleSynth already holds four modules, with the envelope at 1 and the vca at 2, so lfo1
    // becomes 4 and f becomes 5.
    b.module ("lfo", "lfo1").module ("filter", "f")
        .macro ("m1", 0.25f).macro ("m2", 0.75f, true)
        .mod ("lfo1", "f", "cutoff", 1.0f)
        .mod ("m2", "f", "resonance", 0.5f)
        .mod ("velocity", "f", "drive", 3.0f)
        .mod ("modwheel", "f", "keytrack", 1.0f)
        .fx ("reverb", "rev").send ("s").sendFx ("delay", "dl")
        .mod ("m1", "rev", "size", 0.2f)
        .mod ("m1", "dl", "feedback", 0.1f);
    auto e = compile (b.patch);
    const auto& g = *e->compiledGraph();

    EXPECT_TRUE (g.modules[1].drivesGain);   // env onto the vca's gain
    EXPECT_FALSE (g.modules[4].drivesGain);  // lfo onto a cutoff
    EXPECT_TRUE (g.modules[4].usedAsSource);
    const auto& f = g.modules[5];
    // The four routes keep the order of the mod calls, which is why they can be checked by
    // position below.
    ASSERT_EQ (f.routes.size(), 4u);
    EXPECT_EQ (f.routes[0].sourceKind, ModRoute::moduleOutput);
    EXPECT_EQ (f.routes[0].sourceIndex, 4);
    // A route onto cutoff works in octaves, so its amount multiplies the frequency instead of
    // being added to it.
    EXPECT_TRUE (f.routes[0].octaves);
    EXPECT_EQ (f.routes[1].sourceKind, ModRoute::macroSource);
    // m2 is the second macro, so its index is 1. For a macro route the index counts macros and not
    // modules.
    EXPECT_EQ (f.routes[1].sourceIndex, 1);
    EXPECT_EQ (f.routes[2].sourceKind, ModRoute::builtinSource);
    EXPECT_EQ (f.routes[2].sourceIndex, 0);
    EXPECT_EQ (f.routes[3].sourceIndex, 3); // modwheel comes before gate in the engine's source order
    EXPECT_TRUE (f.hasOctaveRoute);
    // The parameter indices of cutoff, resonance, drive and keytrack, each one the target of one
    // route.
    EXPECT_EQ (f.modulatedParams, (std::vector<int32_t> { 1, 2, 3, 4 }));

    // One route from the envelope inside simpleSynth, four onto the filter and one onto each of
    // the two effects make 7. Entry 0 is the envelope's, 1 to 4 are the filter's, and 5 and 6
    // belong to the effects.
    ASSERT_EQ (g.routeRefs.size(), 7u);
    // The references are plain addresses of modules inside the graph, so the vectors that hold
    // those modules must not reallocate once the references are taken.
    EXPECT_EQ (g.routeRefs[0].module, &g.modules[2]);
    EXPECT_EQ (g.routeRefs[5].module, &g.masterFx[0]);
    EXPECT_EQ (g.routeRefs[6].module, &g.sends[0].fx[0]);
    // Macro values are in place right after load, before any block has run.
    EXPECT_FLOAT_EQ (e->macroValues()[0], 0.25f);
    EXPECT_FLOAT_EQ (e->macroValues()[1], 0.75f);
    EXPECT_FALSE (g.macroFollowsWheel[0]);
    EXPECT_TRUE (g.macroFollowsWheel[1]);
}

TEST (EngineGraph, DisplayTapsListScopesAndEqsBeforeFilters)
{
    PatchBuilder b;
    b.module ("filter", "f1").module ("scope", "sc").module ("filter", "f2").module ("peq", "eq").module ("output", "out");
    auto e = compile (b.patch);
    // The scope (1) and the eq (3) come first, then the filters (0 and 2), each group in patch
    // order. As rings are handed out along such a list, the order decides who goes without when
    // they run short.
    EXPECT_EQ (e->compiledGraph()->displayTaps, (std::vector<int32_t> { 1, 3, 0, 2 }));
}

TEST (EngineGraph, StereoWhenASpreadIsSetOrModulated)
{
    struct Case
    {
        float spread;
        bool routed;
        bool expected;
    };
    // The middle case has a spread of 0 but a route onto it. The route's mere presence makes the
    // graph stereo, since a modulated value may leave zero at any moment and the second graph has
    // to exist by then.
    for (const auto& c : { Case { 0.0f, false, false }, Case { 0.0f, true, true }, Case { 0.3f, false, true } })
    {
        PatchBuilder b;
        b.module ("osc", "o", { { "spread", c.spread } }).module ("output", "out").cable ("o", "out").macro ("m", 0.5f);
        if (c.routed)
            b.mod ("m", "o", "spread", 0.5f);
        auto e = compile (b.patch);
        EXPECT_EQ (e->compiledGraph()->stereo, c.expected);
        // The graph's flag and the voices must agree: a stereo graph needs a second set of module
        // instances in each voice.
        EXPECT_EQ (e->voices()[0]->hasSecondGraph(), c.expected);
    }
}

TEST (EngineGraph, IdentityDependsOnIdAndKind)
{
    PatchBuilder b;
    b.module ("filter", "x").module ("vca", "x2").module ("output", "out");
    auto e = compile (b.patch);
    const auto& m = e->compiledGraph()->modules;
    // h = h * 101 + code point over "x", line feed, "filter".
    uint64_t h = 0;
    // The first steps give 120 for x, then 120 * 101 + 10 = 12130 for the line feed. The line feed
    // keeps id and kind apart, as otherwise "ab" with "c" would hash like "a" with "bc". The
    // arithmetic is unsigned, so longer ids wrap around without harm.
    for (const char ch : std::string ("x\nfilter"))
        h = h * 101u + (uint64_t) (unsigned char) ch;
    EXPECT_EQ (m[0].identityHash, h);
    EXPECT_NE (m[0].identityHash, m[1].identityHash);
}

TEST (EngineLifecycle, PrepareBeforeLoadOnlyStoresSizes)
{
    // No factories and no patch are set here, so prepare has nothing to build from and must cope
    // with that.
    Engine e;
    e.prepare (128, 44100.0);
    EXPECT_EQ (e.preparedBlockSize(), 128);
    EXPECT_DOUBLE_EQ (e.preparedSampleRate(), 44100.0);
    EXPECT_TRUE (e.voices().empty());
    // The look-ahead stays at 0 until a patch is loaded; a loaded engine reports 97 in the next
    // test.
    EXPECT_EQ (e.outputLimiter().lookAheadSamples(), 0);
}

TEST (EngineLifecycle, VoicePoolSpreadAndGlide)
{
    {
        auto b = PatchBuilder::simpleSynth (0, 8);
        b.spread (1.0f);
        auto e = compile (b.patch);
        ASSERT_EQ (e->voices().size(), 8u);
        // Positions do not simply grow with the voice number: voice 2 sits at -0.25 while voice 7,
        // the last of the eight, sits at the far end, -1.
        EXPECT_FLOAT_EQ (e->voices()[2]->spreadPosition(), -0.25f);
        EXPECT_FLOAT_EQ (e->voices()[7]->spreadPosition(), -1.0f);
    }
    {
        auto b = PatchBuilder::simpleSynth (0, 1);
        b.spread (1.0f);
        auto e = compile (b.patch);
        ASSERT_EQ (e->voices().size(), 1u);
        // A single voice has nothing to be spread against and stays in the middle, even at full
        // spread.
        EXPECT_FLOAT_EQ (e->voices()[0]->spreadPosition(), 0.0f);
    }
    for (int mode : { 1, 2 })
    {
        // Modes 1 and 2 are mono and legato. Both ignore the requested 12 voices and get a pool of
        // one.
        auto b = PatchBuilder::simpleSynth (mode, 12);
        b.spread (1.0f);
        b.patch.voice.glideMs = 100.0f;
        auto e = compile (b.patch);
        ASSERT_EQ (e->voices().size(), 1u);
        // At 48 kHz, 100 ms are 4800 samples, and the time constant is a third of that, 1600.
        // After the full glide time about exp(-3), or 5 percent, of the distance is left.
        EXPECT_DOUBLE_EQ (e->voices()[0]->glideCoefficient(), 1.0 - std::exp (-1.0 / 1600.0));
        EXPECT_FLOAT_EQ (e->voices()[0]->spreadPosition(), 0.0f);
    }
    auto e = compile (PatchBuilder::simpleSynth().patch);
    // Without a glide time the coefficient is 1, so the pitch covers the whole distance in one
    // step.
    EXPECT_DOUBLE_EQ (e->voices()[0]->glideCoefficient(), 1.0);
    EXPECT_EQ (e->outputLimiter().lookAheadSamples(), 97);
    // At 48 kHz, 240 samples are 5 ms, 72 are 1.5 ms and 96 are 2 ms. The 72-sample steal fade is
    // what the stealing test in EngineNotesTest.cpp counts out sample by sample.
    EXPECT_FLOAT_EQ (e->voices()[0]->endFadeIncrement(), 1.0f / 240.0f);
    EXPECT_FLOAT_EQ (e->voices()[0]->stealIncrement(), 1.0f / 72.0f);
    EXPECT_FLOAT_EQ (e->voices()[0]->declickDecayFactor(), std::exp (-1.0f / 96.0f));
}

TEST (EngineLifecycle, DisplayRingsAreHandedOutInOrder)
{
    PatchBuilder b;
    for (int i = 0; i < 14; ++i)
        b.module ("filter", "f" + juce::String (i));
    b.module ("output", "out");
    b.fx ("scope", "sc").fx ("reverb", "rv").fx ("stereo", "st").send ("s").sendFx ("stereo", "st2");

    // Declared before the engine and so destroyed after it, because the engine's effects hold
    // pointers into the snapshot.
    DisplaySnapshot snap;
    Engine e;
    e.setModuleFactories (&makeTestVoiceModule, &makeTestFxModule);
    // The display is set before load, since loading is when the rings are assigned.
    e.setDisplay (&snap);
    e.load (b.patch);

    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (snap.scopes[i].owner.load(), i);
    // Effects are entered as 1000 plus their position in the master chain. The scope is at 0 and
    // the stereo at 2; the reverb at 1 takes no ring, hence the jump from 1000 to 1002.
    EXPECT_EQ (snap.scopes[14].owner.load(), 1000);
    EXPECT_EQ (snap.scopes[15].owner.load(), 1002);
    EXPECT_EQ (as<TestDisplayFx> (e.masterEffects()[0])->display, &snap.scopes[14]);
    EXPECT_EQ (as<TestDisplayFx> (e.masterEffects()[2])->display, &snap.scopes[15]);
    // The send's stereo effect ends up without a ring and has to work with a null display.
    EXPECT_EQ (as<TestDisplayFx> (e.sendBuses()[0].fx[0])->display, nullptr);

    // A smaller patch frees the rings it does not use.
    e.load (PatchBuilder::simpleSynth().patch);
    // -1 marks a free ring. simpleSynth holds nothing that takes one, so all of them must be given
    // back.
    for (int i = 0; i < DisplaySnapshot::scopeCount; ++i)
        EXPECT_EQ (snap.scopes[i].owner.load(), -1) << i;
}

TEST (EngineLifecycle, PrepareRebuildsAndResetSilencesWithoutRebuilding)
{
    TestHost host;
    host.installPatch (PatchBuilder::simpleSynth().patch);
    // A block of zero samples must be accepted. The two vectors are temporaries that last until
    // the end of the statement, long enough for the call.
    host.processBlock (std::vector<float> (64).data(), std::vector<float> (64).data(), 0);
    std::vector<float> l, r;
    host.run (l, r, 256, { TestHost::on (0, 60) });
    ASSERT_EQ (host.engine->activeVoiceCount(), 1);
    auto* oldOsc = host.engine->voices()[0]->mainInstances()[0].get();

    // The request is carried out in the next block, so the checks come after a run.
    host.stopAll = true;
    host.run (l, r, 64);
    EXPECT_EQ (host.engine->activeVoiceCount(), 0);
    // The same address shows that a reset keeps the instances and clears only their state.
    EXPECT_EQ (host.engine->voices()[0]->mainInstances()[0].get(), oldOsc);
    // With the counter back at zero, the next notes draw the same seeds as after a fresh start. A
    // last pitch of -1 means that there is no earlier note to glide from.
    EXPECT_EQ (host.engine->startCount(), 0u);
    EXPECT_DOUBLE_EQ (host.engine->lastNotePitch(), -1.0);

    host.run (l, r, 64, { TestHost::on (0, 62) });
    host.prepareToPlay (48000.0, 32);
    EXPECT_EQ (host.engine->activeVoiceCount(), 0);
    // A rebuilt module may land on an address that was just freed, so a comparison with oldOsc
    // would prove nothing here.
    EXPECT_NE (host.engine->voices()[0]->mainInstances()[0].get(), nullptr);
    EXPECT_EQ (host.engine->preparedBlockSize(), 32);
    EXPECT_EQ (host.engine->sendBuses().size(), 0u);
}

TEST (ModuleFactory, KindsResolveOnTheirOwnSide)
{
    // The second argument picks the side: 0 for voice modules, 1 for effects.
    const auto* arp = findModuleDesc ("arp", 0);
    ASSERT_NE (arp, nullptr);
    auto m = makeVoiceModule (*arp);
    ASSERT_NE (m, nullptr);
    VoiceContext ctx;
    float in[2] {}, p[maxModuleParams] {};
    // The arpeggiator has a voice module so that module positions still match the patch, but it
    // puts out silence and reports -1 or 0 for everything that can be displayed.
    EXPECT_EQ (m->tick (in, p, ctx), 0.0f);
    float a = 0.0f, b = 0.0f;
    m->displayValues (a, b);
    EXPECT_EQ (a, -1.0f);
    EXPECT_EQ (b, -1.0f);
    EXPECT_EQ (m->currentStep(), -1);
    EXPECT_EQ (m->modes (p, p, 16), 0);

    const auto* lfo = findModuleDesc ("lfo", 0);
    ASSERT_NE (lfo, nullptr);
    // A descriptor from the other side gives null instead of a module, in both directions.
    EXPECT_EQ (makeFxModule (*lfo), nullptr);
    const auto* chorus = findModuleDesc ("chorus", 1);
    ASSERT_NE (chorus, nullptr);
    EXPECT_EQ (makeVoiceModule (*chorus), nullptr);
}
