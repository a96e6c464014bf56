#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kt::ui
{
// Strokes the named line icon (designed in a 24 x 24 box) in the colour, scaled to the smaller
// side of the box {topLeft, size} and centred in it. stroke is relative to the 24-unit design;
// the line is never thinner than 0.75 x stroke. An unknown name draws nothing.
void drawIcon (juce::Graphics& g, const juce::String& name, juce::Colour colour, juce::Point<float> topLeft,
               juce::Point<float> size, float stroke);

// The outline drawIcon fills for those arguments at pixelScale device pixels per unit (the
// stroke's curves are flattened for that scale); empty for an unknown name.
juce::Path iconOutline (const juce::String& name, juce::Point<float> topLeft, juce::Point<float> size, float stroke, float pixelScale);

// The path of an icon in its 24 x 24 design box; empty for an unknown name.
juce::Path iconPath (const juce::String& name);

// The product mark centred in the area; background is the colour behind it, which cuts out the
// rings at the two ends of the curve.
void drawBrandMark (juce::Graphics& g, juce::Colour background, juce::Rectangle<float> area);
} // namespace kt::ui
