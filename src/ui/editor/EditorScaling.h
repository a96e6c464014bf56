#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// How the editor maps its content, laid out in logical units on a 1440 x 900 design, to window
// pixels. Pure functions of the window, the displays and the user's choices.
namespace kt::ui::scaling
{
constexpr int designWidth = 1440;
constexpr int designHeight = 900;
constexpr int minimumContentHeight = 700;
constexpr float minScale = 0.6f, maxScale = 2.0f;
constexpr float minZoom = 0.7f, maxZoom = 1.1f;

// True when a window of the design size at this scale, with its frame, fits the user area; an
// area without a size counts as fitting.
bool fitsUserArea (float scale, int designW, int designH, int areaWidth, int areaHeight);

// The first window scale: the stored scale (clamped) when it fits some display, else the largest
// of the listed scales that fits one, never above the stored scale; the stored scale without
// displays.
float firstWindowScale (float storedScale, const std::vector<juce::Rectangle<int>>& userAreas);

// The largest content zoom that a window of W x H pixels allows.
float contentZoomLimit (bool fixedShape, float windowWidth, float windowHeight);

// Where the content goes: its logical size and the uniform scale and centring that put it in
// the window.
struct ContentPlacement
{
    float logicalWidth = designWidth;
    float logicalHeight = designHeight;
    float scale = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;

    juce::AffineTransform transform() const
    {
        return juce::AffineTransform::scale (scale).translated (offsetX, offsetY);
    }
};
ContentPlacement placeContent (bool fixedShape, float zoom, float windowWidth, float windowHeight);

// A stored zoom made usable: clamped, 1 when it is not a finite number.
float sanitiseZoom (double zoom);
} // namespace kt::ui::scaling
