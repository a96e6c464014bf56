// Cost of the offline renders behind the level measures: one preview phrase of a simple
// subtractive patch at 24 kHz, and one headroom measure comparing two versions of that patch.

#include "engine/OfflineRender.h"
#include "engine/RenderLevel.h"
#include "patch/Patch.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kt;

// saw -> filter -> vca -> output, the filter swept and the vca opened by envelopes.
juce::var subtractiveDocument (double cutoffHz, const char* style, double masterDb = -12.0)
{
    // The values are pasted in as they are, without escaping, so style must be a plain word
    // without quotes or backslashes.
    const juce::String text = juce::String (R"({
  "name": "Bench subtractive",
  "voice": {"mode": "poly", "polyphony": 8},
  "modules": [
    {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
    {"id": "filter1", "type": "filter", "params": {"cutoff": )") + juce::String (cutoffHz) + R"(, "resonance": 0.3}},
    {"id": "fenv", "type": "env", "params": {"attack": 2, "decay": 250, "sustain": 0.3, "release": 200}},
    {"id": "aenv", "type": "env", "params": {"attack": 5, "decay": 300, "sustain": 0.7, "release": 300}},
    {"id": "amp", "type": "vca"},
    {"id": "out", "type": "output"}
  ],
  "connections": [{"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "amp"}, {"from": "amp", "to": "out"}],
  "modulations": [{"from": "fenv", "to": "filter1.cutoff", "amount": 2},
                  {"from": "aenv", "to": "amp.gain", "amount": 1}],
  "master_gain_db": )" + juce::String (masterDb) + R"(,
  "preview": {"style": ")" + style + R"(", "bars": 2}
})";
    return juce::JSON::parse (text);
}

// Indexed by the benchmark's argument. DenseRange (0, 8) includes both ends and matches these nine
// entries, so a style added here needs the range extended too.
const char* const styles[] = { "chord", "melody", "bass", "pluck", "single", "stab", "kick", "hats", "seq" };

void BM_RenderPreviewPhrase24k (benchmark::State& state)
{
    // Goes through text because parsePatch reads JSON text, not a document. This happens once,
    // ahead of the loop, so only the rendering is timed.
    const auto parse = parsePatch (toJsonText (subtractiveDocument (1500.0, styles[state.range (0)])));
    if (! parse.errors.isEmpty())
    {
        state.SkipWithError ("bench patch does not read");
        return;
    }
    int64_t samples = 0;
    for (auto _ : state)
    {
        auto render = renderPreviewPhrase (parse, parse.preview, 24000.0);
        samples += render.audio.getNumSamples();
        benchmark::DoNotOptimize (render.audio.getReadPointer (0));
    }
    state.SetLabel (styles[state.range (0)]);
    // The mean length of one phrase: 480,000 samples over 5 iterations are 20 s of audio, so 4 s
    // each. The counter below divides the same total by the elapsed time instead.
    state.counters["audio_s"] = benchmark::Counter ((double) samples / 24000.0 / (double) state.iterations());
    state.counters["samples_per_s"] = benchmark::Counter ((double) samples, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_RenderPreviewPhrase24k)->DenseRange (0, 8)->Unit (benchmark::kMillisecond);

void BM_MeasureLevelHeadroom (benchmark::State& state)
{
    // Both documents are built before the loop, so parsing their JSON is not timed. They differ in
    // cutoff and by 6 dB of master gain, -12 against -18.
    const auto current = subtractiveDocument (1500.0, "chord");
    const auto proposed = subtractiveDocument (600.0, "chord", -18.0); // quieter: the full-rate check runs
    const double allowance = (double) state.range (0);
    double result = 0.0;
    for (auto _ : state)
    {
        result = measureLevelHeadroom (current, proposed, allowance);
        benchmark::DoNotOptimize (result);
    }
    // The inputs don't change between iterations, so the last result stands for them all.
    state.counters["correction_db"] = result;
}
// The argument is the allowance handed to the measure, so it runs once with none and once with 3.
BENCHMARK (BM_MeasureLevelHeadroom)->Arg (0)->Arg (3)->Unit (benchmark::kMillisecond);

void BM_MeasureLevelDrop (benchmark::State& state)
{
    const auto current = subtractiveDocument (1500.0, "chord");
    // Only the cutoff differs here, two octaves up from 1500 to 6000 Hz; both keep the default
    // master gain of -12 dB.
    const auto proposed = subtractiveDocument (6000.0, "chord");
    for (auto _ : state)
        benchmark::DoNotOptimize (measureLevelDrop (current, proposed));
}
BENCHMARK (BM_MeasureLevelDrop)->Unit (benchmark::kMillisecond);
} // namespace
