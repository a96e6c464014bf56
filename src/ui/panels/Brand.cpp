/*
 * Paints a mark, a name and a tagline from left to right inside whatever width the component has,
 * each measured against the room left by the pieces before it.
 */
#include "ui/panels/Brand.h"

#include "ui/look/Icons.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

#include <algorithm>

namespace kt::editorparts
{
Brand::Brand()
{
    setName ("brand");
    setComponentID ("brand");
    setInterceptsMouseClicks (false, false);
}

void Brand::paint (juce::Graphics& g)
{
    using namespace ui;
    const float w = (float) getWidth(), h = (float) getHeight();
    // Zero from a width of 30 up; below that the 30-unit mark is centred and overhangs both sides
    // equally, so at width 20 it starts at -5.
    const float markX = std::min (0.0f, (w - 30.0f) / 2.0f);
    drawBrandMark (g, palette::window, { markX, (h - 30.0f) / 2.0f, 30.0f, 30.0f });
    float x = markX + 30.0f;
    x += std::min (std::max (0.0f, w - x), 8.0f);
    juce::SharedResourcePointer<Typefaces> faces;
    const auto nameFont = optionsForFace (faces->face (Typefaces::jostSemiBold), 22.0f).toFont().withExtraKerningFactor (0.01f);
    const float nameWidth = std::min (std::max (0.0f, w - x), textWidth (nameFont, "MARLIN") + 2.0f);
    g.setColour (palette::text);
    g.setFont (nameFont);
    ui::drawText (g, "MARLIN", juce::Rectangle<float> (x, 0.0f, nameWidth, h), juce::Justification::centredLeft, false);
    x += nameWidth;
    x += std::min (std::max (0.0f, w - x), 8.0f);
    const auto tagFont = uiFontOfWeight (500, 10.0f).toFont().withExtraKerningFactor (0.12f);
    const juce::String tagline = juce::String ("MODULAR") + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + "EXPLAINED";
    // The tagline is drawn whole or not at all: x has already passed the mark, the name and both
    // gaps, so w - x is the room left.
    if (textWidth (tagFont, tagline) <= w - x)
    {
        g.setColour (palette::dim);
        g.setFont (tagFont);
        ui::drawText (g, tagline, juce::Rectangle<float> (x, 3.0f, w - x, h - 3.0f), juce::Justification::centredLeft, false);
    }
}
} // namespace kt::editorparts
