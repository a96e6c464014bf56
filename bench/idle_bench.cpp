// What a loaded sound costs with nothing playing: a chord is played and released, the render runs on
// until every voice has ended and the effect tails have died away, then each iteration renders one
// second of that silence. The "cpu_pct" counter is the thread's CPU time over the audio time, in
// percent of one core. Under callgrind, --toggle-collect='*idleSecond*' counts only the idle seconds.

#include "support/PerfScenarios.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

namespace
{
using namespace kt;
using kt::test::PerfScenario;

constexpr double rate = 48000.0;

double threadCpuSeconds() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

void renderSeconds (Engine& engine, float* l, float* r, int blockSize, double seconds) noexcept
{
    const int total = (int) (seconds * rate);
    for (int done = 0; done < total; done += blockSize)
        engine.render (l, r, std::min (blockSize, total - done), nullptr, 0);
}

// One timed second, kept out of line so that callgrind can count it alone
// (--toggle-collect='*idleSecond*').
[[gnu::noinline]] void idleSecond (Engine& engine, float* l, float* r, int blockSize) noexcept
{
    renderSeconds (engine, l, r, blockSize, 1.0);
}

void renderIdle (benchmark::State& state, PerfScenario scenario, int blockSize)
{
    auto engine = kt::test::makePerfEngine (scenario, blockSize, rate);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);

    EngineEvent events[kt::test::maxBankChordNotes];
    const int notes = kt::test::bankChordNoteOns (8, events, kt::test::maxBankChordNotes);
    engine->render (l.data(), r.data(), blockSize, events, notes);
    renderSeconds (*engine, l.data(), r.data(), blockSize, 1.0);
    for (int i = 0; i < notes; ++i)
        events[i].type = EngineEvent::noteOffEvent;
    engine->render (l.data(), r.data(), blockSize, events, notes);
    // Long enough for the releases and for a delay's echoes and a hall's tail to fall below -120 dB.
    renderSeconds (*engine, l.data(), r.data(), blockSize, 30.0);

    double cpu = 0.0, audio = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        idleSecond (*engine, l.data(), r.data(), blockSize);
        cpu += threadCpuSeconds() - start;
        audio += 1.0;
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
    }
    state.counters["cpu_pct"] = audio > 0.0 ? 100.0 * cpu / audio : 0.0;
    state.counters["voices"] = (double) engine->activeVoiceCount();
}

const bool registered = []
{
    for (const auto scenario : { PerfScenario::supersawLead, PerfScenario::softPluck })
        for (const int block : { 64, 512 })
        {
            const std::string name = std::string ("Idle/") + kt::test::perfScenarioName (scenario) + "/block:" + std::to_string (block);
            benchmark::RegisterBenchmark (name.c_str(), [scenario, block] (benchmark::State& s) { renderIdle (s, scenario, block); })
                ->Unit (benchmark::kMicrosecond);
        }
    return true;
}();
} // namespace
