// Editor costs: building the whole editor (look, faces, content, settings), and one paint of the
// content at the design size on a 1x and a 2x display. Needs a display: run under xvfb-run.
#include "../graph/CostliestSound.h"
#include "plugin/MarlinProcessor.h"
#include "ui/editor/Content.h"
#include "ui/editor/MarlinEditor.h"
#include "support/ContentProbe.h"
#include "ui/look/LookAndFeel.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
kt::MarlinProcessor& processor()
{
    static kt::MarlinProcessor p;
    return p;
}

void EditorConstruction (benchmark::State& state)
{
    auto& p = processor();
    for (auto _ : state)
    {
        auto editor = std::make_unique<kt::MarlinEditor> (p);
        benchmark::DoNotOptimize (editor.get());
    }
}
BENCHMARK (EditorConstruction)->Unit (benchmark::kMillisecond);

// The content at the design size with the graph drawing the playing sound: "Supersaw Lead" as
// the instrument starts, or the factory sound with the most to draw.
void paintContent (benchmark::State& state, bool costliest)
{
    const float scale = (float) state.range (0);
    kt::ui::LookAndFeel look;
    kt::MarlinEditor::Content content (processor());
    const kt::test::ContentProbe probe (content);
    if (costliest)
    {
        const auto file = kt::bench::costliestFactorySound (processor(), probe.canvas);
        if (! processor().loadPatchText (file.loadFileAsString(), {}, false))
        {
            state.SkipWithError ("no factory sound loads");
            return;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the content follows the load
        state.SetLabel (file.getFileNameWithoutExtension().toStdString());
    }
    else
    {
        processor().loadSoundByName ("Supersaw Lead");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        state.SetLabel (processor().currentPatch().patch.name.toStdString());
    }
    content.setLookAndFeel (&look);
    content.setSize (1440, 900);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1440 * scale), juce::roundToInt (900 * scale), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        content.paintEntireComponent (g, false);
    }
    content.setLookAndFeel (nullptr);
}

void ContentPaint (benchmark::State& state) { paintContent (state, false); }
void ContentPaintCostliest (benchmark::State& state) { paintContent (state, true); }
BENCHMARK (ContentPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (ContentPaintCostliest)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    // Keep the user's settings and patch folder out of it.
    char home[] = "/tmp/marlin-ui-bench-XXXXXX";
    if (mkdtemp (home) != nullptr)
    {
        setenv ("HOME", home, 1);
        setenv ("XDG_CONFIG_HOME", (std::string (home) + "/config").c_str(), 1);
    }
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    juce::File (home).deleteRecursively();
    return 0;
}
