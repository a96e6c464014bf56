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

namespace kt::test
{
// The level knobs of the master strip and of a send row hand their level to the engine through
// the host's live setters while they turn, and the patch gets it once, at the release.
TEST (GraphOnAFakeHost, LevelKnobsGoLiveWhileTurningAndEditOnceAtTheRelease)
{
    juce::ScopedJuceInitialiser_GUI gui;
    FakeEditorHost host;
    host.load (R"({"name": "Levels", "modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "out"}], "modulations": [], "sends": [{"id": "verb", "level_db": -6, "fx": []}]})");
    ui::GraphCanvas canvas (host);
    canvas.setSize (1200, 800);
    canvas.setPatch (&host.currentPatch().patch, true);
    int edits = 0;
    canvas.onEdit = [&edits] (ui::PatchChange) { ++edits; };
    struct Case
    {
        const char* key;
        float dy, expected; // view pixels down, dB reached
        float FakeEditorHost::*live;
    };
    // 200 px sweep the whole range: -24..12 dB on the master, -60..12 dB on a send.
    for (auto c : { Case { "master_gain_db", 50.0f, -9.0f, &FakeEditorHost::masterGain },
                    Case { "level_db", 100.0f, -42.0f, &FakeEditorHost::sendLevel } })
    {
        int chip = -1;
        for (size_t i = 0; i < canvas.chipKnobs.size(); ++i)
            if (canvas.chipKnobs[i].key == c.key)
                chip = (int) i;
        ASSERT_GE (chip, 0) << c.key;
        const auto down = canvas.chipKnobs[(size_t) chip].centre * canvas.zoom + canvas.pan;
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods) {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &canvas, &canvas, now, down, now, 1, false);
        };
        const int before = edits;
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        canvas.mouseDown (event (down, left));
        canvas.mouseDrag (event (down + juce::Point<float> (0, c.dy), left));
        EXPECT_NEAR (host.*c.live, c.expected, 1e-3) << c.key;
        EXPECT_EQ (edits, before) << c.key;
        canvas.mouseUp (event (down + juce::Point<float> (0, c.dy), {}));
        EXPECT_EQ (edits, before + 1) << c.key;
    }
}
} // namespace kt::test
