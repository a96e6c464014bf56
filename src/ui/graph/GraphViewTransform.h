#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kt::ui
{
// The canvas's view transform: view = canvas x zoom + pan, with the targets a zoom animation
// moves towards and whether the user has moved the view since the patch was laid out.
struct GraphViewTransform
{
    float zoom = 1.0f;
    bool userMovedView = false;
    juce::Point<float> pan;
    float zoomTarget = 1.0f;
    juce::Point<float> panTarget;
    bool zoomAnimating = false;

    juce::AffineTransform viewTransform() const { return juce::AffineTransform (zoom, 0.0f, pan.x, 0.0f, zoom, pan.y); }
    // The inverse: a view point in canvas units.
    juce::Point<float> toCanvas (juce::Point<float> view) const { return (view - pan) / zoom; }
    juce::Point<float> toView (juce::Point<float> canvasPoint) const { return canvasPoint * zoom + pan; }
};
} // namespace kt::ui
