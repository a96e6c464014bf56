#include "ui/look/LookAndFeel.h"
#include "ui/panels/IconButton.h"
#include "ui/panels/StatusTags.h"

#include <gtest/gtest.h>

namespace kt::editorparts
{
namespace
{
juce::Colour pixel (juce::Component& c, int x, int y)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
}
} // namespace

TEST (PanelPaint, PlayingPillLightsOnlyWhileNotesSound)
{
    ui::LookAndFeel look;
    StatusTags tags;
    tags.setLookAndFeel (&look);
    tags.setSize (223, 36);
    tags.status = "LOAD FAILED";
    tags.statusColour = juce::Colour (0xffff1f1f);
    for (const bool playing : { true, false })
    {
        tags.playing = playing;
        // The pill's dot sits 9.5 right of and 8.5 below the pill's top left; find the pill by
        // scanning the row through the dot for the reddest pixel right of the tag.
        juce::Image image (juce::Image::RGB, 223, 36, true); // on black, as on the top bar
        {
            juce::Graphics g (image);
            tags.paintEntireComponent (g, false);
        }
        int reddest = 0;
        for (int x = 120; x < 223; ++x)
            reddest = std::max (reddest, (int) image.getPixelAt (x, 18).getRed() - (int) image.getPixelAt (x, 18).getGreen());
        if (playing)
            EXPECT_GT (reddest, 200) << "a lit dot";
        else
            EXPECT_LT (reddest, 140) << "a dim dot";
    }
    // The status tag's outline is drawn in the status colour at the left edge.
    const auto edge = pixel (tags, 1, 18);
    EXPECT_GT (edge.getAlpha(), 60); // the 1.5-unit outline covers half of the first pixel column and more
    EXPECT_GT (edge.getRed(), 150);
    EXPECT_LT (edge.getGreen(), 80);
    tags.setLookAndFeel (nullptr);
}

TEST (PanelPaint, DisabledFramedButtonKeepsItsFrame)
{
    const struct
    {
        bool framed, enabled;
        bool frameShows;
    } cases[] = { { true, true, true }, { true, false, true }, { false, true, false }, { false, false, false } };
    for (const auto& c : cases)
    {
        IconButton button ("undo");
        button.framed = c.framed;
        button.setEnabled (c.enabled);
        button.setSize (36, 36);
        // The frame's fill (surface) shows inside the outline, away from the icon.
        const auto inside = pixel (button, 3, 18);
        EXPECT_EQ (inside.getARGB() == 0xff1c1c1cu, c.frameShows) << c.framed << c.enabled;
    }
}
} // namespace kt::editorparts
