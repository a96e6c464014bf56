/*
 * Draws a one-line caption in the accent colour and converts it to upper case at paint time, so
 * the caption member keeps its own spelling and a changed caption shows at the next repaint.
 */
#include "ui/panels/RowCaption.h"

#include "patch/UnicodeText.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

namespace kt::editorparts
{
RowCaption::RowCaption (const juce::String& text) : caption (text)
{
    setName ("macrosCaption");
    setComponentID ("macrosCaption");
    setInterceptsMouseClicks (false, false);
}

void RowCaption::paint (juce::Graphics& g)
{
    g.setColour (ui::palette::accent);
    ui::drawFittedText (g, toUpperCaseText (caption), ui::displayFont (13.0f, 0.12f).toFont(), getLocalBounds(),
                        juce::Justification::centredLeft, 1, 1.0f);
}
} // namespace kt::editorparts
