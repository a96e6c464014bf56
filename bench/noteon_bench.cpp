// What starting notes costs: a loaded sound is left to settle, then one 64-sample block is rendered
// in which 8 or 16 notes start: together (apart:0, a chord struck at once) or one sample apart
// (apart:1, the way a host delivers a chord from MIDI). The notes are released and every voice is
// freed before the next timed block, so each iteration starts its notes on idle voices. "block_pct" is
// the thread's CPU time of that one block over the block's period (64 / 48000 s), in percent; "block_max_pct" the costliest iteration; "held_pct" the
// block after it, the notes held (what the voices cost once started); "voices" how many voices sound
// after the note-on block; "first_pct" the first note-on block after loading (the voices' memory
// touched for the first time) and "first_faults" the page faults it took. The framework runs each
// benchmark more than once (a short run to size it, then the timed one), so first_pct comes after
// the same code has already run; "cold_pct" is the first note-on block of the benchmark's first run
// in the process: with one benchmark selected and 1 process a run, the block in which the note-on
// code runs for the first time, as a host's first chord after loading a plug-in.
// NoteOn/<sound> covers the named sounds and the two costliest found at note-on; NoteOnBank/<sound>
// every factory sound (select with --benchmark_filter).
// Under callgrind, --toggle-collect='*noteOnBlock*' counts only the note-on blocks.

#include "support/PerfScenarios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace
{
using namespace kt;

constexpr double rate = 48000.0;
constexpr int blockSize = 64;
constexpr double blockSeconds = blockSize / rate;

long minorFaults() noexcept
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

double threadCpuSeconds() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

// The timed block, kept out of line so that callgrind can count it alone.
[[gnu::noinline]] void noteOnBlock (Engine& engine, float* l, float* r, const EngineEvent* events, int count) noexcept
{
    engine.render (l, r, blockSize, events, count);
}

// The block after the note-on block, likewise (--toggle-collect='*heldBlock*').
[[gnu::noinline]] void heldBlock (Engine& engine, float* l, float* r) noexcept
{
    engine.render (l, r, blockSize, nullptr, 0);
}

// Renders the releases for up to a quarter of a second, then silences what still sounds (a long
// release would otherwise make the next chord steal voices instead of starting idle ones), and
// renders a few blocks of silence so that the next timed block is not the first after a reset.
void renderUntilFree (Engine& engine, float* l, float* r) noexcept
{
    const int most = (int) (0.25 * rate) / blockSize;
    for (int b = 0; b < most && engine.activeVoiceCount() > 0; ++b)
        engine.render (l, r, blockSize, nullptr, 0);
    if (engine.activeVoiceCount() > 0)
        engine.reset();
    for (int b = 0; b < 8; ++b)
        engine.render (l, r, blockSize, nullptr, 0);
}

// The first note-on block of each benchmark's first run in this process, by benchmark name.
std::map<std::string, double>& coldBlocks()
{
    static std::map<std::string, double> blocks;
    return blocks;
}

void renderNoteOns (benchmark::State& state, const std::string& name, const std::string& resourceName, int notes, int apart)
{
    // Read here, not at registration: the catalogue the reader needs may not be set up that early.
    const auto patch = kt::test::loadFactorySound (resourceName);
    if (! patch.errors.isEmpty())
    {
        state.SkipWithError ("the sound does not load");
        return;
    }
    Engine engine;
    engine.prepare (blockSize, rate);
    engine.load (patch);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    // A tenth of a second of silence first, what a host plays before the first note.
    for (int b = 0; b < (int) (0.1 * rate) / blockSize + 1; ++b)
        engine.render (l.data(), r.data(), blockSize, nullptr, 0);

    EngineEvent noteOns[kt::test::maxBankChordNotes], noteOffs[kt::test::maxBankChordNotes];
    const int count = kt::test::bankChordNoteOns (notes, noteOns, kt::test::maxBankChordNotes);
    for (int i = 0; i < count; ++i)
        noteOns[i].offset = i * apart;
    for (int i = 0; i < count; ++i)
    {
        noteOffs[i] = noteOns[i];
        noteOffs[i].type = EngineEvent::noteOffEvent;
    }

    double total = 0.0, most = 0.0, held = 0.0, first = -1.0;
    int64_t blocks = 0, started = 0;
    long firstFaults = 0;
    for (auto _ : state)
    {
        const long faultsBefore = minorFaults();
        const double start = threadCpuSeconds();
        noteOnBlock (engine, l.data(), r.data(), noteOns, count);
        const double spent = threadCpuSeconds() - start;
        if (first < 0.0)
        {
            first = spent;
            firstFaults = minorFaults() - faultsBefore;
        }
        state.SetIterationTime (spent);
        total += spent;
        most = std::max (most, spent);
        ++blocks;
        started += engine.activeVoiceCount();

        // The block after, with the same notes held: what the voices cost once started.
        const double heldStart = threadCpuSeconds();
        heldBlock (engine, l.data(), r.data());
        held += threadCpuSeconds() - heldStart;

        engine.render (l.data(), r.data(), blockSize, noteOffs, count);
        renderUntilFree (engine, l.data(), r.data());
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
    }
    state.counters["block_pct"] = blocks > 0 ? 100.0 * total / (double) blocks / blockSeconds : 0.0;
    state.counters["block_max_pct"] = 100.0 * most / blockSeconds;
    state.counters["first_pct"] = 100.0 * std::max (first, 0.0) / blockSeconds;
    if (first >= 0.0)
        coldBlocks().emplace (name, first); // kept from the first run only
    const auto cold = coldBlocks().find (name);
    state.counters["cold_pct"] = cold != coldBlocks().end() ? 100.0 * cold->second / blockSeconds : 0.0;
    state.counters["first_faults"] = (double) firstFaults;
    state.counters["held_pct"] = blocks > 0 ? 100.0 * held / (double) blocks / blockSeconds : 0.0;
    state.counters["voices"] = blocks > 0 ? (double) started / (double) blocks : 0.0;
}

void registerSound (const std::string& group, const std::string& resourceName)
{
    for (const int notes : { 8, 16 })
        for (const int apart : { 0, 1 })
        {
            const std::string name = group + "/" + resourceName + "/notes:" + std::to_string (notes) + "/apart:" + std::to_string (apart);
            benchmark::RegisterBenchmark (name.c_str(), [name, resourceName, notes, apart] (benchmark::State& s) { renderNoteOns (s, name, resourceName, notes, apart); })
                ->UseManualTime()
                ->Unit (benchmark::kMicrosecond);
        }
}

const bool registered = []
{
    for (const char* sound : { "supersaw_lead", "poly_keys", "soft_pluck", "chord_stab", "warm_pad" })
        registerSound ("NoteOn", sound);
    for (const auto& file : kt::test::factorySoundFiles())
        registerSound ("NoteOnBank", file.getFileNameWithoutExtension().toStdString());
    return true;
}();
} // namespace
