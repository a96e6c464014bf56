/*
 * Paints the cables of the graph canvas: audio cables, dashed modulation cables, bus jacks, a
 * highlighted modulation and the cable being plugged. The scene structs bring the model, the focus
 * and callbacks that yield a path per index; the one thing kept between paints is scene.strokes,
 * where drawModulationCables stores its dashed outlines. drawAudioCables returns its plug dots
 * instead of painting them, so the caller can paint the nodes over the cables and then hand the
 * dots to drawPlugDots. drawPluggedCable is built on drawCable and drawPlug, while the modulation
 * painters stroke for themselves.
 */
#include "ui/graph/CablePainter.h"

#include "ui/graph/GraphPaint.h"

#include "patch/TempoDivisions.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"

#include <algorithm>
#include <cmath>

namespace kt::ui
{
using namespace canvasColours;

namespace
{
juce::Colour colourOf (uint32_t argb) { return juce::Colour (argb); }
} // namespace

// A solid cable strokes the path directly; a dashed one is first turned into outline paths, which
// are then filled. Either way the shadow goes down first so that the core covers its middle.
void drawCable (juce::Graphics& g, const juce::Path& path, juce::Colour colour, bool dashed, float alpha, float width)
{
    const juce::PathStrokeType shadowStroke (width + 2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType coreStroke (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const auto down = juce::AffineTransform::translation (1.0f, 3.0f);
    if (! dashed)
    {
        // withAlpha expects 0 to 1, so the product is clamped in case a caller passes an opacity
        // outside that range.
        g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, alpha * 0.6f)));
        g.strokePath (path, shadowStroke, down);
        g.setColour (colour.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
        g.strokePath (path, coreStroke);
        return;
    }
    static const float dashes[2] = { 7.0f, 4.0f };
    juce::Path shadow, core;
    // A width of zero or less leaves the outline empty, and filling an empty path paints nothing.
    // The two tests differ: at width 0 the core is gone but the shadow is still 2.6 wide.
    if (width + 2.6f > 0.0f)
        shadowStroke.createDashedStroke (shadow, path, dashes, 2);
    if (width > 0.0f)
        coreStroke.createDashedStroke (core, path, dashes, 2);
    g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, alpha * 0.5f)));
    g.fillPath (shadow, down);
    g.setColour (colour.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
    g.fillPath (core);
}

void drawPlug (juce::Graphics& g, juce::Colour colour, juce::Point<float> p, float alpha)
{
    // The opacity scales the colour's own alpha and ends up as a byte: an opaque colour at 0.4
    // gives 102. The limits at both ends matter because a value outside 0 to 255 would wrap in the
    // cast.
    const auto fillAlpha = (juce::uint8) std::min (255, juce::roundToInt (colour.getFloatAlpha() * std::max (alpha, 0.0f) * 255.0f));
    g.setColour (colour.withAlpha (fillAlpha));
    const auto r = juce::Rectangle<float> (9.0f, 9.0f).withCentre (p);
    g.fillEllipse (r);
    const auto ringAlpha = (juce::uint8) (alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f)));
    g.setColour (juce::Colours::black.withAlpha (ringAlpha));
    g.drawEllipse (r, 1.0f);
}

// Walks the connections in patch order, so later cables lie over earlier ones, and records the
// dots with the colour and opacity their cable was given.
std::vector<PlugDot> drawAudioCables (juce::Graphics& g, const AudioCablesScene& scene)
{
    std::vector<PlugDot> plugDots;
    const auto& patch = scene.model.patch;
    const auto& nodes = scene.model.nodes;
    const int focusNode = scene.focus.focusNode;
    const bool focused = scene.focus.focused;
    for (int i = 0; i < (int) patch->connections.size(); ++i)
    {
        const auto path = scene.cablePath (i);
        if (path.isEmpty() || scene.hiddenConnection == i)
            continue;
        // The margin of 12 covers what is painted outside the curve's bounds: half the stroke, the
        // offset shadow and the dots. It also gives a perfectly flat cable some height, without
        // which Rectangle::intersects is false.
        if (! path.getBounds().expanded (12.0f).intersects (scene.focus.visible))
            continue;
        const auto& c = patch->connections[(size_t) i];
        const int s = scene.model.nodeOfModule (c.from), t = scene.model.nodeOfModule (c.to);
        float alpha = 1.0f, width = 3.4f;
        // Highlighted modulation routes take precedence: while there are any, the audio cables
        // fade to 0.25 whatever the focus. Otherwise a cable touching the focused node, or lit by
        // the pointer, keeps full opacity, and the rest fade only when something is in focus.
        if (! scene.model.highlightedRoutes.empty())
            alpha = 0.25f;
        else if ((focusNode >= 0 && (focusNode == s || focusNode == t))
                 || (scene.focus.litCable.kind == GraphHitKind::cable && scene.focus.litCable.item == i))
            width = focused ? 3.8f : 3.4f;
        else
            alpha = focused ? 0.25f : 1.0f;
        // The cable takes its source node's colour; nodeOfModule may give a negative index, which
        // must not reach nodes.
        const auto colour = s >= 0 ? nodeColour (nodes[(size_t) s]) : colourOf (builtin);
        drawCable (g, path, colour, false, alpha, width);
        // A cable that leaves a modulator node gets no dot at its start, only the one at its end.
        if (s < 0 || ! nodes[(size_t) s].isModulator)
            plugDots.push_back ({ pathStart (path), colour, alpha });
        plugDots.push_back ({ pathEnd (path), colour, alpha });
    }
    return plugDots;
}

void drawPlugDots (juce::Graphics& g, const std::vector<PlugDot>& dots)
{
    for (const auto& dot : dots)
    {
        const auto r = juce::Rectangle<float> (9.0f, 9.0f).withCentre (dot.at);
        // Multiplies rather than replaces the alpha, as drawCable does, so a dot matches the cable
        // it belongs to.
        g.setColour (dot.colour.withMultipliedAlpha (dot.alpha));
        g.fillEllipse (r);
        g.setColour (juce::Colours::black.withAlpha (dot.alpha));
        g.drawEllipse (r, 1.0f);
    }
}

void drawBusJacks (juce::Graphics& g, const std::vector<GraphBusLink>& links, bool focused)
{
    // Applies to the plug dots only; the jacks are painted at full strength.
    const float a = focused ? 0.5f : 1.0f;
    // The ring is 3 thick around a circle of 9, so it spans diameters 6 to 12: it covers the rim
    // of the disc and leaves a hole of 6 showing.
    auto jack = [&g] (juce::Point<float> p) {
        g.setColour (colourOf (hole));
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (p));
        g.setColour (colourOf (text));
        g.drawEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (p), 3.0f);
    };
    for (const auto& link : links)
    {
        if (link.fromPort)
            jack (link.from);
        if (link.toPort)
            jack (link.to);
        // Drawn after the jacks, so that a dot of 9 sits in the jack and hides its hole of 6.
        if (! link.stub)
            for (auto p : { link.from, link.to })
            {
                const auto r = juce::Rectangle<float> (9.0f, 9.0f).withCentre (p);
                g.setColour (colourOf (text).withMultipliedAlpha (a));
                g.fillEllipse (r);
                g.setColour (juce::Colours::black.withAlpha (a));
                g.drawEllipse (r, 1.0f);
            }
    }
}

// Needs a model with a patch, which is dereferenced without a test. The scene is const, yet
// strokes is a reference, so its entries can be rebuilt here.
void drawModulationCables (juce::Graphics& g, const ModulationCablesScene& scene)
{
    const auto& c = scene.model;
    const auto& patch = *c.patch;
    const bool focused = scene.focus.focused;
    const int focusNode = scene.focus.focusNode;
    for (int i = 0; i < (int) patch.modulations.size(); ++i)
    {
        const auto path = scene.modulationPath (i);
        if (path.isEmpty() || ! path.getBounds().expanded (40.0f).intersects (scene.focus.visible))
            continue;
        const auto& m = patch.modulations[(size_t) i];
        const int s = c.nodeOfModule (m.from);
        const int target = c.nodeOfModule (m.module);
        const bool focusMatch = focusNode >= 0 && (focusNode == s || focusNode == target);
        const bool emphasised = focusMatch || (scene.focus.litCable.kind == GraphHitKind::modulationCable && scene.focus.litCable.item == i);

        GraphOverviewSlot info;
        if (scene.overview)
        {
            info = scene.overviewSlot (i);
            // Modulations that share a landing are drawn once, by the one marked first. A slot
            // that is not valid drops out of the grouping and is drawn as outside overview mode.
            if (info.valid && ! info.first)
                continue;
        }
        // Tests the focus match and not emphasised, so pointing at a cable does not bring it back
        // while cables are hidden.
        if (scene.hideCables && ! focusMatch)
            continue;

        float alpha;
        // Highlighted routes override the focus for the opacity, but the width further down still
        // follows emphasised.
        if (c.highlightedRoutes.empty())
            alpha = emphasised ? 1.0f : (focused ? 0.15f : 0.85f);
        else
            alpha = std::find (c.highlightedRoutes.begin(), c.highlightedRoutes.end(), i) != c.highlightedRoutes.end() ? 1.0f : 0.12f;

        // The source is looked up in order: a node of the graph, a macro of the patch, a built-in
        // source, then anything else.
        juce::Colour colour;
        if (s >= 0)
            colour = nodeColour (c.nodes[(size_t) s]);
        else if (std::any_of (patch.macros.begin(), patch.macros.end(), [&] (const PatchMacro& mm) { return mm.id == m.from; }))
            colour = colourOf (macro);
        else if (builtinSourceIndex (m.from) >= 0)
            colour = colourOf (builtin);
        else
            colour = colourOf (other);
        const float w = emphasised ? 2.6f : 2.2f;

        auto& entry = scene.strokes[i];
        const auto start = pathStart (path);
        const auto bounds = path.getBounds();
        // Dashing a curve is costly, so the outlines are rebuilt only when width, start or bounds
        // differ. Colour and opacity are left out because they are applied at the fill. A new
        // entry has width 0 and so never matches 2.2 or 2.6.
        if (! (entry.width == w && entry.start == start && entry.bounds == bounds))
        {
            static const float dashes[2] = { 7.0f, 4.0f };
            entry.shadow.clear();
            entry.core.clear();
            juce::PathStrokeType (w + 2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createDashedStroke (entry.shadow, path, dashes, 2);
            juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createDashedStroke (entry.core, path, dashes, 2);
            entry.width = w;
            entry.start = start;
            entry.bounds = bounds;
        }
        g.setColour (juce::Colours::black.withAlpha (0.5f * alpha));
        g.fillPath (entry.shadow, juce::AffineTransform::translation (1.0f, 3.0f));
        g.setColour (colour.withMultipliedAlpha (alpha));
        g.fillPath (entry.core);

        if (! (scene.overview && info.valid))
        {
            const auto e = juce::Rectangle<float> (8.0f, 8.0f).withCentre (pathEnd (path));
            g.setColour (colour.withMultipliedAlpha (alpha));
            g.fillEllipse (e);
            g.setColour (juce::Colours::black.withAlpha (alpha));
            g.drawEllipse (e, 1.0f);
            continue;
        }
        // One arrow per source into the module, with the count of its modulations.
        const float u = 1.0f / scene.zoom;
        const auto p = info.point;
        juce::Path arrow;
        arrow.addTriangle (p.x - 5.0f * u, p.y - 7.0f * u, p.x + 5.0f * u, p.y - 7.0f * u, p.x, p.y);
        g.setColour (colour.withMultipliedAlpha (alpha));
        g.fillPath (arrow);
        if (info.count > 1)
        {
            // Where slots are narrower than 23 screen units, the odd ones drop their badge by 14
            // so that neighbours do not overlap. At zoom 0.5 a slot 30 wide is below 46, so slots
            // 1, 3 and so on move down by 28.
            const float shift = 23.0f * u > info.width && (info.slot % 2) == 1 ? 14.0f * u : 0.0f;
            const juce::Rectangle<float> badge (p.x - 10.0f * u, p.y + 4.0f * u + shift, 20.0f * u, 12.0f * u);
            g.setColour (colourOf (body).withMultipliedAlpha (alpha));
            g.fillRoundedRectangle (badge, 6.0f * u);
            g.setColour (colour.withMultipliedAlpha (alpha));
            g.drawRoundedRectangle (badge, 6.0f * u, 1.2f * u);
            g.setColour (colourOf (text).withMultipliedAlpha (alpha));
            g.setFont (fontHeight::uiFont (8.5f * u).toFont());
            ui::drawText (g, juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + juce::String (info.count), badge,
                          juce::Justification::centred, false);
        }
    }
}

// The animation keeps no state: dash phase and dot position are computed from the clock at each
// call, so it moves only as often as it is repainted.
void drawModulationHighlight (juce::Graphics& g, const GraphModel& model, const juce::Path& path, int route,
                              std::optional<juce::Point<float>> end)
{
    const Patch* const patch = model.patch;
    if (patch == nullptr || route < 0 || route >= (int) patch->modulations.size() || path.isEmpty())
        return;
    const auto colour = modulationSourceColour (model, patch->modulations[(size_t) route].from);
    const float length = path.getLength (juce::AffineTransform(), 0.6f);
    if (length <= 0.0f)
        return;
    const double t = juce::Time::getMillisecondCounterHiRes();
    const juce::PathStrokeType wide (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (colour.withAlpha ((juce::uint8) 0x47));
    g.strokePath (path, wide);

    // Dashes 9 long with gaps of 5 that march along the cable at 28 units a second.
    const float phase = (float) std::fmod (t / 1000.0 * 28.0, 14.0);
    juce::Path dashes;
    juce::PathFlatteningIterator it (path, juce::AffineTransform(), 0.6f);
    float walked = 0.0f;
    // Walks the flattened segments and cuts each into dash and gap pieces; walked carries the
    // distance across segments so the pattern runs on through the bends.
    while (it.next())
    {
        const juce::Point<float> a (it.x1, it.y1), b (it.x2, it.y2);
        const float len = a.getDistanceFrom (b);
        float d = 0.0f;
        while (d < len)
        {
            const float at = walked + d;
            // Adding 56, four whole cycles, keeps the fmod argument positive without moving the
            // pattern. With phase 5, distance 0 gives 51 mod 14 = 9, the start of a gap, and
            // distance 5 gives 0, the start of a dash.
            const float inCycle = std::fmod (at - phase + 56.0f, 14.0f);
            const bool on = inCycle < 9.0f;
            const float step = std::min (len - d, on ? 9.0f - inCycle : 14.0f - inCycle);
            if (on && step > 0.0f)
            {
                dashes.startNewSubPath (a + (b - a) * (d / len));
                dashes.lineTo (a + (b - a) * ((d + step) / len));
            }
            // The minimum advance guarantees that the loop ends even if rounding leaves a step of
            // zero.
            d += std::max (step, 0.01f);
        }
        walked += len;
    }
    g.setColour (juce::Colours::white);
    g.strokePath (dashes, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The route's place among the highlighted ones staggers its dot by 0.3 of the length, so
    // several dots do not run in step. A route not in the list uses 0.
    int k = 0;
    for (size_t i = 0; i < model.highlightedRoutes.size(); ++i)
        if (model.highlightedRoutes[i] == route)
            k = (int) i;
    // One run takes 900 ms. At t = 450 with k = 1 the sum is 0.8, so the dot is at 80% of the
    // length.
    const double f = std::fmod (0.3 * k + t / 900.0, 1.0);
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (path.getPointAlongPath (length * (float) f, {}, 0.6f)));
    if (end)
        g.drawEllipse (juce::Rectangle<float> (44.0f, 44.0f).withCentre (*end), 2.0f);
}

void drawPluggedCable (juce::Graphics& g, const GraphModel& c, const GraphHit& pressed, const GraphHit& plugTarget, juce::Point<float> end)
{
    // An expression source is drawn as a modulation cable whatever lies under the pointer, so
    // plugTarget is not consulted.
    if (pressed.kind == GraphHitKind::expressionSource && pressed.item >= 0
        && pressed.item < (int) c.expressionPorts.size())
    {
        const auto from = c.expressionPorts[(size_t) pressed.item] + juce::Point<float> (7.15f, 0.0f);
        drawCable (g, modulationCableCurve (from, end), colourOf (builtin), true, 0.9f, 2.4f);
        drawPlug (g, colourOf (builtin), end, 1.0f);
        return;
    }
    // Nothing is drawn for a node without an output, which also protects the dereference below.
    if (pressed.node < 0 || pressed.node >= (int) c.nodes.size() || ! c.nodes[(size_t) pressed.node].output)
        return;
    const auto& node = c.nodes[(size_t) pressed.node];
    auto from = *node.output;
    if (node.isModulator)
        from.x += 7.15f;
    // The target under the pointer decides curve, dashes and width together, so the cable changes
    // its look as it passes over a knob.
    const bool toKnob = plugTarget.kind == GraphHitKind::knob;
    const auto path = toKnob ? modulationCableCurve (from, end) : audioCableCurve (from, end);
    drawCable (g, path, nodeColour (node), toKnob, 0.9f, toKnob ? 2.4f : 3.4f);
    drawPlug (g, nodeColour (node), end, 1.0f);
}
} // namespace kt::ui
