/*
 * Splits a panel's bounds into boxes by taking widths in a fixed order, each limited to what is
 * left, so that narrow panels give empty boxes rather than overlapping ones.
 */
#include "ui/panels/PanelLayouts.h"

#include <algorithm>

namespace kt::editorparts
{
int SelectorZones::zoneAt (float x) const
{
    // Zones are half open: in bounds from 0 to 100, x 30 is already the name and 100 is outside.
    if (x < left.getX() || x >= right.getRight())
        return -1;
    if (x < left.getRight())
        return 0;
    if (x < right.getX())
        return 1;
    return 2;
}

SelectorZones patchSelectorZones (juce::Rectangle<float> bounds)
{
    SelectorZones z;
    auto rest = bounds;
    z.left = rest.removeFromLeft (std::min (rest.getWidth(), 30.0f));
    z.right = rest.removeFromRight (std::min (rest.getWidth(), 30.0f));
    z.name = rest;
    return z;
}

StatusTagBoxes statusTagBoxes (juce::Rectangle<float> bounds, float statusTextWidth, float playingTextWidth)
{
    const float pw = playingTextWidth + 18.0f;
    const float width = bounds.getWidth();
    const float row = std::min (24.0f, bounds.getHeight());
    const float y = bounds.getY() + (bounds.getHeight() - row) / 2.0f;
    StatusTagBoxes b;
    // The 22 is the gap of 8 plus the pill's extra 14, so a long status text gives way before the
    // pill does.
    const float statusWidth = std::max (0.0f, std::min ({ statusTextWidth + 18.0f, width - pw - 22.0f, width }));
    b.status = { bounds.getX(), y, statusWidth, row };
    float rest = width - statusWidth;
    const float gap = std::min (rest, 8.0f);
    rest -= gap;
    b.pill = { b.status.getRight() + gap, y, std::max (0.0f, std::min (rest, pw + 14.0f)), row };
    return b;
}
} // namespace kt::editorparts
