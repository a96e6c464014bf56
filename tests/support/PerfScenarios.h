#pragma once

#include "engine/Engine.h"
#include "patch/Patch.h"

#include <memory>
#include <vector>

namespace kt::test
{
// The patches the real-time budgets are measured on, shared by the benchmarks and the
// allocation test so that both run exactly the same graphs.
enum class PerfScenario
{
    simple,    // osc -> filter -> vca (env), 8 voices
    worstCase, // two stereo unison oscillators, driven filter, eight-band EQ, two envs, two LFOs, drift, full master chain, ducked send
    physical,  // bowed string into a body resonator, plus a pipe, 16 voices
    wavetable, // wavetable oscillator with unison 7 and a warp, 16 voices

    // Factory sounds as the bank ships them, an 8-note chord (bankChordNote).
    supersawLead, // the default sound: two unison saws, a filter an envelope moves, chorus and reverb
    polyKeys,     // two oscillators, an envelope on the cutoff, drift
    softPluck     // a short envelope on the cutoff, no effects
};

// The hand-built scenarios; their renders are the reference of marlin_render_compare.
constexpr PerfScenario allPerfScenarios[] { PerfScenario::simple, PerfScenario::worstCase, PerfScenario::physical,
                                            PerfScenario::wavetable };

// The scenarios read from the factory bank.
constexpr PerfScenario bankPerfScenarios[] { PerfScenario::supersawLead, PerfScenario::polyKeys, PerfScenario::softPluck };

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

// The same for any note-ons (their offsets are replaced by index * staggeredNoteGap).
void startStaggeredNotes (Engine& engine, const EngineEvent* noteOns, int count, float* left, float* right, int blockSize) noexcept;

// Every sound file of the factory bank (resources/bank without its alias and direction tables), sorted.
std::vector<juce::File> factorySoundFiles();

// The factory sound stored under that resource name ("supersaw_lead"), as the engine loads it.
PatchParse loadFactorySound (const juce::String& resourceName);

// The chord the factory sounds are measured with: a C major stack from C3 upwards
// (48, 55, 60, 64, 67, 71, 74, 79, ...), the notes a host probe plays for its chord.
constexpr int maxBankChordNotes = 16;
int bankChordNote (int index) noexcept;

// Note-ons for the first `notes` notes of that chord, all at offset 0.
int bankChordNoteOns (int notes, EngineEvent* out, int maxEvents) noexcept;
} // namespace kt::test
