#include "ui/panels/Keyboard.h"
#include "ui/panels/PanelLayouts.h"

#include <gtest/gtest.h>

namespace kt::editorparts
{
TEST (PanelLayout, PatchSelectorZonesShrinkFromTheNameFirst)
{
    const struct
    {
        float width;
        float nameWidth, rightX;
        float clickX;
        int zone;
    } cases[] = {
        { 264.0f, 204.0f, 234.0f, 10.0f, 0 },   // left arrow
        { 264.0f, 204.0f, 234.0f, 30.0f, 1 },   // the name starts at 30
        { 264.0f, 204.0f, 234.0f, 233.9f, 1 },
        { 264.0f, 204.0f, 234.0f, 234.0f, 2 },  // right arrow
        { 50.0f, 0.0f, 30.0f, 29.0f, 0 },       // no name zone: left steps back ...
        { 50.0f, 0.0f, 30.0f, 30.0f, 2 },       // ... anything else steps forward
        { 20.0f, 0.0f, 20.0f, 19.0f, 0 },       // all arrow
        { 264.0f, 204.0f, 234.0f, 264.0f, -1 }, // past the end
    };
    for (const auto& c : cases)
    {
        const auto z = patchSelectorZones ({ 0.0f, 0.0f, c.width, 36.0f });
        EXPECT_FLOAT_EQ (z.name.getWidth(), c.nameWidth) << c.width;
        EXPECT_FLOAT_EQ (z.right.getX(), c.rightX) << c.width;
        EXPECT_EQ (z.zoneAt (c.clickX), c.zone) << c.width << " at " << c.clickX;
    }
}

TEST (PanelLayout, StatusTagIsCutToTheRoomLeftOfThePill)
{
    const struct
    {
        float width, statusText, playingText;
        float statusWidth, pillX, pillWidth;
    } cases[] = {
        { 223.0f, 80.0f, 50.0f, 98.0f, 106.0f, 82.0f },   // both fit: tag, gap 8, pill of text + 32
        { 223.0f, 400.0f, 50.0f, 133.0f, 141.0f, 82.0f }, // a long status stops 22 before the pill's room
        { 60.0f, 80.0f, 50.0f, 0.0f, 8.0f, 52.0f },       // no room for a tag at all
        { 0.0f, 80.0f, 50.0f, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto b = statusTagBoxes ({ 0.0f, 0.0f, c.width, 36.0f }, c.statusText, c.playingText);
        EXPECT_FLOAT_EQ (b.status.getWidth(), c.statusWidth) << c.width << " " << c.statusText;
        EXPECT_FLOAT_EQ (b.pill.getX(), c.pillX) << c.width << " " << c.statusText;
        EXPECT_FLOAT_EQ (b.pill.getWidth(), c.pillWidth) << c.width << " " << c.statusText;
        EXPECT_FLOAT_EQ (b.status.getY(), 6.0f); // one row 24 high, centred in 36
        EXPECT_GE (b.pill.getWidth(), 0.0f);
    }
}

TEST (PanelLayout, KeyboardStartsAtC1AndKeepsWhereItWasScrolled)
{
    juce::MidiKeyboardState state;
    Keyboard keyboard (state);
    // The content gives the bounds and the key width in one step, as its layout does.
    keyboard.place ({ 12, 790, 1416, 100 }, 1416.0f / 43.0f);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 24);
    EXPECT_FLOAT_EQ (keyboard.getKeyWidth(), 1416.0f / 43.0f);

    keyboard.setLowestVisibleKey (36);
    keyboard.place ({ 12, 700, 1000, 100 }, 1000.0f / 43.0f);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 36);
    EXPECT_EQ (keyboard.getBounds(), juce::Rectangle<int> (12, 700, 1000, 100));
}
} // namespace kt::editorparts
