// Voices run their graphs over stretches of samples; where a route's source holds one value over a
// stretch (an envelope in its sustain or at rest), the modulated module runs with its parameters held
// still instead of one set per sample. Whichever way a stretch runs, the samples must be exactly those
// of rendering one sample at a time, where every module ticks with its routes worked out per sample.

#include "PatchBuilder.h"
#include "TestHost.h"
#include "support/SameBits.h"
#include "core/Avx2Dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kt::test
{
namespace
{
struct RouteCase
{
    const char* what;
    std::function<PatchBuilder()> patch;
};

// osc -> filter -> vca -> out, with an amplitude envelope on the vca; each case adds its routes.
PatchBuilder voiceChain (float ampSustain, float ampDecayMs)
{
    PatchBuilder b;
    b.voice (0, 8)
        .module ("osc", "osc1", { { "wave", 0.0f }, { "unison", 3.0f }, { "detune", 12.0f } })
        .module ("filter", "filt", { { "cutoff", 700.0f }, { "resonance", 0.3f }, { "keytrack", 0.5f } })
        .module ("env", "aenv", { { "attack", 3.0f }, { "decay", ampDecayMs }, { "sustain", ampSustain }, { "release", 60.0f } })
        .module ("env", "fenv", { { "attack", 1.0f }, { "decay", 25.0f }, { "sustain", 0.4f }, { "release", 40.0f } })
        .module ("vca", "amp", { { "gain", 0.0f } })
        .module ("output", "out")
        .cable ("osc1", "filt")
        .cable ("filt", "amp")
        .cable ("amp", "out")
        .mod ("aenv", "amp", "gain", 1.0f);
    return b;
}

std::vector<RouteCase> routeCases()
{
    return {
        { "envelope into the cutoff in octaves, with velocity and a macro on it",
          []
          {
              auto b = voiceChain (0.7f, 30.0f);
              b.mod ("fenv", "filt", "cutoff", 2.5f).mod ("velocity", "filt", "cutoff", 1.0f).macro ("m1", 0.4f);
              b.mod ("m1", "filt", "cutoff", 1.2f);
              return b;
          } },
        { "a pluck whose envelopes fall to a sustain of zero",
          []
          {
              auto b = voiceChain (0.0f, 20.0f);
              b.mod ("fenv", "filt", "cutoff", 3.0f).mod ("aenv", "filt", "resonance", 0.2f);
              return b;
          } },
        { "an envelope and an LFO on one parameter (the LFO never holds)",
          []
          {
              auto b = voiceChain (0.6f, 30.0f);
              b.module ("lfo", "lfo1", { { "rate", 4.0f } }).mod ("fenv", "filt", "cutoff", 2.0f).mod ("lfo1", "filt", "cutoff", 0.3f);
              return b;
          } },
        { "an envelope on the oscillator's pitch and detune, and on the output's pan",
          []
          {
              auto b = voiceChain (0.8f, 30.0f);
              b.mod ("fenv", "osc1", "pitch", 0.5f).mod ("fenv", "osc1", "detune", 20.0f).mod ("fenv", "out", "pan", 0.7f);
              return b;
          } },
        { "the wheel, a macro, velocity and drift on held parameters",
          []
          {
              auto b = voiceChain (0.6f, 30.0f);
              b.macro ("m1", 0.2f).mod ("modwheel", "filt", "cutoff", 1.5f).mod ("m1", "filt", "resonance", 0.4f);
              b.mod ("velocity", "osc1", "detune", 10.0f).mod ("fenv", "filt", "cutoff", 1.0f).drift (6.0f);
              return b;
          } },
        { "stereo unison, the envelopes shared by both channels",
          []
          {
              auto b = voiceChain (0.5f, 30.0f);
              b.module ("osc", "osc2", { { "wave", 1.0f }, { "unison", 2.0f }, { "spread", 0.9f } }).cable ("osc2", "filt");
              b.mod ("fenv", "filt", "cutoff", 2.0f).spread (0.5f);
              return b;
          } },
    };
}

struct Rendered
{
    std::vector<float> left, right;
};

int moduleIndex (const Engine& engine, const char* id)
{
    const auto& modules = engine.compiledGraph()->modules;
    for (size_t m = 0; m < modules.size(); ++m)
        if (modules[m].id == id)
            return (int) m;
    ADD_FAILURE() << "no module " << id;
    return 0;
}

// Three notes struck apart and held past every decay; while they hold, the wheel moves, and then a
// macro, the first route's amount and the cutoff are changed live, one after another; then the notes are released one by
// one and the tails run out.
Rendered render (const Patch& patch, int callSize)
{
    TestHost host (64, 48000.0, false, true);
    host.installPatch (patch);
    const std::vector<EngineEvent> held { TestHost::on (0, 48, 0.9f), TestHost::on (37, 55, 0.5f), TestHost::on (203, 60, 0.7f),
                                          TestHost::cc (4321, 1, 0.7f) };
    const std::vector<EngineEvent> released { TestHost::off (3000, 55), TestHost::off (3500, 48), TestHost::off (5111, 60) };
    Rendered out;
    const auto append = [&] (int samples, const std::vector<EngineEvent>& events)
    {
        Rendered part;
        host.run (part.left, part.right, samples, events, callSize);
        out.left.insert (out.left.end(), part.left.begin(), part.left.end());
        out.right.insert (out.right.end(), part.right.begin(), part.right.end());
    };
    append (6000, held);
    host.driveMacros = true;
    host.macroParams[0] = 0.9f;
    append (1000, {});
    EXPECT_TRUE (host.setModulationAmount (0, 0.8f)); // the amplitude envelope's, held in its sustain
    append (1000, {});
    EXPECT_TRUE (host.setParameterValue (0, -1, moduleIndex (*host.engine, "filt"), 0, 1500.0f));
    append (8000, released);
    return out;
}
} // namespace

TEST (HeldRoutes, StretchesGiveTheSameSamplesAsSampleBySample)
{
    // At either vector width of the stretch kernels.
    for (const bool baseline : { false, true })
    for (const auto& c : routeCases())
    {
        const simd::BaselineOnly widths (baseline);
        SCOPED_TRACE (std::string (c.what) + (baseline ? ", baseline kernels" : ""));
        const auto patch = c.patch().patch;
        const auto stretches = render (patch, 64);
        const auto samples = render (patch, 1);
        float peak = 0.0f;
        for (size_t i = 0; i < samples.left.size(); ++i)
        {
            ASSERT_TRUE (sameBits (stretches.left[i], samples.left[i])) << "left, sample " << i;
            ASSERT_TRUE (sameBits (stretches.right[i], samples.right[i])) << "right, sample " << i;
            peak = std::max (peak, std::abs (samples.left[i]));
        }
        EXPECT_GT (peak, 0.01f) << "the sound should be heard";
    }
}
} // namespace kt::test
