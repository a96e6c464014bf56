/*
 * Draws the knob first, then its value text on top.
 */
#include "ui/controls/ValueKnob.h"

#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

namespace kt::ui
{
void ValueKnob::paint (juce::Graphics& g)
{
    Knob::paint (g);
    const auto area = getLocalBounds().toFloat();
    const float r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    g.setColour (juce::Colour (palette::text));
    // The font grows with the radius up to 11: a radius of 20 gives 8.4, one of 40 gives 11.
    drawFittedText (g, getTextFromValue (getValue()), monoFont (juce::jmin (0.42f * r, 11.0f)).toFont(),
                    area.reduced (0.35f * r).toNearestInt(), juce::Justification::centred, 1, 0.7f);
}
} // namespace kt::ui
