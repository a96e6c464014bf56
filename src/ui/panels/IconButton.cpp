/*
 * Paints a button as an optional frame, a centred icon and an optional notice dot, in that order,
 * so the dot covers the icon's corner. The framed and dot flags are plain fields, so changing one
 * needs a repaint to show.
 */
#include "ui/panels/IconButton.h"

#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/panels/WidgetFrame.h"

namespace kt::editorparts
{
IconButton::IconButton (const juce::String& iconName) : juce::Button (iconName), icon (iconName)
{
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using namespace ui;
    const auto b = widgetBounds (*this);
    if (isEnabled())
    {
        // Pressed wins over hovered, and hovered over the resting frame.
        if (down)
            drawFrame (g, b, palette::surface.brighter (0.12f), palette::edge.brighter (0.25f));
        else if (highlighted)
            drawFrame (g, b, palette::surface, palette::edge.brighter (0.25f));
        else if (framed)
            drawFrame (g, b, palette::surface, palette::outline);
    }
    else if (framed)
    {
        drawFrame (g, b, down ? palette::surface.brighter (0.12f) : palette::surface, palette::outline);
    }
    const auto colour = isEnabled() ? palette::text : palette::dim.withAlpha ((juce::uint8) 0x80);
    // Half of the 18 by 18 size is taken off the centre to get the icon's top left corner.
    drawIcon (g, icon, colour, b.getCentre() - juce::Point<float> (9.0f, 9.0f), { 18.0f, 18.0f }, 1.7f);
    if (dot)
    {
        // An 11 pixel disc in the window colour leaves a 2 pixel ring around the 7 pixel dot.
        const juce::Rectangle<float> outer (b.getRight() - 11.0f, 0.5f, 11.0f, 11.0f);
        g.setColour (palette::window);
        g.fillEllipse (outer);
        g.setColour (palette::accent);
        g.fillEllipse (outer.getRight() - 9.0f, outer.getY() + 2.0f, 7.0f, 7.0f);
    }
}
} // namespace kt::editorparts
