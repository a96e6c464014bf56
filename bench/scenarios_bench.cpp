// Real-time budgets of whole patches: the hand-built scenarios, then three factory sounds with an
// 8-note chord. Each render iteration plays one second of audio at 48 kHz; the "cpu_pct" counter
// is the thread's CPU time over the audio time, in percent of one core.

#include "support/PerfScenarios.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <iterator>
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

void renderScenario (benchmark::State& state, PerfScenario scenario, int blockSize, bool staggered)
{
    auto engine = kt::test::makePerfEngine (scenario, blockSize, rate);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    if (staggered)
        kt::test::startStaggeredPerfNotes (*engine, scenario, l.data(), r.data(), blockSize);
    else
        kt::test::startPerfNotes (*engine, scenario, l.data(), r.data(), blockSize);

    double cpu = 0.0, audio = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        for (int done = 0; done < (int) rate; done += blockSize)
        {
            const int n = std::min (blockSize, (int) rate - done);
            engine->render (l.data(), r.data(), n, nullptr, 0);
        }
        cpu += threadCpuSeconds() - start;
        audio += 1.0;
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
    }
    state.counters["cpu_pct"] = audio > 0.0 ? 100.0 * cpu / audio : 0.0;
    state.counters["voices"] = (double) engine->activeVoiceCount();
}

// Hand-over of a worst-case engine with every voice sounding to a freshly loaded one.
void takeOver (benchmark::State& state)
{
    constexpr int blockSize = 512;
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto old = kt::test::makePerfEngine (PerfScenario::worstCase, blockSize, rate);
        kt::test::startPerfNotes (*old, PerfScenario::worstCase, l.data(), r.data(), blockSize);
        for (int b = 0; b < 8; ++b)
            old->render (l.data(), r.data(), blockSize, nullptr, 0);
        auto patch = kt::test::perfScenarioPatch (PerfScenario::worstCase);
        auto& osc = patch.modules[0];
        osc.values[(size_t) osc.desc->paramIndex ("detune")] = 30.0f;
        auto next = std::make_unique<Engine>();
        next->prepare (blockSize, rate);
        next->load (patch);
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        next->takeOverFrom (*old);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
        benchmark::DoNotOptimize (next.get());

        state.PauseTiming();
        state.counters["voices"] = (double) next->activeVoiceCount();
        next.reset();
        old.reset();
        state.ResumeTiming();
    }
}

// What the message thread spends making a worst-case engine ready to take over.
void buildWorstCase (benchmark::State& state)
{
    const auto patch = kt::test::perfScenarioPatch (PerfScenario::worstCase);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto e = std::make_unique<Engine>();
        e->prepare (512, rate);
        e->load (patch);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
        benchmark::DoNotOptimize (e.get());
    }
}

const bool registered = []
{
    // Each scenario twice: every note started on the same sample (a chord from a sequencer: voices in
    // the same phase), and strummed (no two voices alike).
    // The factory sounds come after the hand-built patches, so that the earlier names keep their place.
    std::vector<PerfScenario> scenarios (std::begin (kt::test::allPerfScenarios), std::end (kt::test::allPerfScenarios));
    scenarios.insert (scenarios.end(), std::begin (kt::test::bankPerfScenarios), std::end (kt::test::bankPerfScenarios));
    for (const bool staggered : { false, true })
        for (const auto scenario : scenarios)
            for (const int block : { 64, 512 })
            {
                const std::string name = std::string ("Scenario/") + kt::test::perfScenarioName (scenario)
                                         + (staggered ? "_strummed" : "") + "/block:" + std::to_string (block);
                benchmark::RegisterBenchmark (name.c_str(), [scenario, block, staggered] (benchmark::State& s)
                                              { renderScenario (s, scenario, block, staggered); })
                    ->Unit (benchmark::kMillisecond);
            }
    benchmark::RegisterBenchmark ("Scenario/takeover_worst_case_16_voices", takeOver)
        ->UseManualTime()
        ->Iterations (40)
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Scenario/build_worst_case", buildWorstCase)
        ->UseManualTime()
        ->Iterations (20)
        ->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace
