// The graph canvas's model work per patch and per pointer move: taking over a patch (nodes,
// layout, caches) and hit testing. Both must stay far below one frame.
#include "plugin/MarlinProcessor.h"
#include "ui/graph/GraphCanvas.h"
#include "ui/host/ProcessorEditorHost.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
using namespace kt;

// Times two model operations of the graph canvas: taking over a patch, and finding what lies under
// a point. Each benchmark builds its own world, in which a processor parses the patch text and a
// canvas is then handed the processor's current patch. Building the world, choosing the sound and
// loading it happen before the timed loops, so the figures cover only setPatch or findHit.
struct BenchWorld
{
    BenchWorld()
    {
        // HOME has to point at this fresh directory before the processor is made, so that a lookup
        // of HOME during its construction already lands here.
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("marlin-graph-bench", "");
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<MarlinProcessor>();
        host = std::make_unique<ui::ProcessorEditorHost> (*processor);
        canvas = std::make_unique<ui::GraphCanvas> (*host);
        // The grid in BM_FindHitGrid repeats these two numbers; change them together, or its
        // points no longer span the canvas.
        canvas->setSize (1440, 900);
    }
    ~BenchWorld()
    {
        canvas.reset();
        processor.reset();
        home.deleteRecursively();
    }

    // The factory sound with the most to lay out: modules, effects, cables and routes.
    juce::String worstFactorySound() const
    {
        juce::String worst;
        // Starting below zero lets a document whose lists are all empty still win. With no usable
        // file the result is an empty string.
        int most = -1;
        for (auto& file : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
        {
            const auto text = file.loadFileAsString();
            const auto document = juce::JSON::parse (text);
            if (! document.hasProperty ("modules"))
                continue;
            int count = 0;
            // A missing list counts as 0, so 12 modules, 3 effects, 10 connections and 4
            // modulations without sends give 29. On a tie the file found first stays.
            for (auto* key : { "modules", "fx", "connections", "modulations", "sends" })
                count += document.getProperty (key, {}).size();
            if (count > most)
            {
                most = count;
                worst = text;
            }
        }
        return worst;
    }

    // 60 voice modules: 20 oscillators into 20 filters into one mixer chain, 19 LFOs on the filters.
    static juce::String sixtyModules()
    {
        juce::StringArray modules, connections, modulations;
        for (int i = 1; i <= 20; ++i)
        {
            modules.add (R"({"id": "osc)" + juce::String (i) + R"(", "type": "osc"})");
            modules.add (R"({"id": "filt)" + juce::String (i) + R"(", "type": "filter"})");
            connections.add (R"({"from": "osc)" + juce::String (i) + R"(", "to": "filt)" + juce::String (i) + R"("})");
            connections.add (R"({"from": "filt)" + juce::String (i) + R"(", "to": "out"})");
        }
        for (int i = 1; i <= 19; ++i)
        {
            modules.add (R"({"id": "lfo)" + juce::String (i) + R"(", "type": "lfo"})");
            // Filter 20 is left without an LFO, since the output takes the sixtieth place: 20 + 20
            // + 19 + 1.
            modulations.add (R"({"from": "lfo)" + juce::String (i) + R"(", "to": "filt)" + juce::String (i) + R"(.cutoff", "amount": 1})");
        }
        modules.add (R"({"id": "out", "type": "output"})");
        return R"({"name": "Sixty", "modules": [)" + modules.joinIntoString (", ") + R"(], "connections": [)"
               + connections.joinIntoString (", ") + R"(], "modulations": [)" + modulations.joinIntoString (", ") + "]}";
    }

    bool load (const juce::String& text)
    {
        return processor->loadPatchText (text, {}, false);
    }

    // Declared first, so JUCE is up before the other members and goes down after them.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File home;
    std::unique_ptr<MarlinProcessor> processor;
    std::unique_ptr<ui::ProcessorEditorHost> host;
    std::unique_ptr<ui::GraphCanvas> canvas;
};

void setPatchBench (benchmark::State& state, const juce::String& text)
{
    BenchWorld world;
    if (! world.load (text))
    {
        state.SkipWithError ("the patch does not load");
        return;
    }
    for (auto _ : state)
    {
        world.canvas->setPatch (&world.processor->currentPatch().patch, true);
        benchmark::DoNotOptimize (world.canvas->nodes.data());
    }
    state.counters["nodes"] = (double) world.canvas->nodes.size();
}

void BM_SetPatchWorstFactorySound (benchmark::State& state)
{
    BenchWorld probe;
    const auto text = probe.worstFactorySound();
    // The probe is still alive here, so its directory exists and the second world picks another
    // name and moves HOME there.
    setPatchBench (state, text);
}

void BM_SetPatchSixtyModules (benchmark::State& state)
{
    setPatchBench (state, BenchWorld::sixtyModules());
}

// Hit testing over a 48 x 30 grid of the fitted view of the worst factory sound.
void BM_FindHitGrid (benchmark::State& state)
{
    BenchWorld world;
    if (! world.load (world.worstFactorySound()))
    {
        state.SkipWithError ("the patch does not load");
        return;
    }
    world.canvas->setPatch (&world.processor->currentPatch().patch, true);
    constexpr int columns = 48, rows = 30;
    for (auto _ : state)
    {
        // Samples cell centres: cells are 1440 / 48 = 30 by 900 / 30 = 30 units, so points run
        // from (15, 15) to (1425, 885).
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                benchmark::DoNotOptimize (world.canvas->findHit ({ (x + 0.5f) * 1440.0f / columns, (y + 0.5f) * 900.0f / rows }));
    }
    // One iteration is a sweep of 1440 hit tests; the item rate is per test, the reported time per
    // sweep.
    state.SetItemsProcessed (state.iterations() * columns * rows);
}
} // namespace

BENCHMARK (BM_SetPatchWorstFactorySound)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SetPatchSixtyModules)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FindHitGrid)->Unit (benchmark::kMicrosecond);
