/*
 * Measures how much faster than real time the oscillator and wavetable sources render a heavy load
 * of 16 stereo voices. Each benchmark starts from the parameter defaults of its module type,
 * overrides the costly settings and hands them to a shared template. That template prepares the
 * modules and starts their notes outside the timed loop, then renders one block per iteration. The
 * notes are never released, so module state carries on from one iteration to the next.
 */
#include "dsp/voice/OscModule.h"
#include "dsp/blocks/Wavetable.h"
#include "dsp/voice/WavetableModule.h"
#include "patch/ModuleDesc.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int voices = 16;
constexpr int block = 512;

using Params = std::array<float, kt::maxModuleParams>;

// A type that is not found gives all zeros, and parameters beyond the size of the array are
// dropped.
Params defaults (const char* type)
{
    Params p {};
    if (const auto* desc = kt::findVoiceModuleDesc (type))
        for (size_t i = 0; i < desc->params.size() && i < p.size(); ++i)
            p[i] = desc->params[i].defaultValue;
    return p;
}

// 16 stereo voices (a left and a right instance each) on chords spread over four octaves;
// reports how many seconds of audio one second of processing renders.
template <typename ModuleType>
void renderVoices (benchmark::State& state, const Params& params)
{
    std::vector<std::unique_ptr<ModuleType>> modules;
    std::vector<kt::VoiceContext> contexts;
    // Channels alternate within each voice, so even indices are left and odd ones right. The
    // render loop picks its output buffer by that parity and depends on this order.
    for (int v = 0; v < voices; ++v)
        for (int channel = 0; channel < 2; ++channel)
        {
            modules.push_back (std::make_unique<ModuleType>());
            modules.back()->prepare (rate);
            kt::VoiceContext ctx;
            ctx.sampleRate = rate;
            // Steps of a fifth wrapped into 48 semitones: voice 6 gets 36 + 42 = 78, voice 7 gets
            // 36 + 49 % 48 = 37. As 7 and 48 share no factor, all 16 pitches differ.
            ctx.pitch = 36.0 + (v * 7) % 48;
            // Both channels of a voice share a seed, while each voice has its own: voice 2 gets 2
            // * 31 + 7 = 69.
            ctx.seed = (uint32_t) v * 31u + 7u;
            ctx.channel = channel;
            contexts.push_back (ctx);
            modules.back()->noteOn (contexts.back(), params.data(), true, true);
        }
    const float inputs[2] {};
    std::vector<float> left (block), right (block);
    for (auto _ : state)
    {
        // The modules add to the buffers, so without clearing, the sum would carry over from block
        // to block.
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        for (size_t m = 0; m < modules.size(); ++m)
        {
            float* out = (m % 2 == 0) ? left.data() : right.data();
            auto& module = *modules[m];
            auto& ctx = contexts[m];
            for (int n = 0; n < block; ++n)
                out[n] += module.tick (inputs, params.data(), ctx);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    // One iteration renders 512 / 48000 s, about 10.7 ms of audio, however many voices sound.
    // kIsRate divides the total by the measured time: 1000 iterations taking 0.5 s give 10.67 /
    // 0.5, about 21.
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
}

void BM_Osc16VoicesUnison7Spread (benchmark::State& state)
{
    Params p = defaults ("osc");
    p[kt::OscParam::wave] = (float) state.range (0);
    p[kt::OscParam::unison] = 7.0f;
    p[kt::OscParam::detune] = 25.0f;
    p[kt::OscParam::spread] = 1.0f;
    renderVoices<kt::OscModule> (state, p);
}
BENCHMARK (BM_Osc16VoicesUnison7Spread)->ArgName ("wave")->Arg (0)->Arg (1)->Arg (2)->Arg (3);

void BM_Wavetable16VoicesUnison7Warp (benchmark::State& state)
{
    // Built before the loop so that the build is not timed. The index has to match the table
    // parameter set below.
    kt::dsp::buildWavetable (0);
    Params p = defaults ("wavetable");
    p[kt::WavetableParam::table] = 0.0f;
    p[kt::WavetableParam::position] = 0.37f;
    p[kt::WavetableParam::warp] = (float) state.range (0);
    p[kt::WavetableParam::warp_amount] = 0.5f;
    p[kt::WavetableParam::unison] = 7.0f;
    p[kt::WavetableParam::detune] = 25.0f;
    p[kt::WavetableParam::spread] = 1.0f;
    renderVoices<kt::WavetableModule> (state, p);
}
BENCHMARK (BM_Wavetable16VoicesUnison7Warp)->ArgName ("warp")->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Arg (4);
} // namespace
