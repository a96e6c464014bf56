/*
 * Finds the graph item under the pointer. hitAt asks findHit, which turns the view point into
 * canvas units and tries the nodes, then the expression block, chip knobs, effect buttons and
 * lanes, and the cables last. The first match ends the search, so the order of the tests is the
 * order of precedence. For a node, findHit tries its ports, then hitModulationRing, then
 * hitNodeFace. In the overview, hitAt turns the parts of a node into one single target.
 */
#include "ui/graph/GraphCanvas.h"

#include "ui/host/EditorHost.h"

#include <cmath>

namespace kt::ui
{
namespace
{
using Kind = GraphCanvas::HitKind;

GraphCanvas::Hit hit (Kind kind, int node = -1, int item = -1)
{
    return { kind, node, item };
}

// An index outside the values reads as 0, so the result of a parameter lookup by name can be
// passed in unchecked.
float valueAt (const PatchModule& module, int index)
{
    return index >= 0 && index < maxModuleParams ? module.values[(size_t) index] : 0.0f;
}
} // namespace

// A band owns five consecutive values from 5 * band, with type, frequency and gain at offsets 2, 3
// and 4: band 3 reads values 17, 18 and 19. Without a display the point is the origin.
juce::Point<float> GraphCanvas::bandHandlePoint (const Node& node, int band)
{
    if (! node.displayArea || node.module == nullptr)
        return {};
    const auto area = *node.displayArea;
    band = juce::jlimit (0, 7, band);
    const float type = valueAt (*node.module, 2 + 5 * band);
    const float frequency = valueAt (*node.module, 3 + 5 * band);
    const float gain = valueAt (*node.module, 4 + 5 * band);
    // NaN falls to the low end rather than off the display.
    const float f = ! (frequency >= 20.0f) ? 1.0f : (frequency > 20000.0f ? 1000.0f : frequency / 20.0f);
    // The display spans a factor of 1000, so the logarithm to that base gives the position: 200 Hz
    // is f = 10 and lands a third of the way across.
    const float x = area.getX() + area.getWidth() * std::log (f) / std::log (1000.0f);
    // A type that is not finite counts as 0, and the clamp keeps the rounding within what an int
    // can hold.
    const int t = std::isfinite (type) ? (int) std::lround (juce::jlimit (-100.0f, 100.0f, type)) : 0;
    const float g = std::isfinite (gain) ? gain : 0.0f;
    // Types 2, 3 and 5 move with their gain and the others stay on the centre line. A gain of 9 on
    // a display 200 high puts the handle 200 * 0.45 * 9 / 18 = 45 above the middle.
    const float y = (t == 2 || t == 3 || t == 5) ? area.getY() + area.getHeight() / 2.0f - area.getHeight() * 0.45f * g / 18.0f
                                                 : area.getY() + area.getHeight() / 2.0f;
    return { x, y };
}

// Places control i around the source display: a column to its right, two small buttons under its
// corners, then a row below those. A wavetable uses 0 to 11 and other types 0 to 9; another index
// gives an empty rectangle, which contains no point.
juce::Rectangle<float> GraphCanvas::sourceChipRect (const Node& node, int i)
{
    if (! node.sourceArea || node.module == nullptr)
        return {};
    const auto d = *node.sourceArea;
    const float r = d.getBottom() + 8.0f;
    if (node.module->type == "wavetable")
    {
        if (i >= 0 && i <= 4)
            return { d.getRight() + 8.0f, d.getY() + 28.0f * (float) i, 86.0f, 22.0f };
        if (i == 5)
            return { d.getX(), r, 24.0f, 22.0f };
        if (i == 6)
            return { d.getRight() - 24.0f, r, 24.0f, 22.0f };
        if (i >= 7 && i <= 11)
        {
            // Five equal chips share the width with four gaps of 4: a display 316 wide gives chips
            // of 60, the second starting at 64.
            const float w = (d.getWidth() - 16.0f) / 5.0f;
            return { d.getX() + (float) (i - 7) * (w + 4.0f), r + 28.0f, w, 22.0f };
        }
        return {};
    }
    if (i >= 0 && i <= 3)
        return { d.getRight() + 8.0f, d.getY() + 28.0f * (float) i, 86.0f, 22.0f };
    if (i == 4)
        return { d.getX(), r, 24.0f, 22.0f };
    if (i == 5)
        return { d.getRight() - 24.0f, r, 24.0f, 22.0f };
    // These chips have fixed places whatever the width of the display. The offsets leave a gap of
    // 4 after each chip, as in 72 + 68 + 4 = 144, so a changed width means moving the offsets
    // after it.
    static const float offsets[4] = { 0.0f, 72.0f, 144.0f, 230.0f };
    static const float widths[4] = { 68.0f, 68.0f, 82.0f, 70.0f };
    if (i >= 6 && i <= 9)
        return { d.getX() + offsets[i - 6], r + 28.0f, widths[i - 6], 22.0f };
    return {};
}

// Returns a hit whose item is an index into patch->modulations, not a cell or a ring number. No
// value means that findHit goes on to the node's face.
std::optional<GraphCanvas::Hit> GraphCanvas::hitModulationRing (int n, juce::Point<float> m) const
{
    const auto& node = nodes[(size_t) n];
    const float z = zoom;
    // While a macro is being linked, clicks on a knob link it: no rings are offered.
    if (linkingMacro >= 0 || node.module == nullptr || node.module->desc == nullptr)
        return std::nullopt;
    // Five screen pixels in canvas units, but never below 2.5: 5 at zoom 1, and 2.5 from zoom 2
    // upwards.
    const float ringTolerance = std::max (5.0f / z, 2.5f);
    for (auto& cell : node.cells)
    {
        const auto& routes = modulationsOf (node, cell.param);
        if (routes.empty())
            continue;
        const juce::Point<float> k (cell.bounds.getCentreX(), cell.bounds.getY() + 23.0f);
        const float d = m.getDistanceFrom (k);
        // This close to the centre the point belongs to the knob itself, which hitNodeFace reports
        // later.
        if (d <= 15.5f)
            continue;
        const int rings = std::min (3, (int) routes.size());
        const auto& param = node.module->desc->params[(size_t) cell.param];
        const auto range = paramRange (param);
        // The reach shrinks to the distance of the best handle so far, so the nearest one wins; on
        // a tie the outer ring does.
        float pick = std::max (7.0f / z, 4.0f);
        int handle = -1;
        for (int i = 0; i < rings; ++i)
        {
            const int route = routes[(size_t) i];
            if (patch == nullptr || route < 0 || route >= (int) patch->modulations.size())
                continue;
            // The handle sits where the route's amount takes the knob's value, held inside the
            // range so that it cannot leave the arc.
            const double shifted = param.shifted (node.module->values[(size_t) cell.param], patch->modulations[(size_t) route].amount);
            const float q = (float) range.convertTo0to1 (juce::jlimit (range.start, range.end, shifted));
            // Maps 0..1 to an arc of 270 degrees centred on the top: 0 gives -2.356 radians, 0.5
            // points straight up and 1 gives +2.356.
            const float a = q * 4.712f - 2.356f;
            const float radius = 18.5f + 3.0f * (float) i;
            const juce::Point<float> h (k.x + radius * std::sin (a), k.y - radius * std::cos (a));
            const float dh = m.getDistanceFrom (h);
            if (dh <= pick)
            {
                pick = dh;
                handle = route;
            }
        }
        if (handle >= 0)
            return hit (Kind::modulationRing, n, handle);
        // No handle was near, so the arcs themselves are tried. With three rings at zoom 1 the
        // reach is 18.5 + 6 + 5 = 29.5 from the centre.
        if (d <= 18.5f + 3.0f * (float) (rings - 1) + ringTolerance)
        {
            // Measured clockwise from the top, like the handle angles. The limit lies 0.05 past
            // the ends of the arc; the gap at the bottom is left to the tests that follow.
            const float angle = std::atan2 (m.x - k.x, k.y - m.y);
            if (std::abs (angle) <= 2.406f)
            {
                int nearest = 0;
                for (int i = 1; i < rings; ++i)
                    if (std::abs (d - (18.5f + 3.0f * (float) i)) < std::abs (d - (18.5f + 3.0f * (float) nearest)))
                        nearest = i;
                return hit (Kind::modulationRing, n, routes[(size_t) nearest]);
            }
        }
    }
    return std::nullopt;
}

// Expects a point inside the node's bounds and falls back to the header or the body, so findHit
// looks no further once it gets here.
GraphCanvas::Hit GraphCanvas::hitNodeFace (int n, juce::Point<float> m) const
{
    const auto& node = nodes[(size_t) n];

    if (node.bypassButton && node.bypassButton->contains (m))
        return hit (Kind::bypassButton, n);
    if (node.generateButton && node.generateButton->contains (m))
        return hit (Kind::stepButton, n, 0);
    if (node.recordButton && node.recordButton->contains (m))
        return hit (Kind::stepButton, n, 1);
    if (node.eqBandRow && node.displayArea && node.displayArea->contains (m))
    {
        // Counts down so that the higher band wins where handles overlap. Elsewhere in the display
        // the answer is the body, which lets the node be dragged from there.
        for (int b = 7; b >= 0; --b)
            if (m.getDistanceFrom (bandHandlePoint (node, b)) <= 9.0f)
                return hit (Kind::eqHandle, n, b);
        return hit (Kind::nodeBody, n);
    }
    if (node.sourceArea)
    {
        if (node.sourceArea->contains (m))
            return hit (Kind::sourceDisplay, n);
        // These counts must match the indices that sourceChipRect lays out.
        const int controls = node.module != nullptr && node.module->type == "wavetable" ? 12 : 10;
        for (int i = 0; i < controls; ++i)
            if (sourceChipRect (node, i).contains (m))
                return hit (Kind::sourceControl, n, i);
    }
    if (node.filterArea)
    {
        const auto area = *node.filterArea;
        if (area.contains (m))
            return hit (Kind::filterResponse, n);
        for (int j = 0; j < 10; ++j)
        {
            const juce::Rectangle<float> entry (area.getRight() + (j < 5 ? 8.0f : 94.0f), area.getY() + 23.5f * (float) (j % 5), 80.0f, 20.0f);
            if (entry.contains (m))
                return hit (Kind::filterType, n, j);
        }
    }
    if (node.compressorArea && node.module != nullptr && node.module->desc != nullptr)
    {
        const auto area = *node.compressorArea;
        // The two crossover handles stand at the node's left edge, each ending where the next bar
        // begins: 72 + 18 = 90 = 4 + 86.
        const float handleX = node.bounds.getX() + 12.0f;
        if (juce::Rectangle<float> (handleX, area.getY() + 72.0f, 48.0f, 18.0f).contains (m))
            return hit (Kind::crossover, n, 0);
        if (juce::Rectangle<float> (handleX, area.getY() + 158.0f, 48.0f, 18.0f).contains (m))
            return hit (Kind::crossover, n, 1);
        const char* bands[3] = { "high", "mid", "low" };
        for (int b = 0; b < 3; ++b)
        {
            const juce::Rectangle<float> bar (area.getX() - 6.0f, area.getY() + 4.0f + 86.0f * (float) b,
                                              std::max (area.getWidth() + 12.0f, 0.0f), 38.0f);
            if (! bar.contains (m))
                continue;
            const auto* desc = node.module->desc;
            const float below = valueAt (*node.module, desc->paramIndex (juce::String (bands[b]) + "_below"));
            const float above = valueAt (*node.module, desc->paramIndex (juce::String (bands[b]) + "_above"));
            // Thresholds from -60 to 0 span the width, so -15 lies at three quarters of it.
            const float xBelow = area.getX() + area.getWidth() * (below + 60.0f) / 60.0f;
            const float xAbove = area.getX() + area.getWidth() * (above + 60.0f) / 60.0f;
            // Even items are the lower thresholds and odd ones the upper: the upper one of "low"
            // is 2 * 2 + 1 = 5. A tie goes to the lower.
            return hit (Kind::compressorThreshold, n, 2 * b + (std::abs (m.x - xAbove) < std::abs (m.x - xBelow) ? 1 : 0));
        }
    }
    // The equal column under the pointer: 130 into a row 320 wide with 8 columns gives 3.25, so
    // column 3. A row without width gives column 0 instead of an undefined conversion.
    auto column = [&m] (juce::Rectangle<float> row, int columns) {
        const float f = (m.x - row.getX()) / row.getWidth() * (float) columns;
        return juce::jlimit (0, columns - 1, std::isfinite (f) ? (int) std::floor (std::max (f, 0.0f)) : 0);
    };
    if (node.eqTypeRow && node.eqTypeRow->contains (m))
        return hit (Kind::eqBandType, n, column (*node.eqTypeRow, 8));
    if (node.eqBandRow && node.eqBandRow->contains (m))
        return hit (Kind::eqBand, n, column (*node.eqBandRow, 8));
    if (node.shapePaletteArea && node.shapePaletteArea->contains (m))
    {
        const auto p = *node.shapePaletteArea;
        const float cw = (p.getWidth() - 4.0f) / 2.0f, ch = (p.getHeight() - 12.0f) / 4.0f;
        // Shapes count from 1, left to right and then down: shape 5 is in the left column of the
        // third row. A point in the gaps counts as the body.
        for (int shape = 1; shape <= 8; ++shape)
        {
            const int col = (shape % 2 == 1) ? 0 : 1, row = (shape - 1) / 2;
            if (juce::Rectangle<float> (p.getX() + (float) col * (cw + 4.0f), p.getY() + (float) row * (ch + 4.0f), cw, ch).contains (m))
                return hit (Kind::shapePalette, n, shape);
        }
        return hit (Kind::nodeBody, n);
    }
    if (node.stepsArea && node.stepsArea->contains (m))
        return hit (Kind::step, n, column (*node.stepsArea, 16));

    // The item is the position in node.cells; the parameter index has to be read from that cell.
    for (int c = 0; c < (int) node.cells.size(); ++c)
        if (node.cells[(size_t) c].bounds.reduced (3.0f, 0.0f).contains (m))
            return hit (Kind::knob, n, c);
    if (m.y < node.bounds.getY() + 28.0f)
        return hit (Kind::nodeHeader, n);
    return hit (Kind::nodeBody, n);
}

GraphCanvas::Hit GraphCanvas::findHit (juce::Point<float> v) const
{
    const auto m = toCanvas (v);
    const float z = zoom;
    const float t = 10.0f / z;
    const float width = (float) getWidth();

    // This button is fixed to the view, so it is compared with v and not with the canvas point.
    if (linkingMacro >= 0 && v.x >= width - 104.0f && v.x < width - 10.0f && v.y >= 7.0f && v.y < 29.0f)
        return hit (Kind::stopLinking);

    for (int n = (int) nodes.size() - 1; n >= 0; --n)
    {
        const auto& node = nodes[(size_t) n];
        // Grown so that a port on the edge can be caught from outside the node. The size checks
        // below also turn away bounds that are negative or not a number.
        const auto grown = node.bounds.expanded (t);
        if (! (grown.getWidth() >= 0.0f && grown.getHeight() >= 0.0f && grown.contains (m)))
            continue;

        if (node.output && m.getDistanceFrom (*node.output) <= t)
            return hit (Kind::outputPort, n, 0);
        for (int i = 0; i < (int) node.inputs.size(); ++i)
            if (m.getDistanceFrom (node.inputs[(size_t) i]) <= t)
                return hit (Kind::inputPort, n, i);

        // Rings come before the face, because a knob's cell would otherwise claim the points
        // around its dial.
        if (const auto ring = hitModulationRing (n, m))
            return *ring;
        if (node.bounds.contains (m))
            return hitNodeFace (n, m);
    }

    if (hasExpression && expressionBounds.expanded (t).contains (m))
    {
        for (int i = 0; i < (int) expressionPorts.size(); ++i)
            if (m.getDistanceFrom (expressionPorts[(size_t) i]) <= t)
                return hit (Kind::expressionSource, -1, i);
        if (expressionBounds.contains (m))
            return hit (Kind::expressionNode);
    }

    for (int i = 0; i < (int) chipKnobs.size(); ++i)
        if (m.getDistanceFrom (chipKnobs[(size_t) i].centre) <= 15.0f)
            return hit (Kind::chipKnob, -1, i);
    for (int i = 0; i < (int) addEffectButtons.size(); ++i)
        if (addEffectButtons[(size_t) i].contains (m))
            return hit (Kind::addEffect, -1, i);
    for (int i = 0; i < (int) lanes.size(); ++i)
        if (lanes[(size_t) i].bounds.contains (m))
            return hit (Kind::lane, -1, i);

    if (patch == nullptr)
        return hit (Kind::none);

    if (! overview)
    {
        // The selection decides, and the highlighted module stands in when nothing is selected. It
        // matters only while the cables are hidden, when just those into or out of that module can
        // be hit.
        const auto& focus = selection.kind != 0 ? selection : highlightedModule;
        const int focusNode = focus.kind == 1 && focus.target.chain == 0 ? focus.target.module : -1;
        for (int r = (int) patch->modulations.size() - 1; r >= 0; --r)
        {
            if (processor.hideModulationCables())
            {
                const auto& route = patch->modulations[(size_t) r];
                if (focusNode < 0 || focusNode >= (int) nodes.size() || nodes[(size_t) focusNode].module == nullptr)
                    continue;
                const auto& id = nodes[(size_t) focusNode].module->id;
                if (route.from != id && route.module != id)
                    continue;
            }
            const auto path = modulationPath (r);
            // A path's bounds hold its control points, so a point outside them grown by the
            // tolerance cannot be near the curve: no need to flatten it.
            if (! path.isEmpty() && path.getBounds().expanded (6.0f / z).contains (m) && pathDistance (path, m) <= 6.0f / z)
                return hit (Kind::modulationCable, -1, r);
        }
    }
    // Tested after the modulation cables, which therefore win where the two cross. The reach is 6
    // screen pixels: 3 canvas units at zoom 2.
    for (int c = (int) patch->connections.size() - 1; c >= 0; --c)
    {
        const auto path = cablePath (c);
        if (! path.isEmpty() && path.getBounds().expanded (6.0f / z).contains (m) && pathDistance (path, m) <= 6.0f / z)
            return hit (Kind::cable, -1, c);
    }
    return hit (Kind::none);
}

GraphCanvas::Hit GraphCanvas::hitAt (juce::Point<float> v) const
{
    auto h = findHit (v);
    if (! overview)
        return h;
    // These numbers follow the order of the HitKind enumerators, so inserting or moving one there
    // changes which kinds are folded into the header here.
    const int kind = (int) h.kind;
    if (kind == 1 || kind == 3 || kind == 9 || (kind >= 12 && kind <= 24))
        return { Kind::nodeHeader, h.node, -1 };
    if (h.kind == Kind::modulationCable)
        return {};
    return h;
}
} // namespace kt::ui
