/*
 * Turns the window size and the stored display choices into the numbers the editor is drawn with.
 * The window scale is picked from the display areas, while placeContent turns a window size and a
 * zoom into a logical size, a scale and an offset. It takes its zoom cap from contentZoomLimit,
 * and both work out the same fit factor m, so the two formulas have to change together. No state
 * is kept between calls.
 */
#include "ui/editor/EditorScaling.h"

#include <cmath>

namespace kt::ui::scaling
{
// The comparison is strict: at scale 1 the 1440 x 900 design needs an area of at least 1448 x 934.
bool fitsUserArea (float scale, int designW, int designH, int areaWidth, int areaHeight)
{
    if (areaWidth <= 0 || areaHeight <= 0)
        return true;
    // 7 and 33 leave room for the window frame and title bar.
    return juce::roundToInt ((float) designW * scale) + 7 < areaWidth
           && juce::roundToInt ((float) designH * scale) + 33 < areaHeight;
}

float firstWindowScale (float storedScale, const std::vector<juce::Rectangle<int>>& userAreas)
{
    const float s = juce::jlimit (minScale, maxScale, storedScale);
    if (userAreas.empty())
        return s;
    const auto fitsSomewhere = [&] (float x) {
        for (const auto& area : userAreas)
            if (fitsUserArea (x, designWidth, designHeight, area.getWidth(), area.getHeight()))
                return true;
        return false;
    };
    if (fitsSomewhere (s))
        return s;
    // The list rises, so the last hit is the largest; 0.6 stays when nothing fits. A stored 0.9 on
    // a 1280 x 720 area ends at 0.75 (1087 x 708 with the frame).
    float best = 0.6f;
    for (const float x : { 0.60f, 0.75f, 0.90f, 1.00f, 1.25f, 1.50f, 1.75f, 2.00f })
        if (fitsSomewhere (x))
            best = x;
    return juce::jmin (best, s);
}

float contentZoomLimit (bool fixedShape, float w, float h)
{
    if (fixedShape)
        return 1.0f;
    const float m = juce::jlimit (0.3f, 2.0f, juce::jmin (w / designWidth, h / designHeight));
    // Zoom above 1 needs a window wider in shape than the design: 1920 x 900 gives m = 1 and a
    // limit of 900 / 700, about 1.29, while 1440 x 900 stays at 1.
    return juce::jmax (1.0f, juce::jmin (h / minimumContentHeight, w / designWidth) / m);
}

ContentPlacement placeContent (bool fixedShape, float zoom, float w, float h)
{
    ContentPlacement p;
    const float z = contentZoomLimit (fixedShape, w, h);
    if (fixedShape)
    {
        // The limit is 1 here, so a zoom can only shrink: 0.8 lays out 1800 x 1125 units, drawn at
        // 0.8 in a 1440 x 900 window.
        const float hz = juce::jmin (z, zoom);
        p.logicalWidth = designWidth / hz;
        p.logicalHeight = designHeight / hz;
        p.scale = juce::jmin (h / p.logicalHeight, w / p.logicalWidth);
    }
    else
    {
        const float m = juce::jlimit (0.3f, 2.0f, juce::jmin (w / designWidth, h / designHeight));
        p.scale = juce::jmin (z, zoom) * m;
        // The window's size in logical units, which the content fills exactly unless a limit below
        // changes it.
        const float t = w / p.scale, u = h / p.scale;
        // Never narrower than the design, never lower than 700, never wider than 2.6 times the
        // height and never higher than wide.
        p.logicalWidth = juce::jlimit ((float) designWidth, juce::jmax ((float) designWidth, 2.6f * juce::jmax (u, (float) minimumContentHeight)), t);
        // Uses the width already limited above, so the order matters. The inner jmax keeps the
        // upper bound from falling below the lower one.
        p.logicalHeight = juce::jlimit ((float) minimumContentHeight, juce::jmax ((float) minimumContentHeight, p.logicalWidth), u);
    }
    p.offsetX = (w - p.logicalWidth * p.scale) / 2.0f;
    p.offsetY = (h - p.logicalHeight * p.scale) / 2.0f;
    return p;
}

float sanitiseZoom (double zoom)
{
    // Tested before the clamp, because NaN compares false with both bounds and would pass through
    // jlimit.
    if (! std::isfinite (zoom))
        return 1.0f;
    return juce::jlimit (minZoom, maxZoom, (float) zoom);
}
} // namespace kt::ui::scaling
