#include "ui/look/LookAndFeel.h"
#include "ui/panels/Brand.h"
#include "ui/panels/FoldTab.h"
#include "ui/panels/Keyboard.h"
#include "ui/panels/PatchSelector.h"

#include <gtest/gtest.h>

namespace kt::editorparts
{
namespace
{
juce::Image drawnOnBlack (juce::Component& c)
{
    juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

int brightness (juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue();
}

juce::MouseEvent mouseAt (juce::Component& c, float x, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, 18.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, { x, 18.0f }, now, 1, dragged);
}
} // namespace

TEST (TopBarWidgets, PatchSelectorClicksByZoneAndNeverAfterADrag)
{
    const struct
    {
        int width;
        float x;
        bool dragged;
        const char* expected; // "-1", "+1", "open" or ""
    } cases[] = {
        { 264, 10, false, "-1" },  { 264, 30, false, "open" }, { 264, 233, false, "open" }, { 264, 234, false, "+1" },
        { 264, 120, true, "" },    { 264, 10, true, "" },      // a drag is no click, wherever it ends
        { 50, 29, false, "-1" },   { 50, 30, false, "+1" },     // no name zone: all but the left arrow steps on
        { 50, 49, false, "+1" },
    };
    for (const auto& c : cases)
    {
        PatchSelector selector;
        selector.setSize (c.width, 36);
        juce::String got;
        selector.onStep = [&] (int step) { got = step < 0 ? "-1" : "+1"; };
        selector.onOpen = [&] { got = "open"; };
        selector.mouseUp (mouseAt (selector, c.x, c.dragged));
        EXPECT_EQ (got, c.expected) << c.width << " at " << c.x << (c.dragged ? " dragged" : "");
    }
}

TEST (TopBarWidgets, FoldTabChevronPointsTowardsAShownPanel)
{
    // A 12 x 40 tab: the chevron's tip is 2 units left or right of (6, 20), its arms end 2 units
    // the other way, 4 up and down.
    const struct
    {
        bool panelOnLeft, folded;
        bool pointsLeft;
    } cases[] = { { true, false, true }, { true, true, false }, { false, false, false }, { false, true, true } };
    for (const auto& c : cases)
    {
        FoldTab tab (c.panelOnLeft, "the panel");
        tab.setSize (12, 40);
        tab.folded = c.folded;
        const auto image = drawnOnBlack (tab);
        const int armX = c.pointsLeft ? 8 : 4, tipX = c.pointsLeft ? 4 : 8;
        EXPECT_GT (brightness (image.getPixelAt (armX, 16)), brightness (image.getPixelAt (tipX, 16)) + 60)
            << c.panelOnLeft << c.folded;
        EXPECT_GT (brightness (image.getPixelAt (tipX, 20)), brightness (image.getPixelAt (armX, 20)) + 60)
            << c.panelOnLeft << c.folded;
        // Folded, the tab shows its frame; shown and not hovered, only the chevron.
        EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), c.folded ? 0xff151515u : 0xff000000u) << c.panelOnLeft << c.folded;
    }
}

TEST (TopBarWidgets, KeyboardKeysInTheirColours)
{
    juce::MidiKeyboardState state;
    Keyboard keyboard (state);
    keyboard.place ({ 0, 0, 700, 80 }, 20.0f);
    state.noteOn (1, 26, 1.0f); // D1 (white) down
    state.noteOn (1, 27, 1.0f); // D#1 (black) down
    const auto image = drawnOnBlack (keyboard);
    const auto at = [&] (int note, float down) {
        const auto r = keyboard.getRectangleForKey (note);
        return image.getPixelAt ((int) r.getCentreX(), (int) (r.getY() + r.getHeight() * down)).getARGB();
    };
    const struct
    {
        const char* what;
        int note;
        float down; // how far down the key to look
        juce::uint32 colour;
    } cases[] = {
        { "white key", 28, 0.8f, 0xfff0f0f0 },
        { "white key down", 26, 0.8f, 0xffffd400 },
        { "black key", 25, 0.3f, 0xff111111 },
        { "black key down", 27, 0.3f, 0xffffd400 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (at (c.note, c.down), c.colour) << c.what;
    // The gap right of a white key is the window colour.
    const auto e = keyboard.getRectangleForKey (28);
    EXPECT_EQ (image.getPixelAt ((int) e.getRight() - 1, (int) (e.getY() + e.getHeight() * 0.8f)).getARGB(), 0xff0e0e0eu);
}

TEST (TopBarWidgets, BrandDrawsTheTaglineOnlyWhenAllOfItFits)
{
    ui::LookAndFeel look;
    const auto dimPixelsRightOf = [] (const juce::Image& image, int x0) {
        int n = 0;
        for (int x = x0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                n += brightness (image.getPixelAt (x, y)) > 60 ? 1 : 0;
        return n;
    };
    Brand wide, narrow;
    wide.setSize (400, 40);
    narrow.setSize (180, 40); // room for the mark and the name, not the whole tagline
    const int afterName = 150;
    EXPECT_GT (dimPixelsRightOf (drawnOnBlack (wide), afterName), 20);
    EXPECT_EQ (dimPixelsRightOf (drawnOnBlack (narrow), afterName), 0);
}
} // namespace kt::editorparts
