/*
 * Computes the rectangle of each control in the content from the window size and a few visibility
 * flags, without touching any component. layoutContent cuts the area from the outside in: top bar,
 * keyboard and playing bar strips from the bottom, left and right columns, then canvas and macros
 * row in the centre. Horizontal runs are handed out by a small cursor that clamps each request to
 * the space left, so a narrow window shrinks boxes to zero instead of giving negative sizes. The
 * macros row is laid out last, because it reads a box that the earlier steps have set.
 */
#include "ui/editor/ContentLayout.h"

namespace kt::ui
{
namespace
{
int nonNegative (int v) { return juce::jmax (0, v); }

// Takes boxes from the left of a run; a box never takes more than what is left.
struct Run
{
    // The right end is exclusive. For x 16 and right 100, take (200) returns 16 and moves x to
    // 100, a box 84 wide.
    int x, right;

    int take (int size)
    {
        const int s = juce::jlimit (0, nonNegative (right - x), size);
        const int at = x;
        x += s;
        return at;
    }
    // Tells the width that take would give without moving x, so it has to be asked before take.
    int width (int size) const { return juce::jlimit (0, nonNegative (right - x), size); }
    void gap (int size) { x += width (size); }
};

juce::Rectangle<int> box (int x, int y, int w, int h) { return { x, y, nonNegative (w), nonNegative (h) }; }

// The chip part of the assistant panel: the suggestion chips wrap in rows of the column width.
int chipPart (const std::vector<int>& textWidths, int col)
{
    if (textWidths.empty())
        return 178;
    int x = 68, extraRows = 0;
    for (const int tw : textWidths)
    {
        // The cap lets a long chip end exactly at the right margin: for a column of 360 it is 278,
        // and 68 + 278 = 346 = 360 - 14.
        const int w = juce::jmin (col - 82, tw + 22);
        // The test x > 68 keeps the first chip of a row from wrapping. For a column of 360 and
        // three texts of 100, each chip is 122 wide: they start at 68 and 196, the third would end
        // at 446, past 346, so it wraps and the result is 208 + 28 = 236.
        if (x + w > col - 14 && x > 68)
        {
            ++extraRows;
            x = 68;
        }
        x += w + 6;
    }
    return 208 + 28 * extraRows;
}

void layoutTopBar (const ContentLayoutInput& in, int barHeight, ContentLayout& out)
{
    const int rowY = nonNegative ((barHeight - 36) / 2);
    const int rowH = juce::jmin (36, barHeight);
    Run run { 16, 16 + nonNegative (in.width - 32) };
    const auto next = [&] (int size, int height = -1) {
        // The width is read first because take moves the cursor.
        const int w = run.width (size);
        return box (run.take (size), rowY, w, height < 0 ? rowH : height);
    };
    out.brand = next (in.tempoVisible ? 150 : 342);
    out.patchSelector = next (264);
    run.gap (10);
    for (auto* button : { &out.openButton, &out.saveButton, &out.folderButton })
    {
        *button = next (36);
        run.gap (6);
    }
    const int slotWidth = run.width (9);
    const int slot = run.take (9);
    // The line sits 4 units into its slot, so it needs at least 5 units and is left empty
    // otherwise.
    out.dividerBounds = slotWidth >= 5 ? box (slot + 4, rowY + 6, 1, juce::jmin (24, nonNegative (rowH - 6))) : juce::Rectangle<int>();
    run.gap (4);
    for (auto* button : { &out.undoButton, &out.redoButton, &out.historyButton, &out.settingsButton })
    {
        *button = next (36);
        run.gap (4);
    }
    run.gap (8);
    if (in.tempoVisible)
    {
        out.tempoBox = next (190);
        run.gap (12);
    }
    // From the right end: the meters, a gap, the stop button; the status tags take the rest.
    int right = run.right;
    // Each size is limited by run.x, so the right group never runs over the controls placed from
    // the left. At width 1440 the run ends at 1424: meters start at 1204, the stop button at 1170,
    // and the tags end at 1162.
    const int metersW = juce::jlimit (0, nonNegative (right - run.x), 220);
    right -= metersW;
    out.meters = box (right, rowY, metersW, rowH);
    right -= juce::jlimit (0, nonNegative (right - run.x), 10);
    const int stopW = juce::jlimit (0, nonNegative (right - run.x), 24);
    right -= stopW;
    out.stopButton = box (right, rowY + 6, stopW, juce::jmin (24, nonNegative (rowH - 6)));
    out.statusTags = box (run.x, rowY, right - 8 - run.x, rowH);
}

void layoutMacros (const ContentLayoutInput& in, ContentLayout& out)
{
    const auto& row = out.macrosRow;
    // Height of the caption block: 18 for the caption alone, or 18 + 9 + 25 = 52 with the add
    // knob, centred in the row's 76.
    const int b = in.addKnobVisible ? 52 : 18;
    out.macrosCaption = box (row.getX(), row.getY() + (76 - b) / 2, juce::jmin (78, row.getWidth()), 18);
    out.addKnob = in.addKnobVisible ? box (row.getX(), out.macrosCaption.getBottom() + 9, juce::jmin (58, row.getWidth()), 25)
                                    : juce::Rectangle<int>();
    int x = row.getX() + juce::jmin (86, row.getWidth());
    int free = nonNegative (row.getRight() - x);
    for (int k = in.usedMacroKnobs; k > 0; --k)
    {
        // Each knob gets an equal share of what is left after the gaps, worked out anew so that
        // rounding leftovers reach later knobs. With 500 free and three knobs the widths are 158,
        // 159 and 159. Below 40 each, the space runs out and the last boxes may have no width, but
        // there is still one box per knob.
        const int w = juce::jmin (free, juce::jlimit (40, 220, (free - 12 * (k - 1)) / k));
        out.usedKnobs.push_back (box (x, row.getY() + 2, w, 72));
        const int step = juce::jmin (free, w + 12);
        x += step;
        free -= step;
    }
}
} // namespace

ContentLayout layoutContent (const ContentLayoutInput& in)
{
    ContentLayout out;
    const int W = nonNegative (in.width), H = nonNegative (in.height);
    const int barHeight = juce::jmin (H, 56);
    layoutTopBar (in, barHeight, out);
    out.lineYs.push_back (56);

    // The rest is cut from the bottom: keyboard strip, then the playing bar's strip.
    int restTop = barHeight, restBottom = H;
    if (in.showPiano)
    {
        const int strip = juce::jmin (120, restBottom - restTop);
        restBottom -= strip;
        out.keyboard = box (12, restBottom + 10, W - 24, juce::jmin (100, strip - 10));
        out.keyWidth = (float) out.keyboard.getWidth() / 43.0f;
        out.lineYs.push_back (H - 120);
    }
    const int barStrip = juce::jmin (44, restBottom - restTop);
    restBottom -= barStrip;
    out.playingBar = box (16, restBottom + 6, W - 32, juce::jmin (32, barStrip - 6));
    out.lineYs.push_back (out.playingBar.getY() - 7);

    // At 1440 by 900 with the piano shown, the strips leave 56 to 736, so this box spans 68 to 724
    // with 12 units of margin on both sides.
    out.middle = box (12, barHeight + 12, W - 24, restBottom - restTop - 24);
    const auto& mid = out.middle;
    Run run { mid.getX(), mid.getRight() };

    if (in.showLeftPanel)
    {
        const int col = juce::jmin (360, mid.getWidth());
        out.chipPartHeight = chipPart (in.chipTextWidths, col);
        const int hint = in.hintHeight ? in.hintHeight (col) : 0;
        // The assistant gets at most half of the middle height; the inspector below takes the
        // remainder, so the two fill the column exactly.
        const int panelH = juce::jlimit (0, mid.getHeight() / 2, out.chipPartHeight + hint + 10);
        out.assistantPanel = box (mid.getX(), mid.getY(), col, panelH);
        out.inspector = box (mid.getX(), mid.getY() + panelH, col, mid.getHeight() - panelH);
        const auto column = box (mid.getX(), mid.getY(), col, mid.getHeight());
        // An open column's tab lies in the 12-unit gap beside it and takes nothing from the run. A
        // folded column is replaced by a tab of up to 16 units that does use up space.
        out.leftFoldTab = box (column.getRight(), column.getY() + column.getHeight() / 2 - 20, 12, 40);
        out.leftCard = column;
        run.take (col);
    }
    else
    {
        out.leftFoldTab = box (mid.getX(), mid.getY(), juce::jmin (16, mid.getWidth()), mid.getHeight());
        run.take (16);
    }
    run.gap (12);

    if (in.showModules)
    {
        const int w = juce::jlimit (0, nonNegative (run.right - run.x), 196);
        run.right -= w;
        out.moduleBrowser = box (run.right, mid.getY(), w, mid.getHeight());
        out.modulesFoldTab = box (run.right - 12, out.moduleBrowser.getCentreY() - 20, 12, 40);
    }
    else
    {
        const int w = juce::jlimit (0, nonNegative (run.right - run.x), 16);
        run.right -= w;
        out.modulesFoldTab = box (run.right, mid.getY(), w, mid.getHeight());
    }
    run.right -= juce::jlimit (0, nonNegative (run.right - run.x), 12);

    // With both columns open at width 1440, the left one ends at 372 and the browser starts at
    // 1232; less a gap of 12 each, the centre runs from 384 to 1220.
    const auto centre = box (run.x, mid.getY(), run.right - run.x, mid.getHeight());
    const int macrosH = juce::jmin (76, centre.getHeight());
    const int macrosTop = centre.getBottom() - macrosH;
    out.canvas = box (centre.getX(), centre.getY(), centre.getWidth(), macrosTop - juce::jmin (6, macrosTop - centre.getY()) - centre.getY());
    out.macrosRow = box (centre.getX() + 12, macrosTop, centre.getWidth() - 12, macrosH);

    if (in.cardVisible)
    {
        // An unfolded card may fill two thirds of the canvas height less 24: a canvas of 574
        // allows 366.
        const int m = 2 * nonNegative (out.canvas.getHeight() - 24) / 3;
        const int w = in.cardFolded ? 260 : 330;
        const int h = in.cardFolded ? juce::jmin (34, m) : juce::jmin (m, nonNegative (in.cardContentHeight));
        out.directionCard = box (out.canvas.getX() + 12, out.canvas.getY() + 12, w, h);
        // The same box in canvas coordinates. It stays empty while the card is folded or hidden.
        if (! in.cardFolded)
            out.cardArea = out.directionCard - out.canvas.getPosition();
    }
    layoutMacros (in, out);
    return out;
}
} // namespace kt::ui
