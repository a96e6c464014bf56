#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace kt::ui
{
// A node drawn once into an image and drawn from it while nothing on the node changes.
struct NodeImage
{
    juce::Image image;
    float scale = 0.0f;
    bool stale = true;
    // Filled by the painter: the part of image holding ink, where it sits relative to the
    // node's top-left in canvas units, the overview mode it was drawn in, and node-relative
    // areas to redraw in place.
    juce::Image trimmed;
    juce::Point<float> offset;
    bool overview = false;
    juce::RectangleList<float> dirtyAreas;
};

// Draws a node in canvas units; the image painter sets up the transform into the image.
using NodeDrawing = std::function<void (juce::Graphics&)>;

// Node image rules: the pixel scale an image is drawn at (the context's, at most 3), and what a
// paint does with an image.
float imageScaleFor (float physicalScale);
enum class ImageUse
{
    draw,     // up to date
    render,   // must be drawn anew now (missing, stale, other overview mode)
    drifted   // only the scale moved too far: drawn anew when the paint's budget allows
};
ImageUse imageUseFor (const NodeImage& image, float physicalScale, bool overview);

// Draws the node at bounds (canvas units) anew into the image at the pixel scale, in the
// overview mode given, with a margin for what reaches past the node, and trims it to its ink.
void renderNodeImage (NodeImage& image, const NodeDrawing& draw, juce::Rectangle<float> bounds, float scale, bool overview);
// Draws the node from its image at bounds: drawn anew first when the image is missing, stale
// or of the other mode, or (while budget lasts, each use spending one) when the scale drifted;
// its dirty areas repaired in place otherwise. Returns whether draw ran.
bool drawNodeImage (juce::Graphics& g, NodeImage& image, const NodeDrawing& draw, int& budget, juce::Rectangle<float> bounds,
                    bool overview);
} // namespace kt::ui
