/*
 * Gives widgets a common frame: a 100 by 24 component gets a box of 99 by 23 at 0.5, 0.5, and the
 * outline is drawn after the fill so that it stays on top.
 */
#include "ui/panels/WidgetFrame.h"

#include <algorithm>

namespace kt::editorparts
{
juce::Rectangle<float> widgetBounds (const juce::Component& c)
{
    return { 0.5f, 0.5f, std::max (0.0f, (float) c.getWidth() - 1.0f), std::max (0.0f, (float) c.getHeight() - 1.0f) };
}

void drawFrame (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour fill, juce::Colour outline)
{
    g.setColour (fill);
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);
}
} // namespace kt::editorparts
