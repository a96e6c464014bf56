// Costs of the editor's controls: one 66 ms tick of the whole editor (meters, computer keys, the
// buttons' states, the status) with every control present, and one paint of the controls that the
// tick repaints (the meters, the playing bar and the macro row) on a 1x and a 2x display, and
// one full repaint of the top bar (brand, patch selector, buttons, status tags) on both.
#include "plugin/MarlinProcessor.h"
#include "ui/editor/Content.h"
#include "ui/editor/MarlinEditor.h"
#include "support/ContentProbe.h"
#include "ui/look/LookAndFeel.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
kt::MarlinProcessor& benchProcessor()
{
    static kt::MarlinProcessor p;
    return p;
}

void EditorTick (benchmark::State& state)
{
    auto& p = benchProcessor();
    p.loadSoundByName ("Supersaw Lead");
    kt::MarlinEditor editor (p);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    for (auto _ : state)
        editor.timerCallback();
}
BENCHMARK (EditorTick)->Unit (benchmark::kMicrosecond);

// Paints the parts the callback picks out of a content laid out at 1440 x 900 on "Supersaw
// Lead", each into a 60-unit-high strip at the benchmark's scale.
template <typename PickParts>
void paintPartsBench (benchmark::State& state, PickParts pickParts)
{
    const float scale = (float) state.range (0);
    auto& p = benchProcessor();
    p.loadSoundByName ("Supersaw Lead");
    kt::ui::LookAndFeel look;
    kt::MarlinEditor::Content content (p);
    const kt::test::ContentProbe probe (content);
    content.setLookAndFeel (&look);
    content.setSize (1440, 900);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const std::vector<juce::Component*> parts = pickParts (probe);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1440 * scale), juce::roundToInt (60 * scale), true);
    for (auto _ : state)
        for (auto* c : parts)
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            c->paintEntireComponent (g, false);
        }
    content.setLookAndFeel (nullptr);
}

void ControlsPaint (benchmark::State& state)
{
    paintPartsBench (state, [] (const kt::test::ContentProbe& probe) {
        return std::vector<juce::Component*> { &probe.meters, &probe.playingBar, probe.macroKnobs[0].get(), probe.macroKnobs[1].get() };
    });
}
BENCHMARK (ControlsPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

void TopBarPaint (benchmark::State& state)
{
    paintPartsBench (state, [] (const kt::test::ContentProbe& probe) {
        return std::vector<juce::Component*> { &probe.brand,       &probe.patchSelector, &probe.openButton, &probe.saveButton,
                                               &probe.folderButton, &probe.undoButton,   &probe.redoButton, &probe.historyButton,
                                               &probe.settingsButton, &probe.stopButton, &probe.statusTags };
    });
}
BENCHMARK (TopBarPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
} // namespace
