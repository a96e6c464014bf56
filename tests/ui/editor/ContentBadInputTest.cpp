/*
 * Opens the editor on the default patch, after a failed load, over a change message that is still
 * queued, and with several frame rate settings. The tests make an editor on the fixture's
 * processor and read its parts through a probe. Two of them also compare snapshots to see that the
 * graph is really painted.
 */
#include "ContentFixture.h"

#include "ui/look/LookAndFeel.h"

namespace kt
{
using test::EditorFixture;

namespace
{
// The content draws the canvas: its pixels in the graph's box are the canvas's own.
void expectCanvasDrawn (MarlinEditor::Content& content)
{
    const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    auto& canvas = test::ContentProbe (content).canvas;
    const auto box = canvas.getBounds();
    const auto own = canvas.createComponentSnapshot (canvas.getLocalBounds(), true, 1.0f);
    // Equal pixels alone would also come from two pictures that are both bare, so the second count
    // asks for samples that differ from the background. Both are minimums, since parts lying over
    // the canvas may differ from it.
    int same = 0, inked = 0;
    for (int y = 8; y < box.getHeight(); y += 37)
        for (int x = 8; x < box.getWidth(); x += 41)
        {
            const auto drawn = image.getPixelAt (box.getX() + x, box.getY() + y);
            same += drawn == own.getPixelAt (x, y) ? 1 : 0;
            inked += drawn != juce::Colour (0xff0e0e0e) ? 1 : 0;
        }
    EXPECT_GT (same, 100);
    EXPECT_GT (inked, 100); // not the window's background
}
} // namespace

TEST_F (EditorFixture, TheEditorOpensOnSupersawLeadDrawnInTheGraph)
{
    ui::LookAndFeel look;
    auto editor = makeEditor();
    auto& content = editor->getContent();
    const test::ContentProbe parts (content);
    content.setLookAndFeel (&look);
    content.setSize (1440, 900);
    EXPECT_EQ (processor->currentPatch().patch.name, "Supersaw Lead");
    EXPECT_EQ (parts.patchSelector.title, "Supersaw Lead");
    EXPECT_EQ (parts.canvas.patch, &processor->currentPatch().patch);
    // Each module and each effect is one node, including the effects inside sends; a send adds no
    // node of its own.
    EXPECT_EQ (parts.canvas.nodes.size(),
               processor->currentPatch().patch.modules.size() + processor->currentPatch().patch.fx.size()
                   + [&] {
                         size_t n = 0;
                         for (const auto& s : processor->currentPatch().patch.sends)
                             n += s.fx.size();
                         return n;
                     }());
    expectCanvasDrawn (content);
    EXPECT_EQ (parts.keyboard.getLowestVisibleKey(), 24);
    // The content lets go of the look before the two are destroyed.
    content.setLookAndFeel (nullptr);
}

TEST_F (EditorFixture, AnEditorOnAFailedLoadShowsTheFailureAndDraws)
{
    const auto missing = home.folder.getChildFile ("missing.json").getFullPathName();
    processor->openPatchFile (missing);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (processor->loadFailed());
    auto editor = makeEditor();
    auto& content = editor->getContent();
    const test::ContentProbe parts (content);
    content.setSize (1440, 900);
    EXPECT_EQ (parts.statusTags.status, "LOAD FAILED");
    EXPECT_TRUE (parts.statusTags.getTooltip().contains ("File not found: " + missing));
    // The failure is told by the status tag, while the title goes on naming the patch the
    // processor holds.
    EXPECT_EQ (parts.patchSelector.title, processor->currentPatch().patch.name);
    expectCanvasDrawn (content);
}

TEST_F (EditorFixture, ClosingTheEditorWithAChangeMessagePendingIsHarmless)
{
    for (int round = 0; round < 3; ++round)
    {
        auto editor = makeEditor();
        editor->getContent().setSize (1440, 900);
        processor->sendChangeMessage(); // posted: arrives after the editor is gone
        processor->loadProgram (round + 1);
        // The editor goes before the message loop runs, so the queued message is delivered when
        // its listener no longer exists.
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    auto editor = makeEditor();
    EXPECT_EQ (test::ContentProbe (editor->getContent()).canvas.patch, &processor->currentPatch().patch);
}

TEST_F (EditorFixture, FrameRateAndLiveModulationReachTheGraph)
{
    const struct
    {
        const char* settings;
        int fps;
        bool live;
    } cases[] = {
        { "", 60, true },
        { R"(<VALUE name="frameRate" val="59"/><VALUE name="liveModulation" val="0"/>)", 30, false },
        { R"(<VALUE name="frameRate" val="120"/>)", 60, true },
    };
    for (const auto& c : cases)
    {
        // The settings are written before the row's editor is made, so the values are checked as
        // an opening editor picks them up. A rate of 59 comes out as 30, and 120 as 60, the same
        // as without a setting.
        writeSettings (c.settings);
        auto editor = makeEditor();
        auto& canvas = test::ContentProbe (editor->getContent()).canvas;
        EXPECT_EQ (canvas.fps, c.fps) << c.settings;
        // The division is a whole-number one: 60 frames give 16 ms and 30 give 33 ms.
        EXPECT_EQ (canvas.getTimerInterval(), 1000 / c.fps) << c.settings;
        EXPECT_EQ (canvas.liveModulation, c.live) << c.settings;
    }
}
} // namespace kt
