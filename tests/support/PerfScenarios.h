#pragma once

#include "engine/Engine.h"
#include "patch/Patch.h"

#include <memory>

namespace kt::test
{
// The patches the real-time budgets are measured on, shared by the benchmarks and the
// allocation test so that both run exactly the same graphs.
enum class PerfScenario
{
    simple,    // osc -> filter -> vca (env), 8 voices
    worstCase, // two stereo unison oscillators, driven filter, eight-band EQ, two envs, two LFOs, drift, full master chain, ducked send
    physical,  // bowed string into a body resonator, plus a pipe, 16 voices
    wavetable  // wavetable oscillator with unison 7 and a warp, 16 voices
};

constexpr PerfScenario allPerfScenarios[] { PerfScenario::simple, PerfScenario::worstCase, PerfScenario::physical,
                                            PerfScenario::wavetable };

const char* perfScenarioName (PerfScenario scenario) noexcept;

// How many voices the scenario keeps sounding.
int perfScenarioVoices (PerfScenario scenario) noexcept;

// The typed patch of a scenario (catalogue defaults for everything it does not set).
Patch perfScenarioPatch (PerfScenario scenario);

// An engine prepared for the block size with the scenario loaded, nothing playing yet.
std::unique_ptr<Engine> makePerfEngine (PerfScenario scenario, int blockSize, double sampleRate = 48000.0);

// Note-on events for every voice of the scenario, all at offset 0 (a chord spread over the keyboard).
int perfScenarioNoteOns (PerfScenario scenario, EngineEvent* out, int maxEvents) noexcept;

// Renders one block with every note of the scenario started: afterwards all voices sound.
void startPerfNotes (Engine& engine, PerfScenario scenario, float* left, float* right, int blockSize) noexcept;

// The same notes played one after another, staggeredNoteGap samples apart (a fast strum), so that no two
// voices share envelope or LFO phases; renders blocks until the last note has started.
constexpr int staggeredNoteGap = 101;
void startStaggeredPerfNotes (Engine& engine, PerfScenario scenario, float* left, float* right, int blockSize) noexcept;
} // namespace kt::test
