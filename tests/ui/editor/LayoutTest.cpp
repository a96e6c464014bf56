/*
 * Checks layoutContent, which turns a ContentLayoutInput into the rectangles of the editor's
 * parts, without creating a component. The first test fixes the positions for the default input
 * with the change card shown, and the next ones alter a few inputs and check what moves. Several
 * expected values follow from that first table, so a change to a basic measure shows up in more
 * than one test. The last test drops exact values and checks over random inputs that no size falls
 * below zero.
 */
#include "ui/editor/ContentLayout.h"

#include <gtest/gtest.h>

namespace kt::ui
{
namespace
{
using R = juce::Rectangle<int>;
}

TEST (ContentLayout, DesignSizeWithEveryPanel)
{
    ContentLayoutInput in;
    in.cardVisible = true;
    // Far more than the card may take, so the expected height of 366 is the limit and not the
    // content.
    in.cardContentHeight = 5000;
    const auto l = layoutContent (in);

    // The columns of the middle join without gaps: the left card ends at 12 + 360 = 372, its fold
    // tab at 384, the canvas at 1220, the second tab at 1232 and the module browser at 1428, the
    // right edge of the middle.
    const struct
    {
        const char* name;
        R actual, expected;
    } boxes[] = {
        { "brand", l.brand, { 16, 10, 342, 36 } },
        { "patch selector", l.patchSelector, { 358, 10, 264, 36 } },
        { "open", l.openButton, { 632, 10, 36, 36 } },
        { "save", l.saveButton, { 674, 10, 36, 36 } },
        { "folder", l.folderButton, { 716, 10, 36, 36 } },
        { "divider", l.dividerBounds, { 762, 16, 1, 24 } },
        { "undo", l.undoButton, { 771, 10, 36, 36 } },
        { "redo", l.redoButton, { 811, 10, 36, 36 } },
        { "history", l.historyButton, { 851, 10, 36, 36 } },
        { "settings", l.settingsButton, { 891, 10, 36, 36 } },
        { "status tags", l.statusTags, { 939, 10, 223, 36 } },
        { "stop", l.stopButton, { 1170, 16, 24, 24 } },
        { "meters", l.meters, { 1204, 10, 220, 36 } },
        { "keyboard", l.keyboard, { 12, 790, 1416, 100 } },
        { "playing bar", l.playingBar, { 16, 742, 1408, 32 } },
        { "middle", l.middle, { 12, 68, 1416, 656 } },
        { "left fold tab", l.leftFoldTab, { 372, 376, 12, 40 } },
        { "module browser", l.moduleBrowser, { 1232, 68, 196, 656 } },
        { "modules fold tab", l.modulesFoldTab, { 1220, 376, 12, 40 } },
        { "canvas", l.canvas, { 384, 68, 836, 574 } },
        { "macros row", l.macrosRow, { 396, 648, 824, 76 } },
        { "caption", l.macrosCaption, { 396, 677, 78, 18 } },
        { "change card", l.directionCard, { 396, 80, 330, 366 } },
        { "left card", l.leftCard, { 12, 68, 360, 656 } },
    };
    for (const auto& b : boxes)
        EXPECT_EQ (b.actual, b.expected) << b.name;
    EXPECT_FLOAT_EQ (l.keyWidth, 1416.0f / 43.0f);
    EXPECT_EQ (l.assistantPanel.getX(), 12);
    EXPECT_EQ (l.assistantPanel.getWidth(), 360);
    EXPECT_EQ (l.inspector.getBottom(), 724);
    // The assistant panel and the inspector share the left column; one ends where the other
    // starts, and the inspector reaches down to 724, the bottom of the middle.
    EXPECT_EQ (l.assistantPanel.getBottom(), l.inspector.getY());
    // The same size as the change card but measured from the canvas corner: 396 - 384 = 12 and 80
    // - 68 = 12.
    EXPECT_EQ (l.cardArea, R (12, 12, 330, 366));
    EXPECT_EQ (l.lineYs, (std::vector<int> { 56, 780, 735 }));
    EXPECT_TRUE (l.tempoBox.isEmpty());
}

TEST (ContentLayout, MacrosRowWithTheAddKnobAndUsedKnobs)
{
    ContentLayoutInput in;
    in.addKnobVisible = true;
    in.usedMacroKnobs = 3;
    const auto l = layoutContent (in);
    // With the add knob shown the caption moves up from 677 to 660 to make room for the knob below
    // it.
    EXPECT_EQ (l.macrosCaption, R (396, 660, 78, 18));
    EXPECT_EQ (l.addKnob, R (396, 687, 58, 25));
    ASSERT_EQ (l.usedKnobs.size(), 3u);
    // 738 units for three knobs: each (738 - 24) / 3 = 238, limited to 220.
    EXPECT_EQ (l.usedKnobs[0], R (482, 650, 220, 72));
    // Each knob starts 232 after the one before, its width of 220 plus a gap of 12.
    EXPECT_EQ (l.usedKnobs[1], R (714, 650, 220, 72));
    EXPECT_EQ (l.usedKnobs[2], R (946, 650, 220, 72));

    in.usedMacroKnobs = 20; // more than fit: the last ones get what is left, never a negative width
    for (const auto& knob : layoutContent (in).usedKnobs)
        EXPECT_GE (knob.getWidth(), 0);
}

TEST (ContentLayout, FoldedPanelsHiddenKeyboardAndTempoBox)
{
    ContentLayoutInput folded;
    folded.showLeftPanel = false;
    const auto f = layoutContent (folded);
    // The folded panel leaves a tab 16 wide. The canvas then starts at 40 instead of 384 and gains
    // those 344 units, 836 + 344 = 1180, while its right edge stays at 1220.
    EXPECT_EQ (f.leftFoldTab, R (12, 68, 16, 656));
    EXPECT_EQ (f.canvas.getX(), 40);
    EXPECT_EQ (f.canvas.getWidth(), 1180);
    EXPECT_TRUE (f.leftCard.isEmpty());

    ContentLayoutInput noModules;
    noModules.showModules = false;
    const auto m = layoutContent (noModules);
    EXPECT_EQ (m.modulesFoldTab, R (1412, 68, 16, 656));
    EXPECT_EQ (m.canvas.getRight(), 1400);

    ContentLayoutInput noPiano;
    noPiano.showPiano = false;
    const auto p = layoutContent (noPiano);
    // Without the piano everything above it gains 120: the bar drops from 742 to 862, the middle
    // grows from 656 to 776 and the canvas from 574 to 694. The line that belonged to the keyboard
    // goes too.
    EXPECT_EQ (p.playingBar.getY(), 862);
    EXPECT_EQ (p.middle.getHeight(), 776);
    EXPECT_EQ (p.canvas.getHeight(), 694);
    EXPECT_EQ (p.lineYs, (std::vector<int> { 56, 855 }));

    ContentLayoutInput tempo;
    tempo.tempoVisible = true;
    const auto t = layoutContent (tempo);
    // The brand gives up 192 units, 342 down to 150, and the selector and buttons move left by as
    // much. The tempo box fills the space gained, and the status tags start later but still end at
    // 1162.
    EXPECT_EQ (t.brand.getWidth(), 150);
    EXPECT_EQ (t.patchSelector.getX(), 166);
    EXPECT_EQ (t.settingsButton.getX(), 699);
    EXPECT_EQ (t.tempoBox, R (747, 10, 190, 36));
    EXPECT_EQ (t.statusTags.getX(), 949);
    EXPECT_EQ (t.statusTags.getRight(), 1162);
}

TEST (ContentLayout, AssistantPanelHeightFromItsChips)
{
    // A chip is its text plus 22, so 60 becomes 82 and three of them fit one row. The panel is 50
    // higher than the chip part, 178 + 50 = 228, until it reaches half of the middle, 656 / 2 =
    // 328. The last row hits that limit, and its chip part of 348 is reported unshortened.
    const struct
    {
        const char* name;
        std::vector<int> chips;
        int hint;
        int chipPart, panelHeight;
    } cases[] = {
        { "no chips", {}, 40, 178, 228 },
        { "one row", { 60, 60, 60 }, 40, 208, 258 },
        // Chips 172 wide: two never share a row of 346, so three chips make three rows.
        { "third row", { 150, 150, 150 }, 40, 264, 314 },
        { "capped at half the middle", { 300, 300, 300, 300, 300, 300 }, 200, 348, 328 },
    };
    for (const auto& c : cases)
    {
        ContentLayoutInput in;
        in.chipTextWidths = c.chips;
        const int hint = c.hint;
        // Gives the height just for a column of 360 and 0 for any other, so asking with a wrong
        // width makes the expected heights fail.
        in.hintHeight = [hint] (int col) { return col == 360 ? hint : 0; };
        const auto l = layoutContent (in);
        EXPECT_EQ (l.chipPartHeight, c.chipPart) << c.name;
        EXPECT_EQ (l.assistantPanel.getHeight(), c.panelHeight) << c.name;
        EXPECT_EQ (l.inspector.getHeight(), 656 - c.panelHeight) << c.name;
    }
}

TEST (ContentLayout, ChangeCardSizes)
{
    ContentLayoutInput in;
    in.cardVisible = true;
    in.cardFolded = true;
    const auto folded = layoutContent (in);
    EXPECT_EQ (folded.directionCard, R (396, 80, 260, 34));
    EXPECT_TRUE (folded.cardArea.isEmpty()); // the graph is not kept clear of a folded card

    in.cardFolded = false;
    // Below the limit of 366 the card is as high as its content.
    in.cardContentHeight = 200;
    EXPECT_EQ (layoutContent (in).directionCard, R (396, 80, 330, 200));

    // A canvas 60 high (middle 142, less the macros row and its gap) allows a card 24 high.
    in.height = 900 - 574 + 60;
    in.cardContentHeight = 500;
    const auto small = layoutContent (in);
    EXPECT_EQ (small.canvas.getHeight(), 60);
    EXPECT_EQ (small.directionCard.getHeight(), 24);
}

TEST (ContentLayout, NoSizeIsEverNegative)
{
    // The fixed seed makes each run go through the same inputs, so a failure can be repeated.
    juce::Random random (20261218);
    for (int i = 0; i < 3000; ++i)
    {
        ContentLayoutInput in;
        // nextInt leaves out its upper bound, so sizes run from 0 to 3000, and a window without
        // any width or height is among the possible cases.
        in.width = random.nextInt (3001);
        in.height = random.nextInt (3001);
        in.showPiano = random.nextBool();
        in.showLeftPanel = random.nextBool();
        in.showModules = random.nextBool();
        in.tempoVisible = random.nextBool();
        in.cardVisible = random.nextBool();
        in.cardFolded = random.nextBool();
        in.cardContentHeight = random.nextInt (2000);
        in.addKnobVisible = random.nextBool();
        in.usedMacroKnobs = random.nextInt (9);
        for (int c = random.nextInt (8); --c >= 0;)
            in.chipTextWidths.push_back (random.nextInt (400));
        in.hintHeight = [&] (int) { return 30; };
        const auto l = layoutContent (in);
        // The list is written by hand: a rectangle added to the layout is not checked until it is
        // added here. The used knobs have a varying count and get their own loop below.
        const R all[] = { l.brand, l.patchSelector, l.openButton, l.saveButton, l.folderButton, l.dividerBounds,
                          l.undoButton, l.redoButton, l.historyButton, l.settingsButton, l.tempoBox, l.statusTags,
                          l.stopButton, l.meters, l.keyboard, l.playingBar, l.middle, l.assistantPanel, l.inspector,
                          l.leftFoldTab, l.moduleBrowser, l.modulesFoldTab, l.canvas, l.macrosRow, l.macrosCaption,
                          l.addKnob, l.directionCard, l.cardArea, l.leftCard };
        for (const auto& r : all)
        {
            // Stops at the first bad rectangle and prints the window size that led to it.
            ASSERT_GE (r.getWidth(), 0) << in.width << " x " << in.height;
            ASSERT_GE (r.getHeight(), 0) << in.width << " x " << in.height;
        }
        for (const auto& r : l.usedKnobs)
            ASSERT_GE (r.getWidth(), 0);
        ASSERT_GE (l.keyWidth, 0.0f);
    }
}
} // namespace kt::ui
