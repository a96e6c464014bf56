// Inspector and module browser costs: a rebuild of the overview and of the largest module page
// for the factory sound with the most to draw and for a 60-module patch, and the work of one
// keystroke in the browser's search field. Needs a display: run under xvfb-run.
#include "../graph/CostliestSound.h"
#include "plugin/MarlinProcessor.h"
#include "ui/graph/GraphCanvas.h"
#include "ui/host/ProcessorEditorHost.h"
#include "ui/look/LookAndFeel.h"
#include "ui/panels/Inspector.h"
#include "ui/panels/ModuleBrowser.h"

#include <benchmark/benchmark.h>

namespace
{
kt::MarlinProcessor& inspectorProcessor()
{
    static kt::MarlinProcessor p;
    return p;
}

// Voice modules in threes (oscillators into filters, an lfo on each filter) into the output.
juce::String manyModules (int threes)
{
    juce::String modules, connections, modulations;
    for (int i = 0; i < threes; ++i)
    {
        modules << R"({"id": "osc)" << i << R"(", "type": "osc"}, {"id": "filter)" << i << R"(", "type": "filter"}, {"id": "lfo)" << i
                << R"(", "type": "lfo"}, )";
        connections << R"({"from": "osc)" << i << R"(", "to": "filter)" << i << R"("}, {"from": "filter)" << i << R"(", "to": "out"}, )";
        modulations << (i > 0 ? ", " : "") << R"({"from": "lfo)" << i << R"(", "to": "filter)" << i << R"(.cutoff", "amount": 0.5})";
    }
    return R"({"name": "Many", "modules": [)" + modules + R"({"id": "out", "type": "output"}], "connections": [)"
           + connections.dropLastCharacters (2) + R"(], "modulations": [)" + modulations + "]}";
}

// The selection a rebuild shows: 0 the overview, 1 the page of the module with most settings.
kt::ui::Selection shown (const kt::Patch& patch, int which)
{
    kt::ui::Selection s;
    if (which == 0)
        return s;
    s.kind = 1;
    size_t most = 0;
    for (size_t i = 0; i < patch.modules.size(); ++i)
        if (patch.modules[i].desc != nullptr && patch.modules[i].desc->params.size() > patch.modules[most].desc->params.size())
            most = i;
    s.target.module = (int) most;
    return s;
}

void rebuild (benchmark::State& state, bool costliest, int threes = 0)
{
    auto& p = inspectorProcessor();
    kt::ui::ProcessorEditorHost host (p);
    if (costliest)
    {
        kt::ui::GraphCanvas canvas (host);
        const auto file = kt::bench::costliestFactorySound (p, canvas);
        if (! p.loadPatchText (file.loadFileAsString(), {}, false))
            return state.SkipWithError ("no factory sound loads");
        state.SetLabel (file.getFileNameWithoutExtension().toStdString());
    }
    else if (! p.loadPatchText (manyModules (threes), {}, false))
        return state.SkipWithError ("the patch of many modules does not load");
    // The editor's look keeps the faces loaded, as in the editor.
    kt::ui::LookAndFeel look;
    kt::Inspector panel (host);
    panel.setLookAndFeel (&look);
    panel.setSize (320, 800);
    panel.setSelection (shown (p.currentPatch().patch, (int) state.range (0)));
    for (auto _ : state)
    {
        panel.rebuild();
        benchmark::DoNotOptimize (panel.items().size());
    }
    panel.setLookAndFeel (nullptr);
}

void InspectorRebuildCostliest (benchmark::State& state) { rebuild (state, true); }
void InspectorRebuildSixtyModules (benchmark::State& state) { rebuild (state, false, 20); }
void InspectorRebuild200Modules (benchmark::State& state) { rebuild (state, false, 67); }
BENCHMARK (InspectorRebuildCostliest)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (InspectorRebuildSixtyModules)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (InspectorRebuild200Modules)->Arg (0)->Unit (benchmark::kMillisecond);

// One keystroke: the field's text changes and the list is laid out again for it.
void BrowserFilterKeystroke (benchmark::State& state)
{
    kt::ui::LookAndFeel look;
    kt::ModuleBrowser browser;
    browser.setLookAndFeel (&look);
    browser.setSize (260, 700);
    const juce::String texts[] = { "l", "lf", "lfo", "lf" };
    size_t i = 0;
    for (auto _ : state)
    {
        browser.search().setText (texts[i++ % 4], false);
        browser.resized();
    }
    browser.setLookAndFeel (nullptr);
}
BENCHMARK (BrowserFilterKeystroke)->Unit (benchmark::kMicrosecond);
} // namespace
