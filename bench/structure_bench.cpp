// Structural change operations (adding, removing, replacing, moving modules; FM, shape
// sequencer, macros) on the heaviest factory sound: the time of one call, copy of the document
// included, as the assistant pays it for one request.
#include "assistant/changes/StructureFixtures.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kt::changes;
using namespace kt::changes::structure;

// The factory sound with the most modules, cables and routes.
juce::var heaviestSound()
{
    // Stays a void var if no file in the folder has a modules array.
    juce::var heaviest;
    int most = -1;
    for (const auto& file : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto sound = juce::JSON::parse (file);
        // Skips JSON files that are not sounds, and files that fail to parse, since those give a
        // void var.
        if (! sound["modules"].isArray())
            continue;
        const int size = (int) allModules (sound).size() + sound["connections"].size() + sound["modulations"].size();
        // Starting from -1 lets even a sound of size 0 be chosen. The strict comparison keeps the
        // first file found when sizes are equal.
        if (size > most)
        {
            most = size;
            heaviest = sound;
        }
    }
    return heaviest;
}

Change request (ChangeKind kind, const char* part, int placement = 0, std::vector<ChangeItem> items = {})
{
    auto c = partRequest (kind, part);
    c.placement = placement;
    c.items = std::move (items);
    return c;
}

// Finding and parsing the sound happens before the loop, so only dispatch and the handling of its
// result are timed. Every iteration is given the same sound and change, and the result comes back
// separately as a patch. The label names the chosen sound, because the times depend on it and can
// shift when the bank changes.
void runOperation (benchmark::State& state, const Change& change)
{
    // Has to outlive the loop, since every dispatch call uses its seams.
    const Installed installed;
    const auto sound = heaviestSound();
    state.SetLabel (sound["name"].toString().toStdString());
    bool changed = false;
    for (auto _ : state)
    {
        const auto result = dispatch (sound, change, installed.seams);
        changed = result.changed();
        benchmark::DoNotOptimize (result.patch);
    }
    // Shows whether the last call really altered the sound. At 0 the time is that of a request
    // that changed nothing and should not be read as the cost of the operation.
    state.counters["changed"] = changed ? 1.0 : 0.0;
}

// The module to be replaced goes in as an item and the part field stays empty, unlike the remove
// requests, which name their target as the part.
Change replaceOscillator()
{
    auto c = request (ChangeKind::replace, "");
    c.items = { item ("osc") };
    c.newPart = "wavetable";
    return c;
}

void BM_Structure_RemoveFilter (benchmark::State& state) { runOperation (state, request (ChangeKind::remove, "filter")); }
void BM_Structure_RemoveOscillator (benchmark::State& state) { runOperation (state, request (ChangeKind::remove, "osc")); }
void BM_Structure_ReplaceOscillator (benchmark::State& state) { runOperation (state, replaceOscillator()); }
void BM_Structure_AddDriveAfterOscillator (benchmark::State& state) { runOperation (state, request (ChangeKind::add, "drive", 1, { item ("osc") })); }
void BM_Structure_AddFm (benchmark::State& state)
{
    auto c = request (ChangeKind::add, "fm");
    c.another = true;
    runOperation (state, c);
}
void BM_Structure_AddShapeSequencer (benchmark::State& state) { runOperation (state, request (ChangeKind::add, "shapes")); }
// The item names a parameter as well as a module, here the pitch of "osc"; the drive request above
// gives the module alone.
void BM_Structure_RetargetLfo (benchmark::State& state) { runOperation (state, request (ChangeKind::move, "lfo", 5, { item ("osc", "pitch") })); }
void BM_Structure_RemoveLfo (benchmark::State& state) { runOperation (state, request (ChangeKind::remove, "lfo", -1)); }
void BM_Structure_MakeMacro (benchmark::State& state) { runOperation (state, request (ChangeKind::add, "macro", 0, { item ("filter", "cutoff") })); }

BENCHMARK (BM_Structure_RemoveFilter);
BENCHMARK (BM_Structure_RemoveOscillator);
BENCHMARK (BM_Structure_ReplaceOscillator);
BENCHMARK (BM_Structure_AddDriveAfterOscillator);
BENCHMARK (BM_Structure_AddFm);
BENCHMARK (BM_Structure_AddShapeSequencer);
BENCHMARK (BM_Structure_RetargetLfo);
BENCHMARK (BM_Structure_RemoveLfo);
BENCHMARK (BM_Structure_MakeMacro);
} // namespace
