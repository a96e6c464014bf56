/*
 * Draws a box with two step arrows around a patch title and its detail line, and turns clicks into
 * onStep or onOpen. patchSelectorZones() splits the box for both drawing and mouse handling.
 * mouseMove() and mouseExit() pass the zone to setHoverZone(), and paint() reads hoverZone to
 * light it up. The texts are read at paint time, so an owner that changes them must also ask for a
 * repaint.
 */
#include "ui/panels/PatchSelector.h"

#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/PanelLayouts.h"
#include "ui/panels/WidgetFrame.h"

namespace kt::editorparts
{
PatchSelector::PatchSelector()
{
    setName ("patchSelector");
    setComponentID ("patchSelector");
}

void PatchSelector::paint (juce::Graphics& g)
{
    using namespace ui;
    const auto b = widgetBounds (*this);
    drawFrame (g, b, palette::surface, palette::outline);
    const auto zones = patchSelectorZones (b);
    g.setColour (palette::outline);
    g.fillRect (juce::Rectangle<float> (zones.name.getX(), 0.0f, 1.0f, (float) getHeight()));
    g.fillRect (juce::Rectangle<float> (zones.name.getRight() - 1.0f, 0.0f, 1.0f, (float) getHeight()));
    // In the order of zoneAt(), so hoverZone serves as the index; the test below keeps -1 out.
    const juce::Rectangle<float> zoneBoxes[3] = { zones.left, zones.name, zones.right };
    if (hoverZone >= 0 && hoverZone < 3)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
        g.fillRect (zoneBoxes[hoverZone]);
    }
    const auto arrow = [&] (const char* icon, juce::Rectangle<float> zone, bool hovered) {
        drawIcon (g, icon, hovered ? palette::text : palette::dim, zone.getCentre() - juce::Point<float> (8.0f, 8.0f),
                  { 16.0f, 16.0f }, 1.7f);
    };
    arrow ("left", zones.left, hoverZone == 0);
    arrow ("right", zones.right, hoverZone == 2);

    auto names = zones.name.reduced (10.0f, 0.0f);
    // A name zone under 20 wide would have a negative width after the 10 pixel insets, so it
    // becomes 0.
    if (names.getWidth() < 0.0f)
        names = names.withSizeKeepingCentre (0.0f, names.getHeight());
    // Centres two lines of 17 + 13 = 30: a box 40 high leaves 5 above them.
    const float top = b.getY() + (b.getHeight() - 30.0f) / 2.0f;
    g.setColour (palette::text);
    drawFittedText (g, title, uiFontOfWeight (600, 13.5f).toFont(), names.withY (top).withHeight (17.0f).toNearestInt(),
                    juce::Justification::centredLeft, 1, 0.8f);
    g.setColour (palette::dim);
    drawFittedText (g, detail, uiFontOfWeight (400, 10.5f).toFont(), names.withY (top + 17.0f).withHeight (13.0f).toNearestInt(),
                    juce::Justification::centredLeft, 1, 0.8f);
}

void PatchSelector::setHoverZone (int zone)
{
    // Moves come often; without this test each one would repaint the box.
    if (zone == hoverZone)
        return;
    hoverZone = zone;
    repaint();
}

void PatchSelector::mouseMove (const juce::MouseEvent& e)
{
    setHoverZone (patchSelectorZones (getLocalBounds().toFloat()).zoneAt ((float) e.x));
}

void PatchSelector::mouseExit (const juce::MouseEvent&)
{
    setHoverZone (-1);
}

void PatchSelector::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag does not count as a click.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const auto zones = patchSelectorZones (getLocalBounds().toFloat());
    const auto x = (float) e.x;
    if (x < zones.left.getRight())
    {
        if (onStep)
            onStep (-1);
    }
    else if (x < zones.right.getX())
    {
        if (onOpen)
            onOpen();
    }
    else if (onStep)
    {
        onStep (1);
    }
}
} // namespace kt::editorparts
