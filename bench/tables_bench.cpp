#include "dsp/blocks/BuiltinSamples.h"
#include "dsp/blocks/Wavetable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace
{
// One whole table, all 64 frames into all 11 levels. Args: recipe index
// (0 a shape recipe, 3 a spectral one, 29 a vocal spectral one, 36 a shape with tanh).
void BM_BuildWavetable (benchmark::State& state)
{
    const auto& recipe = kt::dsp::recipes()[(size_t) state.range (0)];
    for (auto _ : state)
    {
        auto table = kt::dsp::renderWavetable (recipe);
        benchmark::DoNotOptimize (table.data.data());
    }
    state.SetLabel (recipe.name);
}
BENCHMARK (BM_BuildWavetable)->Arg (0)->Arg (3)->Arg (29)->Arg (36)->Unit (benchmark::kMillisecond);

// One built-in sound synthesised and normalised as the cache does. Args: sound index
// (0 a short kick top, 30 a 3 s hum, 46 a 3 s crackle, 53 a 30-harmonic hum, 58 a 4 s drone).
void BM_BuildSample (benchmark::State& state)
{
    const int index = (int) state.range (0);
    const auto& row = kt::dsp::sampleTable()[(size_t) index];
    for (auto _ : state)
    {
        std::vector<float> v ((size_t) (48000.0 * row.seconds), 0.0f);
        row.fill (v, (uint32_t) index * 7919u + 12345u);
        float peak = 1e-6f;
        for (float x : v)
            peak = std::max (peak, std::abs (x));
        for (float& x : v)
            x *= 0.9f / peak;
        benchmark::DoNotOptimize (v.data());
    }
    state.SetLabel (row.name.toStdString());
}
BENCHMARK (BM_BuildSample)->Arg (0)->Arg (30)->Arg (46)->Arg (53)->Arg (58)->Unit (benchmark::kMillisecond);

// Builds every table and every sound through the caches once and reports what they hold.
void BM_CacheMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        for (int i = 0; i < kt::dsp::wavetableCount; ++i)
            kt::dsp::buildWavetable (i);
        for (int i = 0; i < kt::dsp::builtinSampleCount; ++i)
            kt::dsp::buildSample (i);
    }
    double tableBytes = 0.0, sampleBytes = 0.0;
    for (int i = 0; i < kt::dsp::wavetableCount; ++i)
        if (const auto* t = kt::dsp::builtWavetable (i))
            tableBytes += (double) (t->data.capacity() * sizeof (float) + sizeof (*t));
    for (int i = 0; i < kt::dsp::builtinSampleCount; ++i)
        if (const auto* s = kt::dsp::builtSample (i))
            sampleBytes += (double) (s->samples.capacity() * sizeof (float) + sizeof (*s));
    state.counters["tables_MB"] = tableBytes / 1e6;
    state.counters["samples_MB"] = sampleBytes / 1e6;
}
BENCHMARK (BM_CacheMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
