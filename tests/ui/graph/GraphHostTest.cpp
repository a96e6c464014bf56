#include "support/FakeEditorHost.h"
#include "ui/graph/GraphCanvas.h"

#include <gtest/gtest.h>

namespace kt::test
{
// The canvas reaches the instrument only through the editor host: on a fake one it shows the
// fake's patch, plays into the fake's keyboard and sets the fake's values.
TEST (GraphOnAFakeHost, ShowsItsPatchAndAsksItForEveryChange)
{
    juce::ScopedJuceInitialiser_GUI gui;
    FakeEditorHost host;
    host.load (R"({"name": "Steps", "modules": [
        {"id": "seq1", "type": "seq"}, {"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "out"}], "modulations": []})");
    {
        ui::GraphCanvas canvas (host);
        canvas.setSize (900, 600);
        canvas.setPatch (&host.currentPatch().patch, true);
        ASSERT_EQ (canvas.nodes.size(), 3u);
        EXPECT_GE (canvas.nodeOfModule ("seq1"), 0);

        // A note on the host's keyboard reaches the canvas's ring.
        const int before = canvas.noteRingWritten.load();
        host.keys.noteOn (1, 60, 1.0f);
        EXPECT_EQ (canvas.noteRingWritten.load(), before + 1);

        // Pointing at a step sets its value live through the host, with no patch edit.
        auto& seq = canvas.nodes[(size_t) canvas.nodeOfModule ("seq1")];
        ASSERT_TRUE (seq.stepsArea.has_value());
        canvas.setStepFromPoint (seq, false, seq.stepsArea->getTopLeft() + juce::Point<float> (1.0f, 1.0f));
        ASSERT_EQ (host.liveSets.size(), 1u);
        EXPECT_EQ (host.liveSets[0].target.module, 0);
        EXPECT_EQ (host.liveSets[0].index, seq.module->desc->paramIndex ("step1"));
        EXPECT_TRUE (host.applied.empty());

        // The cables-hidden view flag is the host's.
        host.hideCables = true;
        EXPECT_TRUE (canvas.processor.hideModulationCables());
    }
    // Going away leaves no node recording steps.
    EXPECT_EQ (host.stepEntry, -1);
}
} // namespace kt::test
