/*
 * Checks the two generate panels: the values they open with, how their controls snap, the spec
 * that generate() hands to onGenerate, and where the rows sit. The text the callback returns
 * steers what follows. An empty one counts as success and brings the normal hint back; another one
 * is shown in the hint label in its own colour and makes the next call's flag false.
 */
#include "ui/panels/SequencePanel.h"
#include "ui/panels/ShapesPanel.h"

#include <gtest/gtest.h>

namespace kt::ui
{
TEST (GeneratePanels, SequencePanelOpensOnTheSequencersScale)
{
    // A scale below 1 opens on id 2, while 1, 8 and 11 are selected as they are.
    const struct
    {
        int scale, selected;
    } cases[] = { { 0, 2 }, { -3, 2 }, { 1, 1 }, { 8, 8 }, { 11, 11 } };
    for (const auto& c : cases)
    {
        SequencePanel panel ("seq1", c.scale);
        EXPECT_EQ (panel.scaleBox.getSelectedId(), c.selected) << c.scale;
        EXPECT_EQ (panel.scaleBox.getNumItems(), 11) << "off is not offered";
    }
}

TEST (GeneratePanels, StyleSetsTheRootShare)
{
    SequencePanel panel ("seq1", 2);
    EXPECT_EQ (panel.styleBox.getSelectedId(), 4);
    EXPECT_DOUBLE_EQ (panel.rootShare.getValue(), 10.0);
    // Picking a style overwrites the root share. Of the styles tried only 4 gives 10, and the row
    // after it checks that the share goes back to 25.
    const struct
    {
        int style;
        double share;
    } cases[] = { { 1, 25.0 }, { 4, 10.0 }, { 5, 25.0 }, { 3, 25.0 } };
    for (const auto& c : cases)
    {
        panel.styleBox.setSelectedId (c.style, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (panel.rootShare.getValue(), c.share) << c.style;
    }
}

TEST (GeneratePanels, SequenceRequestAndTheLastGeneratedFlag)
{
    SequencePanel panel ("seq7", 0);
    // Before a control is touched or generate() runs, these three read -1. The first spec the
    // callback receives holds the real choices: scale 2, style 3 and a share of 0.35.
    EXPECT_EQ (panel.request().scale, -1);
    EXPECT_EQ (panel.request().style, -1);
    EXPECT_FLOAT_EQ (panel.request().rootShare, -1.0f);
    std::vector<bool> passed;
    std::vector<changes::SequenceSpec> seen;
    // The flag tells whether the call before succeeded. The first call has none before it (false),
    // the second and third follow an empty answer (true), and the fourth follows the error
    // (false).
    const char* answers[] = { "", "", "No sequencer here", "" };
    int call = 0;
    panel.onGenerate = [&] (const changes::SequenceSpec& s, const bool& last) {
        passed.push_back (last);
        seen.push_back (s);
        return juce::String (answers[call++]);
    };
    panel.narrow.setToggleState (true, juce::sendNotificationSync);
    panel.rootShare.setValue (37.0); // snaps to 35
    for (int i = 0; i < 4; ++i)
    {
        panel.generate();
        EXPECT_EQ (panel.hintLabel.getText(), juce::String (answers[i]).isEmpty() ? panel.hint : juce::String (answers[i]));
        EXPECT_EQ (panel.hintLabel.findColour (juce::Label::textColourId),
                   juce::Colour (juce::String (answers[i]).isEmpty() ? 0xff858585 : 0xffff1f1f));
    }
    EXPECT_EQ (passed, (std::vector<bool> { false, true, true, false }));
    EXPECT_EQ (seen[0].sequencer, "seq7");
    EXPECT_EQ (seen[0].scale, 2);
    // The style is the box id less one, while the scale is the id itself.
    EXPECT_EQ (seen[0].style, 3);
    EXPECT_EQ (seen[0].range, 7);
    EXPECT_FLOAT_EQ (seen[0].rootShare, 0.35f);
}

TEST (GeneratePanels, ShapesPanelStartsAndSnaps)
{
    const struct
    {
        // 0.33 is 33 percent and snaps to 35; 1.2 and -0.4 are clamped to 100 and 0.
        float smooth;
        double percent;
    } cases[] = { { 0.33f, 35.0 }, { 1.2f, 100.0 }, { 0.0f, 0.0 }, { -0.4f, 0.0 }, { 0.1f, 10.0 } };
    for (const auto& c : cases)
    {
        ShapesPanel panel ("sh", c.smooth);
        EXPECT_DOUBLE_EQ (panel.smoothness.getValue(), c.percent) << c.smooth;
    }
    ShapesPanel panel ("sh", 0.2f);
    EXPECT_EQ (panel.styleBox.getSelectedId(), 2);
    EXPECT_DOUBLE_EQ (panel.density.getValue(), 60.0);
    EXPECT_FLOAT_EQ (panel.request().density, 0.6f);
    EXPECT_FLOAT_EQ (panel.request().smoothness, 0.15f);
    changes::ShapesSpec seen;
    // Starts true, so the check for false below also proves that the callback ran.
    bool last = true;
    panel.onGenerate = [&] (const changes::ShapesSpec& s, const bool& l) {
        seen = s;
        last = l;
        return juce::String();
    };
    panel.density.setValue (72.0);
    panel.generate();
    EXPECT_FALSE (last);
    EXPECT_EQ (seen.sequencer, "sh");
    EXPECT_EQ (seen.style, 1);
    EXPECT_FLOAT_EQ (seen.density, 0.7f);
    EXPECT_FLOAT_EQ (seen.smoothness, 0.2f);
    EXPECT_TRUE (panel.lastGenerated);
}

TEST (GeneratePanels, RowsFollowTheirLayout)
{
    SequencePanel sequence ("s", 2);
    EXPECT_EQ (sequence.getWidth(), 330);
    EXPECT_EQ (sequence.rootShare.getY(), 146);
    EXPECT_EQ (sequence.generateButton.getY(), 180);
    // The hint is 330 - 2 * 14 = 302 px wide and starts 40 px below the top of the button, here at
    // 180 + 40 and in the shapes panel at 146 + 40.
    EXPECT_EQ (sequence.hintLabel.getBounds(), juce::Rectangle<int> (14, 220, 302, 52));
    EXPECT_EQ (sequence.wide.getX(), sequence.narrow.getRight());
    ShapesPanel shapes ("h", 0.1f);
    EXPECT_EQ (shapes.generateButton.getY(), 146);
    EXPECT_EQ (shapes.hintLabel.getBounds(), juce::Rectangle<int> (14, 186, 302, 24));
}
} // namespace kt::ui
