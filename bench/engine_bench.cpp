// Real-time cost of the engine: one iteration renders one second of audio at 48 kHz, so the
// CPU time per iteration, divided by a second, is the real-time factor.

#include "engine/Engine.h"
#include "patch/ModuleDesc.h"
#include "patch/Patch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
using namespace kt;

// A module with its catalogue defaults and the given values over them. The type must be in the
// catalogue and each name must be one of its parameters, as the results of both lookups are used
// directly.
PatchModule benchModule (const char* type, const char* id, std::initializer_list<std::pair<const char*, float>> values = {})
{
    PatchModule m;
    m.id = id;
    m.type = type;
    m.desc = findModuleDesc (type, 0);
    for (size_t k = 0; k < m.desc->params.size(); ++k)
        m.values[k] = m.desc->params[k].defaultValue;
    for (const auto& [name, v] : values)
        m.values[(size_t) m.desc->paramIndex (name)] = v;
    return m;
}

// osc -> vca -> output, the vca opened by an envelope: the simplest patch that plays.
Patch simplestPatch (int polyphony)
{
    Patch p;
    p.name = "bench";
    p.voice.mode = 0;
    p.voice.polyphony = polyphony;
    // The oscillator must stay the first module: BM_EngineTakeOver changes its detune through
    // modules[0].
    p.modules.push_back (benchModule ("osc", "osc1"));
    // Full sustain keeps held notes sounding, so the voices last through the whole measurement.
    p.modules.push_back (benchModule ("env", "env1", { { "sustain", 1.0f } }));
    p.modules.push_back (benchModule ("vca", "vca1"));
    p.modules.push_back (benchModule ("output", "out"));
    p.connections.push_back ({ "osc1", "vca1", "in", {} });
    p.connections.push_back ({ "vca1", "out", "in", {} });
    // This route from the envelope to the gain is what opens the vca.
    PatchModulation env;
    env.from = "env1";
    env.module = "vca1";
    env.param = "gain";
    env.amount = 1.0f;
    p.modulations.push_back (env);
    return p;
}

// An engine whose notes have already started, so that callers time only what comes after. It is
// prepared before the patch is loaded.
std::unique_ptr<Engine> playingEngine (int blockSize, int voices)
{
    auto e = std::make_unique<Engine>();
    e->prepare (blockSize, 48000.0);
    // The polyphony is 16 whatever the number of notes, so up to 16 voices fit without one taking
    // another's place.
    e->load (simplestPatch (16));
    std::vector<EngineEvent> events;
    // Distinct pitches two apart, 40 to 70 for 16 voices, so that no note repeats another. No
    // note-off is ever sent.
    for (int v = 0; v < voices; ++v)
        events.push_back ({ 0, EngineEvent::noteOnEvent, (uint32_t) (40 + 2 * v), 0.8f });
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    // Renders one block to deliver the note-ons, all at its first sample.
    e->render (l.data(), r.data(), blockSize, events);
    return e;
}

void BM_EngineRender (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const int voices = (int) state.range (1);
    auto e = playingEngine (blockSize, voices);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    for (auto _ : state)
    {
        for (int done = 0; done < 48000; done += blockSize)
        {
            // The last block may be shorter, so that each iteration renders exactly 48000 samples:
            // at 512 there are 93 full blocks and one of 384, at 64 exactly 750.
            const int n = std::min (blockSize, 48000 - done);
            e->render (l.data(), r.data(), n, nullptr, 0);
        }
        benchmark::DoNotOptimize (l.data());
    }
    // Read from the engine after the run, so it shows how many voices were still active and not
    // merely how many were asked for.
    state.counters["voices"] = (double) e->activeVoiceCount();
    state.SetLabel ("per second of audio");
}
// Each block size is paired with each voice count, six runs in all.
BENCHMARK (BM_EngineRender)
    ->ArgsProduct ({ { 64, 512 }, { 1, 8, 16 } })
    ->ArgNames ({ "block", "voices" })
    ->Unit (benchmark::kMillisecond);

void BM_EngineTakeOver (benchmark::State& state)
{
    for (auto _ : state)
    {
        // Both engines are made anew in each iteration, so every take-over starts from an engine
        // that has just begun to play.
        auto old = playingEngine (512, 16);
        auto next = std::make_unique<Engine>();
        next->prepare (512, 48000.0);
        auto patch = simplestPatch (16);
        // Gives the new patch one value that differs from the playing one, as an edit would.
        patch.modules[0].values[(size_t) patch.modules[0].desc->paramIndex ("detune")] = 20.0f;
        next->load (patch);

        const auto start = std::chrono::steady_clock::now();
        next->takeOverFrom (*old);
        const auto end = std::chrono::steady_clock::now();
        // With UseManualTime this is the time that counts, so building and loading the two engines
        // stays out of the result.
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
        benchmark::DoNotOptimize (next.get());
    }
}
// The count is fixed because the library would otherwise choose it from the short manual time and
// repeat the much longer setup far too often.
BENCHMARK (BM_EngineTakeOver)->UseManualTime()->Iterations (300)->Unit (benchmark::kMicrosecond);
} // namespace
