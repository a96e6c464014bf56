/*
 * Draws what surrounds the patch on the canvas: background, dot grid, zone labels, linking banner,
 * empty-patch hint, and the help line with the view buttons. Each function paints straight from
 * its arguments; the one thing kept between calls is the set of parsed button icons. The view
 * button index ties the code together: viewButtonBounds places a button, viewButtonIcon gives its
 * shape, and drawViewControls matches the same index to the hover and on states. drawZoneLabels
 * works out the zones from the model's nodes and hands each one to drawZoneLabel.
 */
#include "ui/graph/ViewPaint.h"

#include "ui/graph/GraphPaint.h"

#include "patch/UnicodeText.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kt::ui
{
using namespace canvasColours;

namespace
{
juce::Colour colourOf (uint32_t argb) { return juce::Colour (argb); }

// Snaps the edges to whole coordinates; it has nothing to do with round corners.
juce::Rectangle<float> roundedRect (juce::Rectangle<float> r)
{
    return r.toNearestInt().toFloat();
}
} // namespace

void fillCanvasBackground (juce::Graphics& g, juce::Rectangle<float> r)
{
    // The rounded rectangle of corner 4, as straight parts and four corner quarters: one edge
    // table of the whole canvas would cost more than everything drawn on it.
    constexpr float c = 4.0f;
    // Under 8 in either direction the corner squares would overlap, so a small area is filled in
    // one go with the radius cut to half its shorter side.
    if (r.getWidth() < 2.0f * c || r.getHeight() < 2.0f * c)
    {
        g.fillRoundedRectangle (r, std::min ({ c, r.getWidth() / 2.0f, r.getHeight() / 2.0f }));
        return;
    }
    // The parts meet without overlapping, so a translucent colour is not laid down twice. For 100
    // x 60 they are a 100 x 52 band, two 92 x 4 strips and four 4 x 4 corners.
    g.fillRect (r.reduced (0.0f, c));
    g.fillRect (r.reduced (c, 0.0f).withHeight (c));
    g.fillRect (r.reduced (c, 0.0f).withTrimmedTop (r.getHeight() - c));
    juce::Path corners;
    // In each square only the outer corner is curved; the other three stay square to join the band
    // and the strips without a notch.
    corners.addRoundedRectangle (r.getX(), r.getY(), c, c, c, c, true, false, false, false);
    corners.addRoundedRectangle (r.getRight() - c, r.getY(), c, c, c, c, false, true, false, false);
    corners.addRoundedRectangle (r.getX(), r.getBottom() - c, c, c, c, c, false, false, true, false);
    corners.addRoundedRectangle (r.getRight() - c, r.getBottom() - c, c, c, c, c, false, false, false, true);
    g.fillPath (corners);
}

// The order must match the offsets in viewButtonBounds and the indices tested in drawViewControls.
// Another index gives an empty string, not null.
const char* viewButtonIcon (int index)
{
    static const char* const icons[5] = {
        "M5 12h14",
        "M5 12h14 M12 5v14",
        "M4 10V4h6 M20 14v6h-6 M4 4l6 6 M20 20l-6-6",
        "M4 4h7v7H4z M13 4h7v7h-7z M4 13h7v7H4z M13 13h7v7h-7z",
        "M5 18c5 0 5-12 10-12 M3 18a2 2 0 1 0 4 0a2 2 0 1 0-4 0 M15 6a2 2 0 1 0 4 0a2 2 0 1 0-4 0",
    };
    return index >= 0 && index < 5 ? icons[index] : "";
}

juce::Rectangle<float> viewButtonBounds (float w, float h, int index)
{
    // Both limits are floors that join up with the normal case: w = 24 gives 12 and h = 20 gives
    // -16 either way.
    const float right = w <= 24.0f ? 12.0f : w - 12.0f;
    const float top = h <= 20.0f ? -16.0f : h - 36.0f;
    // Distances from right to each button's left edge, so from left to right the buttons are 4, 3,
    // 0, 1, 2. At w = 800, right is 788 and button 2 spans 762 to 788.
    static const float offsets[5] = { 86.0f, 56.0f, 26.0f, 122.0f, 152.0f };
    if (index < 0 || index > 4)
        return {};
    return { right - offsets[index], top, 26.0f, 26.0f };
}

void drawGrid (juce::Graphics& g, juce::Rectangle<float> visible, float zoom)
{
    if (24.0f * zoom >= 9.0f)
    {
        g.setColour (colourOf (grid));
        // Dividing by the zoom keeps the dot's size on screen: at zoom 0.5 it is 3 units, or 1.5
        // pixels.
        const float d = 1.5f / zoom;
        juce::RectangleList<float> dots;
        // Starts on the multiple of 24 at or before the edge, so the dots stay fixed to the canvas
        // while it is panned: a left edge of 50 starts at 48, one of -10 at -24.
        for (float x = std::floor (visible.getX() / 24.0f) * 24.0f; x < visible.getRight(); x += 24.0f)
            for (float y = std::floor (visible.getY() / 24.0f) * 24.0f; y < visible.getBottom(); y += 24.0f)
                dots.addWithoutMerging ({ x - d / 2.0f, y - d / 2.0f, d, d });
        g.fillRectList (dots);
    }
}

void drawZoneLabel (juce::Graphics& g, const juce::String& text, juce::Point<float> at, float right)
{
    const auto font = fontHeight::displayFont (12.0f, 0.12f).toFont();
    const auto label = "[ " + toUpperCaseText (text) + " ]";
    const float width = textWidth (font, label);
    g.setFont (font);
    g.setColour (colourOf (accent));
    ui::drawText (g, label, juce::Rectangle<float> (at.x, at.y, width + 4.0f, 16.0f), juce::Justification::centredLeft, false);
    // The rule starts 12 after the text and is left out unless it would be longer than 4. With the
    // label at 100 and a text 80 wide, it starts at 192 and needs right above 196.
    if (right > at.x + width + 16.0f)
    {
        g.setColour (colourOf (rule));
        g.fillRect (juce::Rectangle<float> (at.x + width + 12.0f, at.y + 8.0f, right - (at.x + width + 12.0f), 1.0f));
    }
}

void drawZoneLabels (juce::Graphics& g, const GraphModel& model, float right)
{
    juce::Rectangle<float> voiceZone, modZone;
    auto add = [] (juce::Rectangle<float>& zone, juce::Rectangle<float> b) {
        // Nodes without a size must not stretch the zone.
        if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
            return;
        zone = zone.getWidth() <= 0.0f || zone.getHeight() <= 0.0f ? b : zone.getUnion (b);
    };
    for (const auto& node : model.nodes)
        if (node.voiceSide && ! node.isArp)
            add (node.isModulator ? modZone : voiceZone, node.bounds);
    if (! modZone.isEmpty())
        drawZoneLabel (g, "Modulation", { modZone.getX(), modZone.getY() - 30.0f }, right);
    // The voice label is dropped when it would run into the modulation zone. If that zone ends at
    // 300, the voice nodes must start below 334 for the label to appear.
    if (! voiceZone.isEmpty() && (modZone.isEmpty() || voiceZone.getY() - 30.0f > modZone.getBottom() + 4.0f))
        drawZoneLabel (g, "Voice", { voiceZone.getX() - 12.0f, voiceZone.getY() - 30.0f }, right);
    const auto& effects = model.effectsArea;
    if (effects.getWidth() > 0.0f && effects.getHeight() > 0.0f)
        drawZoneLabel (g, juce::String (juce::CharPointer_UTF8 ("Effects \xc2\xb7 whole sound")), { effects.getX(), effects.getY() - 6.0f }, right);
}

void drawLinkingBanner (juce::Graphics& g, const GraphModel& model, juce::Rectangle<float> local, int linkingMacro, bool stopHovered)
{
    if (linkingMacro < 0 || model.patch == nullptr || linkingMacro >= (int) model.patch->macros.size())
        return;
    const float x = local.getX(), y = local.getY(), w = local.getWidth();
    g.setColour (colourOf (macro).withAlpha ((juce::uint8) 0x29));
    g.fillRect (juce::Rectangle<float> (x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), 34.0f));
    juce::AttributedString line;
    line.setJustification (juce::Justification::centredLeft);
    line.setWordWrap (juce::AttributedString::none);
    const auto strong = fontHeight::semiBoldFont (12.5f).toFont();
    const auto plain = fontHeight::regularFont (12.5f).toFont();
    line.append ("Linking \"" + model.patch->macros[(size_t) linkingMacro].name + "\"", strong, colourOf (text));
    line.append (": click the knobs it should move, click again to unlink.", plain, colourOf (soft));
    // The text box is 140 narrower than the strip, which keeps it clear of the button that starts
    // 104 before the right end.
    line.draw (g, { x + 15.0f, y + 1.0f, std::max (w - 140.0f, 0.0f), 34.0f });
    const juce::Rectangle<float> b (w - 104.0f, 7.0f, 94.0f, 22.0f);
    g.setColour (colourOf (button));
    g.fillRoundedRectangle (b, 3.0f);
    g.setColour (colourOf (macro).withAlpha (stopHovered ? 0.32f : 0.2f));
    g.fillRoundedRectangle (b, 3.0f);
    g.setColour (colourOf (macro));
    g.drawRoundedRectangle ({ w - 103.5f, 7.5f, 93.0f, 21.0f }, 3.0f, 1.0f);
    g.setColour (colourOf (text));
    g.setFont (fontHeight::semiBoldFont (11.5f).toFont());
    ui::drawText (g, "Done (Esc)", b, juce::Justification::centred, false);
}

void drawEmptyHint (juce::Graphics& g, juce::Rectangle<float> r, float zoom, juce::Rectangle<float> addButton, bool addHovered)
{
    static const float dashes[2] = { 5.0f, 4.0f };
    juce::Path box, dashed;
    box.addRoundedRectangle (r, 3.0f);
    // createDashedStroke returns the outline of the dashes, 5 on and 4 off, so the result is
    // filled and not stroked again.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, box, dashes, 2);
    g.setColour (colourOf (accent).withAlpha ((juce::uint8) 0x99));
    g.fillPath (dashed);
    juce::Path lead, leadDashed;
    lead.startNewSubPath (r.getRight(), r.getCentreY());
    lead.lineTo (r.getRight() + 40.0f * zoom, r.getCentreY());
    juce::PathStrokeType (1.0f).createDashedStroke (leadDashed, lead, dashes, 2);
    g.setColour (colourOf (accent).withAlpha ((juce::uint8) 0x66));
    g.fillPath (leadDashed);
    // Keeps 10 free above the two texts and 44 below them. A hint 154 high leaves 100, split 50
    // and 50; the first text sits at the bottom of its half and the second at the top, so they
    // meet in the middle.
    const float th = std::max (r.getHeight() - 54.0f, 0.0f), h1 = th / 2.0f, h2 = th - h1;
    const float iw = std::max (r.getWidth() - 20.0f, 0.0f);
    g.setColour (colourOf (soft));
    g.setFont (fontHeight::mediumFont (13.0f).toFont());
    g.drawFittedText ("An empty patch makes no sound yet.", juce::Rectangle<float> (r.getX() + 10.0f, r.getY() + 10.0f, iw, h1).toNearestInt(),
                      juce::Justification::centredBottom, 1);
    g.setColour (colourOf (dim));
    g.setFont (fontHeight::regularFont (11.5f).toFont());
    g.drawFittedText ("Drop a source here, or describe a sound to the assistant.",
                      juce::Rectangle<float> (r.getX() + 10.0f, r.getY() + 10.0f + h1, iw, h2).toNearestInt(),
                      juce::Justification::centredTop, 2);
    const auto b = addButton;
    g.setColour (colourOf (accent).withAlpha (addHovered ? 0.22f : 0.08f));
    g.fillRoundedRectangle (b, 3.0f);
    g.setColour (colourOf (accent));
    g.drawRoundedRectangle ({ b.getX() + 0.5f, b.getY() + 0.5f, std::max (b.getWidth() - 1.0f, 0.0f), std::max (b.getHeight() - 1.0f, 0.0f) },
                            3.0f, 1.0f);
    g.setFont (fontHeight::displayFont (11.0f, 0.12f).toFont());
    ui::drawText (g, "+ OSCILLATOR", b, juce::Justification::centred, false);
}

void drawViewControls (juce::Graphics& g, const ViewControlsScene& scene)
{
    const auto local = scene.local;
    const float x = local.getX(), y = local.getY(), w = local.getWidth(), h = local.getHeight();

    // The help line.
    if (scene.linkingMacro < 0)
    {
        g.setColour (colourOf (dim));
        g.setFont (fontHeight::regularFont (11.0f).toFont());
        ui::drawText (g, juce::String (juce::CharPointer_UTF8 ("Drag from an output to an input or a knob \xc2\xb7 right-click a cable to remove it")),
                      roundedRect ({ x + 14.0f, y + 8.0f, std::max (w - 28.0f, 0.0f), std::min (std::max (h - 16.0f, 0.0f), 16.0f) }),
                      juce::Justification::centredRight, true);
    }

    // The view buttons.
    for (int i = 0; i < 5; ++i)
    {
        const auto b = viewButtonBounds (w, h, i);
        const bool hovered = i == scene.hoveredViewButton;
        const bool active = (i == 3 && scene.overview) || (i == 4 && scene.hideCables);
        g.setColour (colourOf (button));
        g.fillRoundedRectangle (b, 3.0f);
        if (active)
        {
            g.setColour (colourOf (accent).withAlpha ((juce::uint8) 0x2e));
            g.fillRoundedRectangle (b, 3.0f);
        }
        g.setColour (active ? colourOf (accent) : (hovered ? colourOf (edge).brighter (0.3f) : colourOf (rule)));
        g.drawRoundedRectangle ({ b.getX() + 0.5f, b.getY() + 0.5f, std::max (b.getWidth() - 1.0f, 0.0f), std::max (b.getHeight() - 1.0f, 0.0f) },
                                3.0f, 1.0f);
        // Parsed once, on the first call, and reused by later paints.
        static const std::array<juce::Path, 5> icons = [] {
            std::array<juce::Path, 5> out;
            for (int k = 0; k < 5; ++k)
                out[(size_t) k] = juce::Drawable::parseSVGPath (viewButtonIcon (k));
            return out;
        }();
        // Fits the 24-unit icon into the button less 7 on each side: 12 / 24 gives 0.5 for a
        // 26-wide button. The transform moves the path's points only, so the line stays 1.6 wide.
        const float scale = std::max (b.getWidth() - 14.0f, 0.0f) / 24.0f;
        g.setColour (active || hovered ? colourOf (text) : colourOf (dim));
        g.strokePath (icons[(size_t) i], juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      juce::AffineTransform::scale (scale).translated (b.getX() + 7.0f, b.getY() + 7.0f));
    }

    // Drawn last so that the frame lies over the help line and the buttons.
    g.setColour (colourOf (frame));
    g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, 4.0f, 1.0f);
}
} // namespace kt::ui
