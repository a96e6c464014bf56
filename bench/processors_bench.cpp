/*
 * Times voice modules on their own, one sample at a time, with no engine around them. Each
 * benchmark fills a parameter array from the descriptor's defaults, overrides some slots by
 * position, then makes its modules and calls noteOn before the first tick. The voices of a
 * benchmark share that array, and since it is passed to every tick, values can move while the
 * notes sound. The outputs are summed into a sink that the compiler must keep, so the work can't
 * be dropped. One iteration is one block for all voices together.
 */
#include "core/Module.h"
#include "patch/ModuleDesc.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

// Real-time factors of the voice processors: seconds of audio rendered per second of CPU.
namespace
{
constexpr double rate = 48000.0;
constexpr int voices = 16;
constexpr int block = 512;

using Params = std::array<float, kt::maxModuleParams>;

// Slots beyond the descriptor's list stay zero, and an unknown type gives all zeros. make() is
// stricter: it dereferences the descriptor, so the type must exist.
Params defaults (const char* type)
{
    Params p {};
    if (const auto* desc = kt::findVoiceModuleDesc (type))
        for (size_t i = 0; i < desc->params.size() && i < p.size(); ++i)
            p[i] = desc->params[i].defaultValue;
    return p;
}

std::unique_ptr<kt::VoiceModule> make (const char* type)
{
    auto m = kt::makeVoiceModule (*kt::findVoiceModuleDesc (type));
    m->prepare (rate);
    m->setSample (nullptr);
    return m;
}

struct Voice
{
    kt::VoiceContext ctx;
    std::vector<std::unique_ptr<kt::VoiceModule>> chain;
    float phase = 0.0f;
};

// An iteration is 512 / 48000 s, about 10.7 ms of audio, so 1000 iterations in a second give a
// factor of about 10.7. The number of voices is not multiplied in.
void reportRealTime (benchmark::State& state)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * block);
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                       benchmark::Counter::kIsRate);
}

// 16 voices of a saw through the filter in formant mode, the vowel moving.
void BM_FilterFormant16Voices (benchmark::State& state)
{
    std::vector<Voice> vs (voices);
    Params p = defaults ("filter");
    // Slots follow the order of the descriptor's parameter list, so a reordering there changes
    // what these lines set.
    p[0] = 7.0f;
    p[2] = 0.6f;
    p[3] = 6.0f; // drive: the reference bands run too
    for (int v = 0; v < voices; ++v)
    {
        vs[(size_t) v].ctx.pitch = 36.0 + 3.0 * v;
        vs[(size_t) v].chain.push_back (make ("filter"));
        vs[(size_t) v].chain[0]->noteOn (vs[(size_t) v].ctx, p.data(), true, true);
    }
    float sink = 0.0f;
    int t = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i, ++t)
        {
            // Swings between 0 and 1 once in about 62,800 samples, or 1.3 s. t runs on across
            // iterations, so the movement doesn't restart with each block.
            p[6] = 0.5f + 0.5f * std::sin ((float) t * 1.0e-4f);
            for (auto& v : vs)
            {
                // A rough step, not a tuned one: pitch 36 gives 0.0036 cycles a sample, about 173
                // Hz. It only has to differ between voices.
                v.phase += (float) (v.ctx.pitch * 0.0001);
                v.phase -= std::floor (v.phase);
                const float in[1] = { 2.0f * v.phase - 1.0f };
                sink += v.chain[0]->tick (in, p.data(), v.ctx);
            }
        }
        benchmark::DoNotOptimize (sink);
    }
    reportRealTime (state);
}
BENCHMARK (BM_FilterFormant16Voices);

// 16 voices of a bowed string into a violin-body resonator.
void BM_StringWithBody16Voices (benchmark::State& state)
{
    std::vector<Voice> vs (voices);
    Params ps = defaults ("string");
    Params pr = defaults ("resonator");
    pr[0] = 4.0f; // violin_body
    pr[4] = 300.0f;
    for (int v = 0; v < voices; ++v)
    {
        vs[(size_t) v].ctx.sampleRate = rate;
        vs[(size_t) v].ctx.pitch = 43.0 + 2.0 * v;
        vs[(size_t) v].chain.push_back (make ("string"));
        vs[(size_t) v].chain.push_back (make ("resonator"));
        vs[(size_t) v].chain[0]->noteOn (vs[(size_t) v].ctx, ps.data(), true, true);
        vs[(size_t) v].chain[1]->noteOn (vs[(size_t) v].ctx, pr.data(), true, true);
    }
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
            for (auto& v : vs)
            {
                const float s = v.chain[0]->tick (nullptr, ps.data(), v.ctx);
                const float in[1] = { s };
                sink += v.chain[1]->tick (in, pr.data(), v.ctx);
            }
        benchmark::DoNotOptimize (sink);
    }
    reportRealTime (state);
}
BENCHMARK (BM_StringWithBody16Voices);

// One eight-band EQ with every band on (the 48 dB cuts use four stages each).
void BM_Eq8AllBands (benchmark::State& state)
{
    auto eq = make ("peq");
    Params p = defaults ("peq");
    const float types[8] = { 1, 2, 3, 4, 3, 5, 6, 7 };
    // Slot 0 comes before the bands, and each band then owns five slots: band 0 sets 1, 2 and 4,
    // band 7 sets 36, 37 and 39.
    for (int b = 0; b < 8; ++b)
    {
        p[(size_t) (1 + 5 * b)] = 1.0f;
        p[(size_t) (2 + 5 * b)] = types[b];
        p[(size_t) (4 + 5 * b)] = 3.0f;
    }
    kt::VoiceContext ctx;
    eq->noteOn (ctx, p.data(), true, true);
    float sink = 0.0f, x = 0.1f;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            x = -x;
            const float in[1] = { x };
            sink += eq->tick (in, p.data(), ctx);
        }
        benchmark::DoNotOptimize (sink);
    }
    reportRealTime (state);
}
BENCHMARK (BM_Eq8AllBands);
} // namespace
