/*
 * Plays a note through the engine and then looks inside its voices, comparing the parameters,
 * inputs and outputs the modules last saw with values worked out by hand. Rig does the common
 * setup: it installs a patch, starts a note and renders 64 samples, after which a test changes a
 * control value, parameter or event and steps on. Modules are addressed by the order in which the
 * patch added them, so inserting one shifts the indices used in the checks. The control value
 * lives in the shared TestLog and takes effect in the next rendered block.
 */
#include "PatchBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kt;
using namespace kt::test;

namespace
{
struct Rig
{
    // Clears the log, so a test has to set its controlValue after building the Rig. The first 64
    // samples are then already rendered.
    explicit Rig (const Patch& patch, int note = 60)
    {
        TestLog::get().clear();
        host.installPatch (patch);
        host.run (l, r, 64, { TestHost::on (0, note, 0.8f) });
    }

    void step (int samples = 64, std::vector<EngineEvent> events = {}) { host.run (l, r, samples, events); }
    // The voice keeps ownership, and the pointer is good for as long as the installed patch stays
    // in place.
    VoiceModule* module (int index, int voice = 0) { return host.engine->voices()[(size_t) voice]->mainInstances()[(size_t) index].get(); }
    // Null when the module is of another class than ProbeModule, so it suits only the kinds that
    // record their parameters.
    ProbeModule* probe (int index, int voice = 0) { return dynamic_cast<ProbeModule*> (module (index, voice)); }

    TestHost host;
    std::vector<float> l, r;
};

// lfo (index 0) modulating one parameter of a module at index 1.
PatchBuilder modulated (const char* type, std::initializer_list<std::pair<const char*, float>> values, const char* param,
                        float amount)
{
    PatchBuilder b;
    b.module ("lfo", "lfo").module (type, "t", values).module ("output", "out").cable ("t", "out");
    // The cable from t to out is the only one at this point, so clearing the list removes just
    // that. Modulation routes are kept in a separate list.
    if (juce::String (type) == "osc" || juce::String (type) == "env")
        b.patch.connections.clear();
    b.mod ("lfo", "t", param, amount);
    return b;
}
} // namespace

TEST (VoiceEvaluation, ModulationInOctavesLinearUnitsAndRounding)
{
    struct Case
    {
        const char* type;
        const char* param;
        float base;
        float amount;
        float source;
        float expected;
    };
    // Cutoff moves in octaves, 1000 * 2^1 = 2000, while gain and resonance add linearly, 0.2 + 0.5
    // * 1 = 0.7. Whole-number parameters round halves away from zero, so 2.5 becomes 3 and -2.5
    // becomes -3. The range is applied last: 30 semitones end at 24.
    const Case cases[] = {
        { "filter", "cutoff", 1000.0f, 1.0f, 1.0f, 2000.0f },
        { "filter", "cutoff", 1000.0f, 1.0f, -1.0f, 500.0f },
        { "filter", "cutoff", 1000.0f, 1.0f, 1.0e6f, 20000.0f }, // held to 20 octaves, then the range
        { "filter", "cutoff", 1000.0f, -1.0f, 1.0e6f, 20.0f },
        { "env", "attack", 90.0f, 1.0f, 1.0f, 190.0f },            // (90 + 10) * 2 - 10
        { "env", "attack", 90.0f, -1.0f, 1.0f, 40.0f },            // (90 + 10) / 2 - 10
        { "vca", "gain", 0.0f, 1.0f, 0.3f, 0.3f },
        { "vca", "gain", 0.0f, 1.0f, 2.0f, 1.0f },
        { "vca", "gain", 0.0f, 1.0f, -1.0f, 0.0f },
        { "osc", "semi", 0.0f, 1.0f, 2.5f, 3.0f },
        { "osc", "semi", 0.0f, 1.0f, -2.5f, -3.0f },
        { "osc", "semi", 0.0f, 1.0f, 30.0f, 24.0f },
        { "filter", "resonance", 0.2f, 0.5f, 1.0f, 0.7f },
    };
    for (const auto& c : cases)
    {
        auto b = modulated (c.type, { { c.param, c.base } }, c.param, c.amount);
        Rig rig (b.patch);
        TestLog::get().controlValue = c.source;
        rig.step();
        const int k = findModuleDesc (c.type, 0)->paramIndex (c.param);
        // The fixed part of the tolerance is needed where the expected value is 0 and the relative
        // part vanishes.
        EXPECT_NEAR (rig.probe (1)->lastParams[k], c.expected, std::abs (c.expected) * 1e-5f + 1e-5f)
            << c.type << "." << c.param << " source " << c.source;
    }
}

TEST (VoiceEvaluation, LiveParameterChangeReachesEveryVoiceOnItsNextSample)
{
    auto b = PatchBuilder::simpleSynth (0, 4);
    // Goes behind the four modules of the simple synth and so gets index 4. It has no cables, yet
    // its parameters must still be kept up to date.
    b.module ("filter", "f", { { "cutoff", 1000.0f } });
    TestLog::get().clear();
    TestHost host;
    host.installPatch (b.patch);
    std::vector<float> l, r;
    host.run (l, r, 64, { TestHost::on (0, 60), TestHost::on (0, 64) });

    const auto version = host.engine->compiledGraph()->paramVersion;
    ASSERT_TRUE (host.setParameterValue (0, 0, 4, 1, 50000.0f)); // clamped to the range
    // An accepted change raises the version by exactly one; the refused ones below must leave it
    // alone.
    EXPECT_EQ (host.engine->compiledGraph()->paramVersion, version + 1);
    EXPECT_FLOAT_EQ (host.engine->compiledGraph()->modules[4].values[1], 20000.0f);
    // A single sample is enough: the change may not wait for a later control step.
    host.run (l, r, 1);
    for (int v = 0; v < 2; ++v)
        EXPECT_FLOAT_EQ (dynamic_cast<ProbeModule*> (host.engine->voices()[(size_t) v]->mainInstances()[4].get())->lastParams[1], 20000.0f);

    // Addresses that do not exist change nothing.
    EXPECT_FALSE (host.setParameterValue (0, 0, 99, 0, 1.0f));
    EXPECT_FALSE (host.setParameterValue (0, 0, 4, 47, 1.0f));
    EXPECT_FALSE (host.setParameterValue (2, 3, 0, 0, 1.0f));
    EXPECT_EQ (host.engine->compiledGraph()->paramVersion, version + 1);
}

TEST (VoiceEvaluation, LiveModulationAmount)
{
    auto b = modulated ("filter", { { "cutoff", 1000.0f } }, "cutoff", 1.0f);
    Rig rig (b.patch);
    TestLog::get().controlValue = 1.0f;
    ASSERT_TRUE (rig.host.setModulationAmount (0, 2.0f));
    // The patch has one route, so 0 is the only valid index.
    EXPECT_FALSE (rig.host.setModulationAmount (1, 2.0f));
    EXPECT_FALSE (rig.host.setModulationAmount (-1, 2.0f));
    rig.step (1);
    // Two octaves up from the base: 1000 * 2^(2 * 1) = 4000.
    EXPECT_FLOAT_EQ (rig.probe (1)->lastParams[1], 4000.0f);
}

TEST (VoiceEvaluation, BypassedModulesPassThroughGateOrNothing)
{
    // osc -> vca(bypassed) -> out; env -> vca2 gain (env bypassed); lfo bypassed.
    PatchBuilder b;
    b.module ("osc", "o", { { "level", 1.0f } }).module ("vca", "v").module ("env", "e").module ("vca", "v2");
    b.module ("lfo", "l").module ("output", "out");
    b.cable ("o", "v").cable ("v", "v2").cable ("v2", "out").mod ("e", "v2", "gain", 1.0f).mod ("l", "v2", "pan", 0.0f);
    // Takes the route from l to pan out again, leaving the one from e to gain as the only
    // modulation.
    b.patch.modulations.pop_back();
    b.bypass ("v").bypass ("e").bypass ("l");
    Rig rig (b.patch);
    TestLog::get().controlValue = 0.7f;
    rig.step();
    // Exact equality, because a bypassed vca hands its input on without any gain applied.
    EXPECT_EQ (rig.module (1)->output, rig.module (0)->output);
    EXPECT_NE (rig.module (0)->output, 0.0f);
    // A bypassed envelope puts out the gate, 1 while the key is held, whereas the bypassed lfo
    // gives 0 in spite of the control value of 0.7.
    EXPECT_EQ (rig.module (2)->output, 1.0f);
    EXPECT_EQ (rig.module (4)->output, 0.0f);

    rig.step (1, { TestHost::off (0, 60) });
    EXPECT_EQ (rig.module (2)->output, 0.0f);
    // The envelope's own state still moved: it keeps the voice alive through its release.
    EXPECT_TRUE (rig.module (2)->isActive());
}

TEST (VoiceEvaluation, ProbeFreezesSequencers)
{
    PatchBuilder b;
    b.module ("seq", "gateSeq").module ("seq", "pitchSeq").module ("osc", "o").module ("vca", "v").module ("output", "out");
    b.cable ("o", "v").cable ("v", "out").mod ("gateSeq", "v", "gain", 1.0f).mod ("pitchSeq", "o", "pitch", 12.0f);
    Rig rig (b.patch);
    EXPECT_EQ (rig.module (0)->output, 0.5f);
    EXPECT_EQ (rig.module (1)->output, 0.5f);

    rig.host.snapshot->probe.store (3);
    rig.step();
    // While probing, the sequencer on the gain is held fully open and the one on the pitch at
    // zero. At its earlier 0.5 the latter would shift the pitch by 0.5 * 12 = 6.
    EXPECT_EQ (rig.module (0)->output, 1.0f);
    EXPECT_EQ (rig.module (1)->output, 0.0f);
    EXPECT_FLOAT_EQ (rig.probe (2)->lastParams[5], 0.0f);
}

TEST (VoiceEvaluation, LoopReadsThePreviousSample)
{
    // o -> A, B -> A, A -> B, B -> out; B runs before A, so B sees A's output of the previous sample.
    PatchBuilder b;
    b.module ("osc", "o", { { "level", 0.01f } }).module ("filter", "A").module ("filter", "B").module ("output", "out");
    b.cable ("o", "A").cable ("B", "A").cable ("A", "B").cable ("B", "out");
    Rig rig (b.patch);
    // Must be read before the step, and the step must be one sample long, or B's input would
    // belong to a different sample than this value.
    const float aBefore = rig.module (1)->output;
    rig.step (1);
    EXPECT_EQ (rig.probe (2)->lastInputs[0], aBefore);
    // Shows that A really moved; with a constant output the check above would pass in either order
    // of evaluation.
    EXPECT_NE (rig.module (1)->output, aBefore);
}
