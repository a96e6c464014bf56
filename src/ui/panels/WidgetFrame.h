#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::editorparts
{
// The widgets' drawing box: the local bounds inset by 0.5 on the left and top, one smaller in
// each direction (never below 0), so that a one-unit outline falls on whole pixels.
juce::Rectangle<float> widgetBounds (const juce::Component& c);

// A widget frame: the box filled with corner 3, then a one-unit outline of it.
void drawFrame (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour fill, juce::Colour outline);
} // namespace kt::editorparts
