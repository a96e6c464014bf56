// Effect chains: the heaviest master chain and a reverb type switch, as real-time factors
// (seconds of 48 kHz stereo audio processed per second of CPU time).
#include "core/Module.h"
#include "patch/ModuleDesc.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// The rate and block size are shared by prepare(), the process calls and the real-time factor, so
// the three agree.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// An effect with the parameter values it is run with, held in the order of its catalogue entry. A
// null fx means that the effect could not be made, and the benchmarks test for it before they
// process.
struct Slot
{
    std::unique_ptr<kt::FxModule> fx;
    std::vector<float> params;
};

// Fills in the catalogue defaults first and then the given settings over them, so a caller names
// only what differs.
Slot makeSlot (const char* kind, std::initializer_list<std::pair<const char*, float>> settings)
{
    Slot s;
    const auto* desc = kt::findModuleDesc (kind, 1);
    if (desc == nullptr)
        return s;
    // Sized for the largest module and not for this kind, with zeros after its own parameters.
    s.params.assign ((size_t) kt::maxModuleParams, 0.0f);
    for (size_t i = 0; i < desc->params.size(); ++i)
        s.params[i] = desc->params[i].defaultValue;
    // An id that the kind does not have is passed over without an error. BM_EffectAlone relies on
    // this when it gives "stages" to every kind; a misspelt id would likewise leave the default in
    // place.
    for (const auto& [id, value] : settings)
        if (const int index = desc->paramIndex (id); index >= 0)
            s.params[(size_t) index] = value;
    s.fx = kt::makeFxModule (*desc);
    // Done here once, so each slot that has an effect is ready for blocks of blockSize when it is
    // returned.
    if (s.fx != nullptr)
        s.fx->prepare (blockSize, sampleRate);
    return s;
}

// One block of repeatable noise, the same for each benchmark that uses it.
struct Signal
{
    std::vector<float> left, right;

    Signal() : left (blockSize), right (blockSize)
    {
        uint32_t x = 12345u;
        for (int i = 0; i < blockSize; ++i)
        {
            // A linear congruential generator; the unsigned product wraps modulo 2^32, which is
            // well defined.
            x = x * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^23 and
            // subtracting 1 maps them to -1 up to just under 1, and the factor brings that to
            // about 0.3 either way: 4194304 gives 0.5 - 1 = -0.5, hence -0.15.
            left[(size_t) i] = 0.3f * ((float) (x >> 8) / 8388608.0f - 1.0f);
            // The right side is a quieter copy of the left, so the two channels are related but
            // not equal.
            right[(size_t) i] = 0.9f * left[(size_t) i];
        }
    }
};

void setRealTimeFactor (benchmark::State& state)
{
    // The library multiplies this value by the iterations and divides by the CPU time. A block
    // lasts 512 / 48000 s, about 10.67 ms; if it takes 0.1 ms to process, the factor is about 107.
    state.counters["realtime_x"] = benchmark::Counter ((double) blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_HeaviestMasterChain (benchmark::State& state)
{
    // The order of the slots is the signal path: each effect works in place on what the one before
    // it left in the buffers.
    std::vector<Slot> chain;
    chain.push_back (makeSlot ("chorus", { { "depth", 0.6f }, { "mix", 0.5f } }));
    chain.push_back (makeSlot ("phaser", { { "stages", 3.0f }, { "feedback", 0.7f }, { "depth", 0.8f } }));
    chain.push_back (makeSlot ("delay", { { "ping_pong", 1.0f }, { "feedback", 0.6f }, { "mix", 0.4f } }));
    chain.push_back (makeSlot ("reverb", { { "type", 1.0f }, { "size", 0.8f }, { "mix", 0.3f } }));
    chain.push_back (makeSlot ("multiband", { { "depth", 1.0f } }));
    chain.push_back (makeSlot ("drive", { { "drive", 18.0f } }));
    for (const auto& slot : chain)
        if (slot.fx == nullptr)
        {
            state.SkipWithError ("an effect kind is missing from the catalogue or the factory");
            return;
        }

    const Signal input;
    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        // The effects overwrite their buffers, so each pass starts from the input again; otherwise
        // the output would be processed over and over and its level would drift. The sizes match,
        // so the copy allocates nothing.
        left = input.left;
        right = input.right;
        for (auto& slot : chain)
            slot.fx->process (left.data(), right.data(), blockSize, slot.params.data(), 120.0);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    setRealTimeFactor (state);
}
BENCHMARK (BM_HeaviestMasterChain);

// Every block switches between plate and hall: the new network is cleared and both run for the fade.
void BM_ReverbTypeSwitch (benchmark::State& state)
{
    // Only the plate slot's effect is run. The hall slot lends just its parameter values, which
    // fit because both slots are of the same kind.
    auto plate = makeSlot ("reverb", { { "type", 0.0f }, { "size", 0.8f }, { "mix", 0.3f } });
    auto hall = makeSlot ("reverb", { { "type", 1.0f }, { "size", 0.8f }, { "mix", 0.3f } });
    if (plate.fx == nullptr)
    {
        state.SkipWithError ("reverb is missing from the catalogue or the factory");
        return;
    }
    const Signal input;
    std::vector<float> left (blockSize), right (blockSize);
    bool usePlate = false;
    for (auto _ : state)
    {
        left = input.left;
        right = input.right;
        // Flipped before use, so the first block is plate and the type then changes with each
        // block.
        usePlate = ! usePlate;
        plate.fx->process (left.data(), right.data(), blockSize, (usePlate ? plate : hall).params.data(), 120.0);
        benchmark::DoNotOptimize (left.data());
    }
    setRealTimeFactor (state);
}
BENCHMARK (BM_ReverbTypeSwitch);

// The reverb alone, steady, per network.
void BM_ReverbSteady (benchmark::State& state)
{
    // The benchmark argument is the type itself: 0 for plate and 1 for hall, as in the switch
    // above.
    auto reverb = makeSlot ("reverb", { { "type", (float) state.range (0) }, { "size", 0.8f }, { "mix", 0.3f } });
    if (reverb.fx == nullptr)
    {
        state.SkipWithError ("reverb is missing from the catalogue or the factory");
        return;
    }
    const Signal input;
    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        left = input.left;
        right = input.right;
        reverb.fx->process (left.data(), right.data(), blockSize, reverb.params.data(), 120.0);
        benchmark::DoNotOptimize (left.data());
    }
    setRealTimeFactor (state);
}
BENCHMARK (BM_ReverbSteady)->Arg (0)->Arg (1);
} // namespace

namespace
{
// Each kind alone with its catalogue defaults (the phaser at 12 stages).
void BM_EffectAlone (benchmark::State& state)
{
    // The benchmark argument is an index into this list, so the DenseRange below must end at the
    // last entry: twelve kinds, 0 to 11.
    static const char* const kinds[] = { "chorus", "delay", "reverb", "phaser", "flanger", "eq",
                                         "peq", "drive", "compressor", "multiband", "scope", "stereo" };
    const char* kind = kinds[state.range (0)];
    // The benchmark's name shows only the index, so the label gives the kind.
    state.SetLabel (kind);
    auto slot = makeSlot (kind, { { "stages", 3.0f } });
    if (slot.fx == nullptr)
    {
        state.SkipWithError ("missing from the catalogue or the factory");
        return;
    }
    // As above, the input is kept apart from the buffers that the effect overwrites.
    const Signal input;
    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        left = input.left;
        right = input.right;
        slot.fx->process (left.data(), right.data(), blockSize, slot.params.data(), 120.0);
        benchmark::DoNotOptimize (left.data());
    }
    setRealTimeFactor (state);
}
BENCHMARK (BM_EffectAlone)->DenseRange (0, 11);
} // namespace
