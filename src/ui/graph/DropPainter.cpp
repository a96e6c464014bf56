/*
 * Draws the feedback for a module dragged over the canvas, in view pixels, converting the areas
 * and marker ends from canvas units. With an insertion point, drawDropZones adds a marker and
 * caption to the dimmed graph; without one, drawDraggedOutline shows a dashed box at the pointer
 * instead. dropFeedbackArea measures those moving parts, so a change to the marker, caption or box
 * size has to be made there too.
 */
#include "ui/graph/DropPainter.h"

#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"

#include <algorithm>

namespace kt::ui
{
namespace
{
bool hasArea (juce::Rectangle<float> r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

juce::Font zoneFont()
{
    return fontHeight::uiFontOfWeight (600, 12.0f).toFont();
}

// The caption box under the insertion marker's middle m, in view pixels.
juce::Rectangle<float> zoneLabel (juce::Point<float> m, const juce::String& text)
{
    // Measured in the font the caption is drawn with. A text 60 wide gives a box 76 wide, whose
    // top lies 13 below the marker's dot of radius 6.
    const float width = textWidth (zoneFont(), text) + 16.0f;
    return { m.x - width / 2.0f, m.y + 19.0f, width, 22.0f };
}
} // namespace

juce::Rectangle<int> dropFeedbackArea (const DropFeedback& drop, const GraphViewTransform& view)
{
    if (! drop.over)
        return {};
    // The same box as in drawDraggedOutline: at zoom 0.5 it is 70 by 45, and the margin of 2 takes
    // in the half of the 1.5 stroke that lies outside.
    if (drop.zone == nullptr)
        return juce::Rectangle<float> (140.0f * view.zoom, 90.0f * view.zoom).withCentre (drop.point).expanded (2.0f).getSmallestIntegerContainer();
    const auto from = view.toView (drop.zone->from), to = view.toView (drop.zone->to);
    const auto m = (from + to) / 2.0f;
    // The margin of 6 covers the dot and the 9 wide glow. It comes before the union because a
    // vertical marker has no width, and getUnion ignores an empty rectangle.
    return juce::Rectangle<float> (from, to).expanded (6.0f).getUnion (zoneLabel (m, drop.zone->text)).expanded (2.0f).getSmallestIntegerContainer();
}

void drawDropZones (juce::Graphics& g, const DropFeedback& drop, const GraphViewTransform& view)
{
    if (! drop.over || drop.desc == nullptr)
        return;
    // Side 1 goes to the effects area; any other side goes to the voice.
    const bool effect = drop.desc->side == 1;
    juce::Rectangle<float> r;
    if (effect)
    {
        r = { drop.effectsArea.getX() - 16.0f, drop.effectsArea.getY() - 10.0f, std::max (drop.effectsArea.getWidth() + 32.0f, 0.0f),
              std::max (drop.effectsArea.getHeight() + 20.0f, 0.0f) };
    }
    else
    {
        r = drop.voiceFrame;
        const auto hint = drop.emptyHint;
        // The hint for an empty voice widens the frame, or stands in for it when the frame has no
        // area.
        if (hasArea (hint))
            r = hasArea (r) ? r.getUnion (hint.expanded (16.0f)) : hint.expanded (16.0f);
    }
    if (! hasArea (r))
        return;
    // From here on r is in view pixels like the canvas bounds, so the corners, dashes and caption
    // keep their size at any zoom.
    r = { view.toView (r.getTopLeft()), view.toView (r.getBottomRight()) };

    juce::Path dim;
    dim.addRectangle (drop.bounds);
    dim.addRoundedRectangle (r, 8.0f);
    // The even-odd rule leaves r as a hole in the dimmed canvas.
    dim.setUsingNonZeroWinding (false);
    g.setColour (juce::Colour (0xa80b0b0b));
    g.fillPath (dim);

    juce::Path box;
    box.addRoundedRectangle (r, 8.0f);
    g.setColour (juce::Colour (0x0dffd400));
    g.fillPath (box);
    static const float dashes[2] = { 6.0f, 4.0f };
    juce::Path outline;
    // The dashed stroke comes out as a closed shape, which is why it is filled and not stroked.
    juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (outline, box, dashes, 2);
    g.setColour (juce::Colour (0xffffd400));
    g.fillPath (outline);

    const juce::String caption = effect ? "DROP: THE EFFECTS CHAIN, OR A SEND" : "DROP: THE VOICE";
    const auto tagFont = fontHeight::displayFont (11.0f, 0.12f).toFont();
    const float w = textWidth (tagFont, caption) + 14.0f;
    // The tag straddles the top edge, 8 above and 8 below, and its dark fill hides the dashes
    // behind it, so it must be drawn after them.
    const juce::Rectangle<float> tag (r.getRight() - 14.0f - w, r.getY() - 8.0f, w, 16.0f);
    g.setColour (juce::Colour (0xff0b0b0b));
    g.fillRect (tag);
    g.setColour (juce::Colour (0xffffd400));
    g.setFont (tagFont);
    ui::drawText (g, caption, tag, juce::Justification::centred, false);

    if (drop.zone == nullptr)
        return;
    const auto from = view.toView (drop.zone->from), to = view.toView (drop.zone->to);
    const juce::Line<float> marker (from, to);
    g.setColour (juce::Colour (0x59ffd400));
    g.drawLine (marker, 9.0f);
    g.setColour (juce::Colour (0xffffd400));
    g.drawLine (marker, 3.0f);
    const auto m = (from + to) / 2.0f;
    g.fillEllipse (m.x - 6.0f, m.y - 6.0f, 12.0f, 12.0f);
    const auto label = zoneLabel (m, drop.zone->text);
    // The label takes the yellow already set for the marker and its dot.
    g.fillRoundedRectangle (label, 3.0f);
    g.setColour (juce::Colours::black);
    g.setFont (zoneFont());
    ui::drawText (g, drop.zone->text, label, juce::Justification::centred, false);
}

void drawDraggedOutline (juce::Graphics& g, const DropFeedback& drop, const GraphViewTransform& view)
{
    if (! drop.over || drop.zone != nullptr)
        return;
    // The size of the node about to be dropped, at the current zoom.
    const auto r = juce::Rectangle<float> (140.0f * view.zoom, 90.0f * view.zoom).withCentre (drop.point);
    static const float dashes[2] = { 5.0f, 4.0f };
    juce::Path box, dashed;
    box.addRectangle (r);
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, box, dashes, 2);
    g.setColour (juce::Colour (0xffffd400).withAlpha ((juce::uint8) 0xb2));
    g.fillPath (dashed);
}
} // namespace kt::ui
