#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kt::ui
{
// A cable along a path (canvas units): a shadow 2.6 wider, 1 right and 3 down, under the core
// stroke of the width in the colour; dashed 7-4 for a modulation, both at the opacity.
void drawCable (juce::Graphics& g, const juce::Path& path, juce::Colour colour, bool dashed, float alpha, float width);
// The plug at a cable's end: a disc of 9 in the colour, ringed in black, at the opacity.
void drawPlug (juce::Graphics& g, juce::Colour colour, juce::Point<float> p, float alpha);
} // namespace kt::ui
