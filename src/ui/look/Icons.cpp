/*
 * Draws the editor's icons and its brand mark from vector data. An icon starts as path text and
 * circles in two tables, which iconPath() joins into one path per name. iconOutline() scales that
 * path into a given area and strokes it, and drawIcon() keeps the stroked result and fills it with
 * the colour asked for. The brand mark uses none of this and is built anew on each call.
 */
#include "ui/look/Icons.h"

#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <tuple>
#include <vector>

namespace kt::ui
{
namespace
{
// Each icon is a line drawing in a 24 x 24 box, stroked with round ends and joints.
const std::map<juce::String, juce::String>& iconTable()
{
    // Built on the first call and shared from then on. Coordinates must stay on the 24-unit grid,
    // because iconOutline() divides by 24 to find its scale.
    static const std::map<juce::String, juce::String> table {
        { "open", "M3 7V18a1 1 0 0 0 1 1h16a1 1 0 0 0 1-1V9a1 1 0 0 0-1-1h-8l-2-3H4a1 1 0 0 0-1 1zM12 11v6M9 14l3-3 3 3" },
        { "save", "M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1zM8 4v5h7V4M8 20v-6h8v6" },
        { "folder", "M3 7V18a1 1 0 0 0 1 1h16a1 1 0 0 0 1-1V9a1 1 0 0 0-1-1h-8l-2-3H4a1 1 0 0 0-1 1z" },
        { "undo", "M9 14L4 9l5-5M4 9h10a6 6 0 0 1 0 12h-3" },
        { "redo", "M15 14l5-5-5-5M20 9H10a6 6 0 0 0 0 12h3" },
        { "history", "M12 8v4l3 2" },
        { "left", "M15 6l-6 6 6 6" },
        { "right", "M9 6l6 6-6 6" },
        { "down", "M6 9l6 6 6-6" },
        { "spark", "M12 3l1.8 6.2L20 12l-6.2 1.8L12 21l-1.8-7.2L4 12l6.2-2.8z" },
        { "search", "M15.2 15.2L20 20" },
        { "stop", "M7 7h10v10H7z" },
        { "view", "M2 12s3.5-6.5 10-6.5S22 12 22 12s-3.5 6.5-10 6.5S2 12 2 12zM12 9.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 1 0 0-5" },
        { "settings", "M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" },
        { "osc", "M2 12c2.5-7 5-7 7.5 0s5 7 7.5 0 3.5-4 5-3" },
        { "noise", "M2 12l2-5 2 9 2-12 2 14 2-10 2 7 2-9 2 11 2-6 2 1" },
        { "wavetable", "M3 16c2-5 4-5 6 0s4 5 6 0M6 12c2-5 4-5 6 0s4 5 6 0M9 8c2-5 4-5 6 0s4 5 6 0" },
        { "sample", "M2 12h2M6 8v8M9 5v14M12 9v6M15 6v12M18 10v4M21 12h1" },
        { "filter", "M2 8h10c4 0 5 2 6 5l3 7" },
        { "drive", "M2 18c4 0 5-12 10-12s6 12 10 12M2 12h20" },
        { "vca", "M4 19L20 5v14zM4 19h16" },
        { "ring", "M8.5 8.5l7 7M15.5 8.5l-7 7" },
        { "comb", "M3 19V5M7 19V9M11 19V5M15 19V9M19 19V5M3 19h18" },
        { "string", "M3 6h18M3 18h18M3 12c3-4 6 4 9 0s6 4 9 0" },
        { "pipe", "M7 3h10M8 3v14a4 4 0 0 0 8 0V3M12 8v5" },
        { "resonator", "M12 4a8 8 0 1 0 0 16 8 8 0 1 0 0-16M12 8a4 4 0 1 0 0 8 4 4 0 1 0 0-8M12 11.5v1" },
        { "phaser", "M2 12c3-6 6-6 9 0s6 6 9 0M4 17c3-6 6-6 9 0s6 6 9 0" },
        { "flanger", "M2 10c2-5 4-5 6 0s4 5 6 0 4-5 6 0M2 16c2.5-5 4.5-5 6.5 0s4 5 6 0 4-5 6 0" },
        { "env", "M2 19L7 5l4 7h6l5 7" },
        { "lfo", "M2 12c2.5-7 5-7 7.5 0s5 7 7.5 0M17 12h5M20 9l2 3-2 3" },
        { "ramp", "M3 19L21 5v14" },
        { "expression", "M4 20V10M9 20V6M14 20V12M19 20V4M2 20h20" },
        { "seq", "M3 17h3v-6h3v3h3V7h3v8h3v-4h3" },
        { "shapes", "M4 20l4-8 4 8zM14 4h6v6h-6zM7 8a3 3 0 1 0 0-.01M14 14l6 6M20 14l-6 6" },
        { "arp", "M3 20h4v-4h4v-4h4V8h4V4h2" },
        { "compressor", "M3 21L21 3M3 21l9-9h9M12 12V3" },
        { "multiband", "M2 18c2-8 4-8 6 0M8 18c2-10 4-10 6 0M14 18c2-6 4-6 6 0M2 18h20" },
        { "output", "M4 9h4l5-4v14l-5-4H4zM16 9c1.5 1.5 1.5 4.5 0 6M19 6c3 3 3 9 0 12" },
        { "reverb", "M4 12h2M8 8v8M11 6v12M14 9v6M17 10v4M20 11v2" },
        { "eq", "M6 4v16M12 4v16M18 4v16M4 8h4M10 15h4M16 11h4" },
        { "peq", "M2 16h4c2 0 3-8 6-8s4 8 6 8h4M12 4v2" },
        { "scope", "M3 4h18v16H3zM3 12h18M6 12c2-5 4-5 6 0s4 5 6 0" },
        { "stereo", "M9 12a5 5 0 1 0-.01 0M15 12a5 5 0 1 0-.01 0" },
        { "link", "M10 14a4 4 0 0 0 5.7 0l3.6-3.6a4 4 0 0 0-5.7-5.7L12 6.3M14 10a4 4 0 0 0-5.7 0l-3.6 3.6a4 4 0 0 0 5.7 5.7l1.6-1.6" },
    };
    return table;
}

// Circles that some icons add to their path (x, y, width, height); two icons are circles alone.
const std::map<juce::String, std::vector<juce::Rectangle<float>>>& iconCircles()
{
    // Each rectangle is the box around a circle: 4, 4, 16, 16 is centred on 12, 12 with radius 8.
    // A name that is also in iconTable() gets both drawings.
    static const std::map<juce::String, std::vector<juce::Rectangle<float>>> circles {
        { "history", { { 4.0f, 4.0f, 16.0f, 16.0f } } },
        { "settings", { { 5.5f, 5.5f, 13.0f, 13.0f }, { 9.5f, 9.5f, 5.0f, 5.0f } } },
        { "search", { { 5.0f, 5.0f, 12.0f, 12.0f } } },
        { "ring", { { 5.0f, 5.0f, 14.0f, 14.0f } } },
        { "chorus", { { 4.0f, 8.0f, 8.0f, 8.0f }, { 12.0f, 8.0f, 8.0f, 8.0f } } },
        { "delay", { { 3.0f, 9.0f, 6.0f, 6.0f }, { 10.8f, 9.8f, 4.4f, 4.4f }, { 17.5f, 10.5f, 3.0f, 3.0f } } },
    };
    return circles;
}
} // namespace

juce::Path iconPath (const juce::String& name)
{
    // Every icon is read from its path data once for the process: the toolbar and the graph draw
    // them on every repaint.
    static const std::map<juce::String, juce::Path> paths = [] {
        std::map<juce::String, juce::Path> made;
        for (const auto& [key, data] : iconTable())
            made[key].addPath (juce::Drawable::parseSVGPath (data));
        // Indexing creates a missing entry and otherwise returns the existing one, so "history"
        // gains its circle beside its hands, while "chorus" and "delay" start from an empty path
        // here.
        for (const auto& [key, list] : iconCircles())
            for (const auto& c : list)
                made[key].addEllipse (c);
        return made;
    }();
    const auto it = paths.find (name);
    // Returned by value, so a caller can transform its path without touching the shared one. An
    // unknown name gives an empty path.
    return it != paths.end() ? it->second : juce::Path();
}

namespace
{
// What decides an icon's outline: the same inputs give the same path, so a kept outline fills
// exactly the pixels a fresh stroke would.
struct OutlineKey
{
    juce::String name;
    float x, y, width, height, stroke, pixelScale;
    bool operator< (const OutlineKey& o) const
    {
        // The name comes last, so strings are compared only when all the numbers are equal. Colour
        // is no part of the key, because one outline can be filled with any colour.
        return std::tie (x, y, width, height, stroke, pixelScale, name) < std::tie (o.x, o.y, o.width, o.height, o.stroke, o.pixelScale, o.name);
    }
};
} // namespace

juce::Path iconOutline (const juce::String& name, juce::Point<float> topLeft, juce::Point<float> size, float stroke, float pixelScale)
{
    auto path = iconPath (name);
    if (path.isEmpty())
        return path;
    // The icon stays square and sits in the middle of the area. In an area of 48 x 24, d is 24,
    // the scale is 1 and the icon moves 24 - 12 = 12 to the right.
    const float d = juce::jmin (size.x, size.y);
    const float s = d / 24.0f;
    path.applyTransform (juce::AffineTransform::scale (s).translated (topLeft.x + size.x / 2.0f - d / 2.0f,
                                                                      topLeft.y + size.y / 2.0f - d / 2.0f));
    juce::Path outline;
    // The line width follows the scale only down to 0.75, so that small icons keep a visible line:
    // at 12 pixels a stroke of 2 is drawn 1.5 wide instead of 1, at 48 pixels it is 4. The pixel
    // scale makes the curves finer on dense displays.
    juce::PathStrokeType (juce::jmax (0.75f, s) * stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, path, {}, pixelScale);
    return outline;
}

void drawIcon (juce::Graphics& g, const juce::String& name, juce::Colour colour, juce::Point<float> topLeft,
               juce::Point<float> size, float stroke)
{
    // Stroking is most of an icon's cost, and a repaint draws the same few dozen icons where they
    // were the last time. Message thread only, like all painting; the store starts again when a
    // resize or a zoom has filled it.
    static std::map<OutlineKey, juce::Path> kept;
    constexpr size_t keptOutlines = 512;
    // Part of the key, so a change of zoom or of display density gets an outline of matching
    // accuracy.
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const OutlineKey key { name, topLeft.x, topLeft.y, size.x, size.y, stroke, pixelScale };
    auto found = kept.find (key);
    if (found == kept.end())
    {
        // Cleared before the insert, which keeps the store within its limit. The iterator found is
        // at its end here and is set again below, so clearing leaves nothing stale behind.
        if (kept.size() >= keptOutlines)
            kept.clear();
        found = kept.emplace (key, iconOutline (name, topLeft, size, stroke, pixelScale)).first;
    }
    // Unknown names end here, with the graphics context's colour unchanged. Their empty outline is
    // kept too, so the lookup is not repeated on the next repaint.
    if (found->second.isEmpty())
        return;
    g.setColour (colour);
    g.fillPath (found->second);
}

void drawBrandMark (juce::Graphics& g, juce::Colour background, juce::Rectangle<float> area)
{
    // The mark is laid out on a 48-unit square, scaled to the shorter side and centred. For an
    // area of 96 x 60 at the origin, u is 1.25 and the square starts at 18, 0.
    const float d = juce::jmin (area.getWidth(), area.getHeight());
    const float u = d / 48.0f;
    const float ox = area.getCentreX() - 24.0f * u, oy = area.getCentreY() - 24.0f * u;
    const auto at = [&] (float a, float b) { return juce::Point<float> (ox + a * u, oy + b * u); };
    const bool small = d < 30.0f;

    // Three curves form one S. Where two of them meet, at (14, 16) and (34, 32), the control
    // points on both sides lie on the same vertical line, so the joints show no corner.
    juce::Path curve;
    curve.startNewSubPath (at (34, 12));
    curve.cubicTo (at (29, 7), at (14, 8), at (14, 16));
    curve.cubicTo (at (14, 24), at (34, 24), at (34, 32));
    curve.cubicTo (at (34, 40), at (19, 41), at (14, 36));

    // Both ends share the same x, so the colours run straight down the mark from yellow through
    // red at its middle to blue.
    juce::ColourGradient gradient (palette::yellow, at (0, 9), palette::blue, at (0, 39), false);
    gradient.addColour (0.5, palette::red);
    g.setGradientFill (gradient);
    // Lines are relatively thicker below 30 pixels: at 24 pixels u is 0.5 and the curve is 3.1
    // wide rather than 2.6.
    g.strokePath (curve, juce::PathStrokeType ((small ? 6.2f : 5.2f) * u, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));

    const auto terminal = [&] (juce::Point<float> centre, juce::Colour colour) {
        const float diameter = 9.6f * u;
        const auto disc = juce::Rectangle<float> (diameter, diameter).withCentre (centre);
        // The background disc hides the end of the curve, so the ring drawn over it looks open.
        // This needs the curve to be drawn first and background to match what lies behind the
        // mark.
        g.setColour (background);
        g.fillEllipse (disc);
        g.setColour (colour);
        g.drawEllipse (disc, (small ? 3.2f : 2.4f) * u);
        // The centre dot is left out at small sizes, where the thicker ring leaves less room
        // inside.
        if (! small)
            g.fillEllipse (juce::Rectangle<float> (3.2f * u, 3.2f * u).withCentre (centre));
    };
    // The centres are the curve's two end points, and the colours are those of the gradient's top
    // and bottom.
    terminal (at (34, 12), palette::yellow);
    terminal (at (14, 36), palette::blue);
}
} // namespace kt::ui
