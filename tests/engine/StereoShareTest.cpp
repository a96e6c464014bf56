// A stereo voice runs the modules that do not depend on the channel once, in the main graph, and the
// second graph takes their results. These tests hold that to giving exactly what running every module
// in both graphs gives, including across an engine hand-over that stops the sharing.

#include "PatchBuilder.h"

#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kt;
using namespace kt::test;

namespace
{
constexpr int blockSize = 64;
constexpr double rate = 48000.0;

struct Rendered
{
    std::vector<float> left, right;
};

std::unique_ptr<Engine> makeEngine (const Patch& patch, bool share)
{
    auto engine = std::make_unique<Engine>();
    engine->setShareStereoWork (share);
    engine->prepare (blockSize, rate);
    engine->load (patch);
    return engine;
}

// Renders samples in blocks; note-ons at the start, note-offs at releaseAt (when inside the range).
void render (Engine& engine, Rendered& out, int samples, std::vector<int> notes = {}, int releaseAt = -1)
{
    std::vector<float> l (blockSize), r (blockSize);
    for (int done = 0; done < samples; done += blockSize)
    {
        const int n = std::min (blockSize, samples - done);
        std::vector<EngineEvent> events;
        for (const int note : notes)
        {
            if (done == 0)
                events.push_back ({ 0, EngineEvent::noteOnEvent, (uint32_t) note, 0.9f });
            if (releaseAt >= done && releaseAt < done + n)
                events.push_back ({ releaseAt - done, EngineEvent::noteOffEvent, (uint32_t) note, 0.0f });
        }
        engine.render (l.data(), r.data(), n, events.data(), (int) events.size());
        out.left.insert (out.left.end(), l.begin(), l.begin() + n);
        out.right.insert (out.right.end(), r.begin(), r.begin() + n);
    }
}

int moduleIndex (const Engine& engine, const char* id)
{
    const auto& modules = engine.compiledGraph()->modules;
    for (size_t m = 0; m < modules.size(); ++m)
        if (modules[m].id == id)
            return (int) m;
    ADD_FAILURE() << "no module " << id;
    return 0;
}

// Stereo unison into one filter; noise into another; envelopes and LFOs on both, one LFO reading the
// oscillator (so it, and what it modulates, must run per channel); drift, a macro and sequencer-free modulators.
// settling: the first filter undriven, its cutoff moved by the envelope alone, which soon holds still.
PatchBuilder stereoPatch (bool settling = false)
{
    PatchBuilder b;
    b.module ("osc", "osc1", { { "wave", 0.0f }, { "unison", 3.0f }, { "detune", 20.0f }, { "spread", 0.8f } })
        .module ("noise", "noise1", { { "level", 0.3f } })
        .module ("filter", "filter1",
                 { { "cutoff", 900.0f }, { "resonance", 0.4f }, { "drive", settling ? 0.0f : 6.0f }, { "keytrack", 0.5f } })
        .module ("filter", "filter2", { { "cutoff", 3000.0f } })
        .module ("env", "env1", { { "sustain", 0.7f } })
        .module ("env", "env2", { { "decay", settling ? 40.0f : 300.0f }, { "sustain", 0.2f } })
        .module ("lfo", "lfo1", { { "rate", 3.0f } })
        .module ("lfo", "lfo2", { { "rate", 2.0f }, { "shape", 1.0f } })
        .module ("vca", "vca1")
        .module ("output", "out")
        .cable ("osc1", "filter1")
        .cable ("noise1", "filter2")
        .cable ("filter1", "vca1")
        .cable ("filter2", "vca1")
        .cable ("vca1", "out")
        .mod ("env1", "vca1", "gain", 1.0f)
        .mod ("lfo2", "vca1", "gain", 0.2f)
        .mod ("osc1", "lfo2", "rate", 0.5f)
        .mod ("env2", "filter1", "cutoff", 2.0f)
        .mod ("lfo1", "filter1", "cutoff", settling ? 0.0f : 0.5f)
        .mod ("lfo1", "filter2", "cutoff", 1.0f)
        .macro ("m1", 0.3f)
        .mod ("m1", "filter1", "resonance", 0.3f)
        .drift (5.0f)
        .spread (0.6f);
    return b;
}
} // namespace

TEST (StereoShare, SharedWorkGivesExactlyWhatBothGraphsGive)
{
    // Both filters' designs move on every sample, or the first one's settle (held designs).
    for (const bool settling : { false, true })
    {
        SCOPED_TRACE (settling ? "settling" : "moving");
        const auto patch = stereoPatch (settling).patch;
        auto shared = makeEngine (patch, true);
        auto separate = makeEngine (patch, false);
        ASSERT_NE (shared->compiledGraph(), nullptr);
        ASSERT_TRUE (shared->compiledGraph()->stereo);

        // The sharing really happens, and only where nothing reads the channel.
        const auto& v = *shared->voices().front();
        ASSERT_EQ (v.sharedModules().size(), shared->compiledGraph()->modules.size());
        for (const char* id : { "noise1", "filter2", "env1", "env2", "lfo1" })
            EXPECT_TRUE (v.sharedModules()[(size_t) moduleIndex (*shared, id)]) << id;
        for (const char* id : { "osc1", "filter1", "lfo2", "vca1", "out" })
            EXPECT_FALSE (v.sharedModules()[(size_t) moduleIndex (*shared, id)]) << id;
        EXPECT_TRUE (separate->voices().front()->sharedModules().empty());

        // Held notes (stretches), released notes (sample by sample), a second chord reusing the voices.
        Rendered a, b;
        for (auto* out : { &a, &b })
        {
            auto& engine = out == &a ? *shared : *separate;
            render (engine, *out, 12000, { 48, 55, 60, 64 }, 7000);
            render (engine, *out, 6000, { 50, 57 }, 3000);
        }
        ASSERT_EQ (a.left.size(), b.left.size());
        float peak = 0.0f;
        for (size_t i = 0; i < a.left.size(); ++i)
        {
            ASSERT_EQ (a.left[i], b.left[i]) << "sample " << i;
            ASSERT_EQ (a.right[i], b.right[i]) << "sample " << i;
            peak = std::max (peak, std::abs (a.left[i] - a.right[i]));
        }
        EXPECT_GT (peak, 1.0e-3f) << "the channels should differ (spread unison)";
    }
}

TEST (StereoShare, AHandOverThatStopsSharingContinuesFromTheMainGraphsState)
{
    // The same sound, except that the second patch routes the oscillator (amount 0) into lfo1, which
    // then has to run in both graphs: its right-hand instance must carry on from where it would be.
    auto before = stereoPatch();
    auto after = stereoPatch();
    after.mod ("osc1", "lfo1", "rate", 0.0f);

    auto oldEngine = makeEngine (before.patch, true);
    auto referenceOld = makeEngine (after.patch, true);
    const int lfo = moduleIndex (*oldEngine, "lfo1");
    ASSERT_TRUE (oldEngine->voices().front()->sharedModules()[(size_t) lfo]);
    ASSERT_FALSE (referenceOld->voices().front()->sharedModules()[(size_t) moduleIndex (*referenceOld, "lfo1")]);

    Rendered ignored;
    render (*oldEngine, ignored, 9000, { 52, 59 });
    render (*referenceOld, ignored, 9000, { 52, 59 });

    auto next = makeEngine (after.patch, true);
    next->takeOverFrom (*oldEngine);
    auto reference = makeEngine (after.patch, true);
    reference->takeOverFrom (*referenceOld);

    Rendered a, b;
    render (*next, a, 4000);
    render (*reference, b, 4000);
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        ASSERT_EQ (a.left[i], b.left[i]) << "sample " << i;
        ASSERT_EQ (a.right[i], b.right[i]) << "sample " << i;
    }
}
