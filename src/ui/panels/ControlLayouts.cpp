/*
 * Computes boxes from plain numbers, with no component or drawing state involved. Column widths
 * are clamped to the room left, so a narrow widget squeezes columns towards zero. In the tempo box
 * and the playing bar the columns are cut from a shrinking rectangle, so the order of the cuts
 * decides which box gives way first.
 */
#include "ui/panels/ControlLayouts.h"

#include <algorithm>

namespace kt::editorparts
{
MetersLayout metersLayout (juce::Rectangle<float> b)
{
    MetersLayout m;
    const float W = b.getWidth(), H = b.getHeight();
    m.g = std::min (W, 112.0f);
    m.gx = b.getX() + W - m.g;
    m.textRight = b.getX() + (W - m.g) - std::min (W - m.g, 8.0f);
    const float mid = b.getY() + H / 2.0f;
    m.line1 = { b.getX(), mid - 15.0f, W, 15.0f };
    m.line2 = { b.getX(), mid, W, 15.0f };
    m.barX = m.gx + 3.0f;
    m.barWidth = std::max (0.0f, m.g - 6.0f);
    m.leftBarY = mid + 1.0f;
    m.rightBarY = m.leftBarY + 8.0f;
    const float s = std::min (W, 116.0f);
    m.sensitive = { b.getRight() - s, b.getY(), s, H };
    // The scale's 36 dB over the bar's width: 106 px from W = 112 up, W - 6 below. At W of 6 or
    // less the bar has no width and the factor is 0, which avoids a division by zero.
    m.dbPerPixel = W >= 112.0f ? 36.0f / 106.0f : (W > 6.0f ? 36.0f / (W - 6.0f) : 0.0f);
    return m;
}

TempoBoxLayout tempoBoxLayout (int w, int h)
{
    TempoBoxLayout t;
    const int r = (h - 24) / 2;
    const int tapColumn = std::min (w, 40);
    t.band = { 0, r, w, 24 };
    t.tap = { w - tapColumn + 2, r + 2, std::max (0, tapColumn - 4), 20 };
    juce::Rectangle<int> rest (0, r, w - tapColumn, 24);
    rest.removeFromLeft (std::min (rest.getWidth(), 6));
    t.caption = rest.removeFromLeft (std::min (rest.getWidth(), 58));
    t.unit = rest.removeFromRight (std::min (rest.getWidth(), 32));
    // The value gets what the others leave: 14 px at w = 150, and nothing at 136 or less.
    t.value = rest;
    return t;
}

namespace
{
// Columns taken in turn from one side: each as wide as asked, or as what is left.
struct Columns
{
    juce::Rectangle<int> rest;
    bool fromLeft;
    juce::Rectangle<int> take (int width)
    {
        width = std::min (width, rest.getWidth());
        return fromLeft ? rest.removeFromLeft (width) : rest.removeFromRight (width);
    }
    juce::Rectangle<int> centred (int columnWidth, int w, int h)
    {
        return take (columnWidth).withSizeKeepingCentre (w, h);
    }
};

juce::Rectangle<int> dividerOf (juce::Rectangle<int> column, int y, int h)
{
    return { column.getX(), y + 6, column.getWidth(), std::max (0, h - 12) };
}
} // namespace

PlayingBarLayout playingBarLayout (juce::Rectangle<int> b)
{
    PlayingBarLayout p;
    const int y = b.getY(), H = b.getHeight();
    Columns left { b, true };
    p.caption = left.take (78);
    p.voiceMode = left.centred (80, 80, 24);
    left.take (14);
    int k = 0;
    // With H = 34 and a 78 px column the dial is 30 px square, and the text starts 37 px in and is
    // 41 wide. k runs on through both knob loops, whose 5 + 4 calls fill the nine slots exactly.
    const auto knobAt = [&] (int width) {
        const auto column = left.take (width);
        const int cw = column.getWidth(), d = std::min (cw, H), gap = std::min (cw - d, 3);
        p.dials[(size_t) k] = { column.getX() + 2, y + 2, std::max (0, d - 4), std::max (0, H - 4) };
        p.texts[(size_t) k] = { column.getX() + d + gap, y, cw - d - gap, H };
        ++k;
    };
    for (int i = 0; i < 5; ++i)
        knobAt (78);
    left.take (4);
    p.voiceDivider = dividerOf (left.take (1), y, H);
    left.take (10);
    p.arpOn = left.centred (56, 56, 22);
    left.take (8);
    p.arpMode = left.centred (88, 88, 24);
    left.take (8);
    for (const int width : { 80, 82, 72, 72 })
        knobAt (width);

    // Starts again from the full bounds, so neither group sees the other: the left one takes 1043
    // px and the right one 345, and they need 1388 px to stand clear of each other.
    Columns right { b, false };
    p.octaveArea = right.centred (78, 78, 22);
    p.octaveDown = p.octaveArea.withWidth (16);
    p.octaveUp = p.octaveArea.withTrimmedLeft (p.octaveArea.getWidth() - 16);
    right.take (8);
    p.piano = right.centred (42, 42, 22);
    right.take (6);
    p.keys = right.centred (88, 88, 22);
    right.take (6);
    p.hold = right.centred (64, 64, 22);
    right.take (8);
    p.keysCaption = right.take (34);
    right.take (10);
    p.keysDivider = dividerOf (right.take (1), y, H);
    return p;
}
} // namespace kt::editorparts
