#include "ui/graph/CablePainter.h"
#include "ui/graph/ChangeMarks.h"
#include "ui/graph/EffectsPaint.h"
#include "ui/graph/GraphPaint.h"
#include "ui/graph/SourcePaint.h"

#include "patch/TempoDivisions.h"
#include "patch/UnicodeText.h"
#include "ui/host/EditorHost.h"
#include "ui/look/Palette.h"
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

juce::Font heightFont (const FontOptions& options) { return options.toFont(); }

bool isViewDrag (int mode)
{
    return mode == GraphCanvas::dragPan || mode == GraphCanvas::dragMoveNode || mode == GraphCanvas::dragMoveFx;
}

// The node a selection names when it is a module of the voice chain, else -1.
int voiceModuleOf (const Selection& s)
{
    return s.kind == 1 && s.target.chain == 0 ? s.target.module : -1;
}

juce::Rectangle<float> roundedRect (juce::Rectangle<float> r)
{
    return r.toNearestInt().toFloat();
}

// One recorded plug dot of an audio cable.
struct PlugDot
{
    juce::Point<float> at;
    juce::Colour colour;
    float alpha;
};

// Keeps the paint-time measure and the graphics state whole however paint is left.
struct PaintScope
{
    GraphCanvas& canvas;
    double start;
    ~PaintScope()
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        canvas.paintCost = ((now - start) / 1000.0 + canvas.paintCost) * 0.5;
    }
};
} // namespace

void fillCanvasBackground (juce::Graphics& g, juce::Rectangle<float> r)
{
    // The rounded rectangle of corner 4, as straight parts and four corner quarters: one edge
    // table of the whole canvas would cost more than everything drawn on it.
    constexpr float c = 4.0f;
    if (r.getWidth() < 2.0f * c || r.getHeight() < 2.0f * c)
    {
        g.fillRoundedRectangle (r, std::min ({ c, r.getWidth() / 2.0f, r.getHeight() / 2.0f }));
        return;
    }
    g.fillRect (r.reduced (0.0f, c));
    g.fillRect (r.reduced (c, 0.0f).withHeight (c));
    g.fillRect (r.reduced (c, 0.0f).withTrimmedTop (r.getHeight() - c));
    juce::Path corners;
    corners.addRoundedRectangle (r.getX(), r.getY(), c, c, c, c, true, false, false, false);
    corners.addRoundedRectangle (r.getRight() - c, r.getY(), c, c, c, c, false, true, false, false);
    corners.addRoundedRectangle (r.getX(), r.getBottom() - c, c, c, c, c, false, false, true, false);
    corners.addRoundedRectangle (r.getRight() - c, r.getBottom() - c, c, c, c, c, false, false, false, true);
    g.fillPath (corners);
}

void fillRounded (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.fillRoundedRectangle (r, 2.5f);
}

juce::Colour nodeColour (const GraphCanvas::Node& node)
{
    if (node.colour != 0)
        return juce::Colour (node.colour);
    const auto* desc = node.module != nullptr ? node.module->desc : nullptr;
    return roleColour (desc != nullptr ? desc->role : juce::String());
}

juce::Colour modulationSourceColour (const GraphCanvas& canvas, const juce::String& source)
{
    const int s = canvas.nodeOfModule (source);
    if (s >= 0 && canvas.nodes[(size_t) s].voiceSide)
        return nodeColour (canvas.nodes[(size_t) s]);
    if (canvas.patch != nullptr)
        for (const auto& m : canvas.patch->macros)
            if (m.id == source)
                return colourOf (macro);
    if (builtinSourceIndex (source) >= 0)
        return colourOf (builtin);
    return colourOf (other);
}

juce::Colour previewAccent (juce::Colour c)
{
    auto up = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) v) / 1.25f); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

bool differsFromLoaded (float value, float loaded)
{
    return std::abs (value - loaded) > std::max (std::abs (loaded), 1.0f) * 1.0e-4f;
}

float changeTagFactor (float zoom)
{
    const float f = zoom > 0.0f ? 1.0f / zoom : 2.857143f;
    return juce::jlimit (0.8333333f, 2.857143f, f);
}

juce::Rectangle<float> placeChangeChip (juce::Rectangle<float> chip, const std::vector<juce::Rectangle<float>>& placed)
{
    // Each move goes above a chip the new one met, so the scan ends after at most one move per
    // placed chip.
    for (size_t moves = 0; moves <= placed.size(); ++moves)
    {
        bool moved = false;
        for (const auto& other : placed)
            if (chip.intersects (other.expanded (2.0f)))
            {
                chip.setY (other.getY() - 19.0f);
                moved = true;
                break;
            }
        if (! moved)
            break;
    }
    return chip;
}

juce::Point<float> pathStart (const juce::Path& path)
{
    juce::Path::Iterator it (path);
    return it.next() ? juce::Point<float> (it.x1, it.y1) : juce::Point<float>();
}

juce::Point<float> pathEnd (const juce::Path& path)
{
    return path.getCurrentPosition();
}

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

juce::Rectangle<float> GraphCanvas::viewButtonBounds (int index) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float right = w <= 24.0f ? 12.0f : w - 12.0f;
    const float top = h <= 20.0f ? -16.0f : h - 36.0f;
    static const float offsets[5] = { 86.0f, 56.0f, 26.0f, 122.0f, 152.0f };
    if (index < 0 || index > 4)
        return {};
    return { right - offsets[index], top, 26.0f, 26.0f };
}

std::vector<GraphCanvas::BusLink> GraphCanvas::busLinks() const
{
    return ui::busLinks (*this);
}

void GraphCanvas::drawEffectsChain (juce::Graphics& g)
{
    EffectsScene scene { *this, busLinks() };
    scene.hoveredChipKnob = hovered.kind == HitKind::chipKnob ? hovered.item : -1;
    scene.draggedChipKnob = dragMode == dragChipKnob ? pressed.item : -1;
    scene.hoveredAddEffect = hovered.kind == HitKind::addEffect ? hovered.item : -1;
    scene.renamedSend = sendNameIndex;
    ui::drawEffectsChain (g, scene);
}

void GraphCanvas::drawChangeMarks (juce::Graphics& g)
{
    ui::drawChangeMarks (g, { *this, zoom, [this] (int i) { return cablePath (i); }, [this] (int i) { return modulationPath (i); } });
}

void GraphCanvas::drawZoneLabel (juce::Graphics& g, const juce::String& text, juce::Point<float> at, float right) const
{
    const auto font = heightFont (fontHeight::displayFont (12.0f, 0.12f));
    const auto label = "[ " + toUpperCaseText (text) + " ]";
    const float width = textWidth (font, label);
    g.setFont (font);
    g.setColour (colourOf (accent));
    g.drawText (label, juce::Rectangle<float> (at.x, at.y, width + 4.0f, 16.0f), juce::Justification::centredLeft, false);
    if (right > at.x + width + 16.0f)
    {
        g.setColour (colourOf (rule));
        g.fillRect (juce::Rectangle<float> (at.x + width + 12.0f, at.y + 8.0f, right - (at.x + width + 12.0f), 1.0f));
    }
}

void GraphCanvas::drawModulationHighlight (juce::Graphics& g, const juce::Path& path, int route)
{
    if (patch == nullptr || route < 0 || route >= (int) patch->modulations.size() || path.isEmpty())
        return;
    const auto colour = modulationSourceColour (*this, patch->modulations[(size_t) route].from);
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
    while (it.next())
    {
        const juce::Point<float> a (it.x1, it.y1), b (it.x2, it.y2);
        const float len = a.getDistanceFrom (b);
        float d = 0.0f;
        while (d < len)
        {
            const float at = walked + d;
            const float inCycle = std::fmod (at - phase + 56.0f, 14.0f);
            const bool on = inCycle < 9.0f;
            const float step = std::min (len - d, on ? 9.0f - inCycle : 14.0f - inCycle);
            if (on && step > 0.0f)
            {
                dashes.startNewSubPath (a + (b - a) * (d / len));
                dashes.lineTo (a + (b - a) * ((d + step) / len));
            }
            d += std::max (step, 0.01f);
        }
        walked += len;
    }
    g.setColour (juce::Colours::white);
    g.strokePath (dashes, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    int k = 0;
    for (size_t i = 0; i < highlightedRoutes.size(); ++i)
        if (highlightedRoutes[i] == route)
            k = (int) i;
    const double f = std::fmod (0.3 * k + t / 900.0, 1.0);
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (path.getPointAlongPath (length * (float) f, {}, 0.6f)));
    if (const auto end = modulationEnd (route))
        g.drawEllipse (juce::Rectangle<float> (44.0f, 44.0f).withCentre (*end), 2.0f);
}

namespace
{
void paintModulationCables (GraphCanvas& c, juce::Graphics& g, juce::Rectangle<float> visible, const Selection& focus)
{
    const auto& patch = *c.patch;
    const bool focused = focus.kind != 0;
    const int focusNode = voiceModuleOf (focus);
    for (int i = 0; i < (int) patch.modulations.size(); ++i)
    {
        const auto path = c.modulationPath (i);
        if (path.isEmpty() || ! path.getBounds().expanded (40.0f).intersects (visible))
            continue;
        const auto& m = patch.modulations[(size_t) i];
        const int s = c.nodeOfModule (m.from);
        const int target = c.nodeOfModule (m.module);
        const bool focusMatch = focusNode >= 0 && (focusNode == s || focusNode == target);
        const bool emphasised = focusMatch || (c.litCable.kind == GraphCanvas::HitKind::modulationCable && c.litCable.item == i);

        GraphCanvas::OverviewSlot info;
        if (c.overview)
        {
            info = c.overviewSlot (i);
            if (info.valid && ! info.first)
                continue;
        }
        if (c.processor.hideModulationCables() && ! focusMatch)
            continue;

        float alpha;
        if (c.highlightedRoutes.empty())
            alpha = emphasised ? 1.0f : (focused ? 0.15f : 0.85f);
        else
            alpha = std::find (c.highlightedRoutes.begin(), c.highlightedRoutes.end(), i) != c.highlightedRoutes.end() ? 1.0f : 0.12f;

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

        auto& entry = c.modCableStrokes[i];
        const auto start = pathStart (path);
        const auto bounds = path.getBounds();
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

        if (! (c.overview && info.valid))
        {
            const auto e = juce::Rectangle<float> (8.0f, 8.0f).withCentre (pathEnd (path));
            g.setColour (colour.withMultipliedAlpha (alpha));
            g.fillEllipse (e);
            g.setColour (juce::Colours::black.withAlpha (alpha));
            g.drawEllipse (e, 1.0f);
            continue;
        }
        // One arrow per source into the module, with the count of its modulations.
        const float u = 1.0f / c.zoom;
        const auto p = info.point;
        juce::Path arrow;
        arrow.addTriangle (p.x - 5.0f * u, p.y - 7.0f * u, p.x + 5.0f * u, p.y - 7.0f * u, p.x, p.y);
        g.setColour (colour.withMultipliedAlpha (alpha));
        g.fillPath (arrow);
        if (info.count > 1)
        {
            const float shift = 23.0f * u > info.width && (info.slot % 2) == 1 ? 14.0f * u : 0.0f;
            const juce::Rectangle<float> badge (p.x - 10.0f * u, p.y + 4.0f * u + shift, 20.0f * u, 12.0f * u);
            g.setColour (colourOf (body).withMultipliedAlpha (alpha));
            g.fillRoundedRectangle (badge, 6.0f * u);
            g.setColour (colour.withMultipliedAlpha (alpha));
            g.drawRoundedRectangle (badge, 6.0f * u, 1.2f * u);
            g.setColour (colourOf (text).withMultipliedAlpha (alpha));
            g.setFont (heightFont (fontHeight::uiFont (8.5f * u)));
            g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + juce::String (info.count), badge,
                        juce::Justification::centred, false);
        }
    }
}

// The key of a cell's setting: module id, ".", parameter id.
juce::String cellKey (const GraphCanvas::Node& node, const GraphCanvas::Cell& cell)
{
    if (node.module == nullptr || node.module->desc == nullptr || cell.param < 0
        || cell.param >= (int) node.module->desc->params.size())
        return {};
    return node.module->id + "." + node.module->desc->params[(size_t) cell.param].id;
}

void paintChangeChips (GraphCanvas& c, juce::Graphics& g)
{
    if (c.changedValues.empty())
        return;
    std::vector<juce::Rectangle<float>> placed;
    const auto font = heightFont (fontHeight::uiFont (10.0f));
    for (const auto& node : c.nodes)
        for (const auto& cell : node.cells)
        {
            const auto found = c.changedValues.find (cellKey (node, cell));
            if (found == c.changedValues.end())
                continue;
            const float cx = cell.bounds.getCentreX(), cy = cell.bounds.getY() + 23.0f;
            g.setColour (colourOf (accent));
            g.drawEllipse (cx - 21.0f, cy - 21.0f, 42.0f, 42.0f, 2.0f);
            const float cw = textWidth (font, found->second) + 12.0f;
            juce::Rectangle<float> chip (cx - cw / 2.0f, cy - 40.5f, cw, 17.0f);
            chip = placeChangeChip (chip, placed);
            placed.push_back (chip);
            g.fillRoundedRectangle (chip, 2.0f);
            g.setColour (colourOf (onAccent));
            g.setFont (font);
            g.drawText (found->second, chip, juce::Justification::centred, false);
        }
}

void paintHighlightedSetting (GraphCanvas& c, juce::Graphics& g)
{
    if (c.highlightKey.isEmpty())
        return;
    for (const auto& node : c.nodes)
        for (const auto& cell : node.cells)
        {
            if (cellKey (node, cell) != c.highlightKey)
                continue;
            const auto& b = cell.bounds;
            const juce::Rectangle<float> r (b.getX() + 2.0f, b.getY() - 2.0f, std::max (b.getWidth() - 4.0f, 0.0f),
                                            std::max (b.getHeight() + 4.0f, 0.0f));
            g.setColour (colourOf (accent).withAlpha ((juce::uint8) 0x1f));
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (colourOf (accent));
            g.drawRoundedRectangle (r, 4.0f, 1.5f);
        }
}

void paintPluggedCable (GraphCanvas& c, juce::Graphics& g)
{
    if (c.dragMode != GraphCanvas::dragPlug)
        return;
    const auto end = c.toCanvas (c.getMouseXYRelative().toFloat());
    const auto& pressed = c.pressed;
    if (pressed.kind == GraphCanvas::HitKind::expressionSource && pressed.item >= 0
        && pressed.item < (int) c.expressionPorts.size())
    {
        const auto from = c.expressionPorts[(size_t) pressed.item] + juce::Point<float> (7.15f, 0.0f);
        drawCable (g, modulationCableCurve (from, end), colourOf (builtin), true, 0.9f, 2.4f);
        drawPlug (g, colourOf (builtin), end, 1.0f);
        return;
    }
    if (pressed.node < 0 || pressed.node >= (int) c.nodes.size() || ! c.nodes[(size_t) pressed.node].output)
        return;
    const auto& node = c.nodes[(size_t) pressed.node];
    auto from = *node.output;
    if (node.isModulator)
        from.x += 7.15f;
    const bool toKnob = c.plugTarget.kind == GraphCanvas::HitKind::knob;
    const auto path = toKnob ? modulationCableCurve (from, end) : audioCableCurve (from, end);
    drawCable (g, path, nodeColour (node), toKnob, 0.9f, toKnob ? 2.4f : 3.4f);
    drawPlug (g, nodeColour (node), end, 1.0f);
}

void paintViewLayer (GraphCanvas& c, juce::Graphics& g)
{
    const auto local = c.getLocalBounds().toFloat();
    const float x = local.getX(), y = local.getY(), w = local.getWidth(), h = local.getHeight();

    // The macro-linking banner.
    if (c.linkingMacro >= 0 && c.patch != nullptr && c.linkingMacro < (int) c.patch->macros.size())
    {
        g.setColour (colourOf (macro).withAlpha ((juce::uint8) 0x29));
        g.fillRect (juce::Rectangle<float> (x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), 34.0f));
        juce::AttributedString line;
        line.setJustification (juce::Justification::centredLeft);
        line.setWordWrap (juce::AttributedString::none);
        const auto strong = heightFont (fontHeight::semiBoldFont (12.5f));
        const auto plain = heightFont (fontHeight::regularFont (12.5f));
        line.append ("Linking \"" + c.patch->macros[(size_t) c.linkingMacro].name + "\"", strong, colourOf (text));
        line.append (": click the knobs it should move, click again to unlink.", plain, colourOf (soft));
        line.draw (g, { x + 15.0f, y + 1.0f, std::max (w - 140.0f, 0.0f), 34.0f });
        const juce::Rectangle<float> b (w - 104.0f, 7.0f, 94.0f, 22.0f);
        g.setColour (colourOf (button));
        g.fillRoundedRectangle (b, 3.0f);
        g.setColour (colourOf (macro).withAlpha (c.hovered.kind == GraphCanvas::HitKind::stopLinking ? 0.32f : 0.2f));
        g.fillRoundedRectangle (b, 3.0f);
        g.setColour (colourOf (macro));
        g.drawRoundedRectangle ({ w - 103.5f, 7.5f, 93.0f, 21.0f }, 3.0f, 1.0f);
        g.setColour (colourOf (text));
        g.setFont (heightFont (fontHeight::semiBoldFont (11.5f)));
        g.drawText ("Done (Esc)", b, juce::Justification::centred, false);
    }

    // The empty-patch hint.
    const auto r = c.emptyHintViewBounds();
    if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
    {
        static const float dashes[2] = { 5.0f, 4.0f };
        juce::Path box, dashed;
        box.addRoundedRectangle (r, 3.0f);
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, box, dashes, 2);
        g.setColour (colourOf (accent).withAlpha ((juce::uint8) 0x99));
        g.fillPath (dashed);
        juce::Path lead, leadDashed;
        lead.startNewSubPath (r.getRight(), r.getCentreY());
        lead.lineTo (r.getRight() + 40.0f * c.zoom, r.getCentreY());
        juce::PathStrokeType (1.0f).createDashedStroke (leadDashed, lead, dashes, 2);
        g.setColour (colourOf (accent).withAlpha ((juce::uint8) 0x66));
        g.fillPath (leadDashed);
        const float th = std::max (r.getHeight() - 54.0f, 0.0f), h1 = th / 2.0f, h2 = th - h1;
        const float iw = std::max (r.getWidth() - 20.0f, 0.0f);
        g.setColour (colourOf (soft));
        g.setFont (heightFont (fontHeight::mediumFont (13.0f)));
        g.drawFittedText ("An empty patch makes no sound yet.", juce::Rectangle<float> (r.getX() + 10.0f, r.getY() + 10.0f, iw, h1).toNearestInt(),
                          juce::Justification::centredBottom, 1);
        g.setColour (colourOf (dim));
        g.setFont (heightFont (fontHeight::regularFont (11.5f)));
        g.drawFittedText ("Drop a source here, or describe a sound to the assistant.",
                          juce::Rectangle<float> (r.getX() + 10.0f, r.getY() + 10.0f + h1, iw, h2).toNearestInt(),
                          juce::Justification::centredTop, 2);
        const auto b = c.addOscillatorButton();
        const bool over = b.contains (c.getMouseXYRelative().toFloat()) && c.isMouseOver (true);
        g.setColour (colourOf (accent).withAlpha (over ? 0.22f : 0.08f));
        g.fillRoundedRectangle (b, 3.0f);
        g.setColour (colourOf (accent));
        g.drawRoundedRectangle ({ b.getX() + 0.5f, b.getY() + 0.5f, std::max (b.getWidth() - 1.0f, 0.0f), std::max (b.getHeight() - 1.0f, 0.0f) },
                                3.0f, 1.0f);
        g.setFont (heightFont (fontHeight::displayFont (11.0f, 0.12f)));
        g.drawText ("+ OSCILLATOR", b, juce::Justification::centred, false);
    }

    // What a module dragged in from the browser would become.
    c.drawDropZones (g);
    c.drawDraggedOutline (g);

    // The help line.
    if (c.linkingMacro < 0)
    {
        g.setColour (colourOf (dim));
        g.setFont (heightFont (fontHeight::regularFont (11.0f)));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("Drag from an output to an input or a knob \xc2\xb7 right-click a cable to remove it")),
                    roundedRect ({ x + 14.0f, y + 8.0f, std::max (w - 28.0f, 0.0f), std::min (std::max (h - 16.0f, 0.0f), 16.0f) }),
                    juce::Justification::centredRight, true);
    }

    // The view buttons.
    for (int i = 0; i < 5; ++i)
    {
        const auto b = c.viewButtonBounds (i);
        const bool hovered = i == c.hoveredViewButton;
        const bool active = (i == 3 && c.overview) || (i == 4 && c.processor.hideModulationCables());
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
        static const std::array<juce::Path, 5> icons = [] {
            std::array<juce::Path, 5> out;
            for (int k = 0; k < 5; ++k)
                out[(size_t) k] = juce::Drawable::parseSVGPath (viewButtonIcon (k));
            return out;
        }();
        const float scale = std::max (b.getWidth() - 14.0f, 0.0f) / 24.0f;
        g.setColour (active || hovered ? colourOf (text) : colourOf (dim));
        g.strokePath (icons[(size_t) i], juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      juce::AffineTransform::scale (scale).translated (b.getX() + 7.0f, b.getY() + 7.0f));
    }

    g.setColour (colourOf (frame));
    g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, 4.0f, 1.0f);
}
} // namespace

void GraphCanvas::drawExpression (juce::Graphics& g)
{
    ExpressionScene scene { *this, expressionSelected };
    // The newest note of the ring.
    const int written = noteRingWritten.load (std::memory_order_acquire);
    if (written >= 1)
    {
        const int entry = noteRing[(size_t) ((written - 1) & (noteRingSize - 1))].load (std::memory_order_relaxed);
        if (entry >= 0)
        {
            scene.note = entry & 0xff;
            scene.velocity = (float) ((entry >> 8) & 0x7f) / 127.0f;
        }
    }
    scene.hoveredSource = hovered.kind == HitKind::expressionSource ? hovered.item : -1;
    scene.pluggedSource = dragMode == dragPlug && pressed.kind == HitKind::expressionSource ? pressed.item : -1;
    ui::drawExpression (g, scene);
}

void GraphCanvas::drawSourceChip (juce::Graphics& g, const Node& node)
{
    if (! node.sourceArea || node.module == nullptr)
        return;
    const int nodeIndex = (int) (&node - nodes.data());
    SourceChipScene scene { node };
    scene.hoveredControl = hovered.kind == HitKind::sourceControl && hovered.node == nodeIndex ? hovered.item : -1;
    scene.fileMissing = missingFiles.count (node.module->file) > 0;
    if (node.module->type == "wavetable")
        scene.livePosition = liveParamValue (node, 1);
    ui::drawSourceChip (g, scene);
}

ResponseContext GraphCanvas::responseContext()
{
    return { processor, nodes, hovered, pressed, dragMode, selectedShape, selectedBand, stepEntryNode, stepCursor, fps, eqSpectra,
             filterSpectra, [this] (const Node& n, int param) { return liveParamValue (n, param); } };
}

void GraphCanvas::renderModuleImage (NodeImage& image, const Overlay& draw, juce::Rectangle<float> bounds, float scale)
{
    renderNodeImage (image, draw, bounds, scale, overview);
    // Floating drawings that cells leave while drawn into an image are not kept.
    pendingOverlay = nullptr;
}

void GraphCanvas::drawModuleImage (juce::Graphics& g, NodeImage& image, const Overlay& draw, int& budget, juce::Rectangle<float> bounds)
{
    if (drawNodeImage (g, image, draw, budget, bounds, overview))
        pendingOverlay = nullptr;
}

void GraphCanvas::paint (juce::Graphics& g)
{
    takeOverReplacedPatch();
    juce::SharedResourcePointer<Typefaces> faces; // the faces stay loaded for the whole paint
    PaintScope measure { *this, juce::Time::getMillisecondCounterHiRes() };

    const auto local = getLocalBounds().toFloat();
    g.setColour (colourOf (background));
    fillCanvasBackground (g, local);

    const bool viewDrag = isViewDrag (dragMode);
    const bool useImages = viewDrag ? (dragMoved || zoomAnimating) : zoomAnimating;
    std::vector<PlugDot> plugDots;

    {
        juce::Graphics::ScopedSaveState canvasState (g);
        // The inside of the frame, its rounded corners cut as small squares: a clip made of
        // rectangles keeps every later fill and layer on the renderer's fast path, where a
        // curved clip would turn each of them into an edge table of the whole canvas.
        {
            const auto inner = getLocalBounds().reduced (1);
            juce::RectangleList<int> clip (inner.reduced (0, 3));
            clip.add (inner.reduced (3, 0));
            g.reduceClipRegion (clip);
        }
        g.addTransform (viewTransform());

        auto visible = local.transformedBy (viewTransform().inverted()).getIntersection (g.getClipBounds().toFloat());
        if (visible.getWidth() < 0.0f || visible.getHeight() < 0.0f)
            visible = {};

        // Grid: one dot of 1.5 screen pixels every 24 units, while they stay 9 pixels apart.
        if (24.0f * zoom >= 9.0f)
        {
            g.setColour (colourOf (grid));
            const float d = 1.5f / zoom;
            juce::RectangleList<float> dots;
            for (float x = std::floor (visible.getX() / 24.0f) * 24.0f; x < visible.getRight(); x += 24.0f)
                for (float y = std::floor (visible.getY() / 24.0f) * 24.0f; y < visible.getBottom(); y += 24.0f)
                    dots.addWithoutMerging ({ x - d / 2.0f, y - d / 2.0f, d, d });
            g.fillRectList (dots);
        }

        if (patch != nullptr)
        {
            // Zone labels.
            {
                juce::Rectangle<float> voiceZone, modZone;
                auto add = [] (juce::Rectangle<float>& zone, juce::Rectangle<float> b) {
                    if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
                        return;
                    zone = zone.getWidth() <= 0.0f || zone.getHeight() <= 0.0f ? b : zone.getUnion (b);
                };
                for (const auto& node : nodes)
                    if (node.voiceSide && ! node.isArp)
                        add (node.isModulator ? modZone : voiceZone, node.bounds);
                const float right = contentBounds().getRight() - 30.0f;
                if (! modZone.isEmpty())
                    drawZoneLabel (g, "Modulation", { modZone.getX(), modZone.getY() - 30.0f }, right);
                if (! voiceZone.isEmpty() && (modZone.isEmpty() || voiceZone.getY() - 30.0f > modZone.getBottom() + 4.0f))
                    drawZoneLabel (g, "Voice", { voiceZone.getX() - 12.0f, voiceZone.getY() - 30.0f }, right);
                if (effectsArea.getWidth() > 0.0f && effectsArea.getHeight() > 0.0f)
                    drawZoneLabel (g, juce::String (juce::CharPointer_UTF8 ("Effects \xc2\xb7 whole sound")), { effectsArea.getX(), effectsArea.getY() - 6.0f }, right);
            }

            const Selection& focus = selection.kind != 0 ? selection : highlightedModule;
            const bool focused = focus.kind != 0;
            const int focusNode = voiceModuleOf (focus);

            // Audio cables.
            for (int i = 0; i < (int) patch->connections.size(); ++i)
            {
                const auto path = cablePath (i);
                if (path.isEmpty() || (dragMode == dragPlug && replugConnection == i))
                    continue;
                if (! path.getBounds().expanded (12.0f).intersects (visible))
                    continue;
                const auto& c = patch->connections[(size_t) i];
                const int s = nodeOfModule (c.from), t = nodeOfModule (c.to);
                float alpha = 1.0f, width = 3.4f;
                if (! highlightedRoutes.empty())
                    alpha = 0.25f;
                else if ((focusNode >= 0 && (focusNode == s || focusNode == t))
                         || (litCable.kind == HitKind::cable && litCable.item == i))
                    width = focused ? 3.8f : 3.4f;
                else
                    alpha = focused ? 0.25f : 1.0f;
                const auto colour = s >= 0 ? nodeColour (nodes[(size_t) s]) : colourOf (builtin);
                drawCable (g, path, colour, false, alpha, width);
                if (s < 0 || ! nodes[(size_t) s].isModulator)
                    plugDots.push_back ({ pathStart (path), colour, alpha });
                plugDots.push_back ({ pathEnd (path), colour, alpha });
            }

            drawEffectsChain (g);

            // Nodes, directly at rest, from their images while the view moves.
            if (! useImages)
            {
                if (! viewDrag)
                    nodeImages.clear();
                for (int i = 0; i < (int) nodes.size(); ++i)
                    if (! nodes[(size_t) i].isArp && nodes[(size_t) i].bounds.expanded (40.0f).intersects (visible)
                        && g.clipRegionIntersects (nodes[(size_t) i].bounds.expanded (40.0f).getSmallestIntegerContainer()))
                        drawNode (g, i);
                if (hasExpression && expressionBounds.expanded (40.0f).intersects (visible))
                    drawExpression (g);
            }
            else
            {
                if (nodeImages.size() != nodes.size() + 1)
                    nodeImages.resize (nodes.size() + 1);
                int budget = 1;
                for (int i = 0; i < (int) nodes.size(); ++i)
                {
                    const auto& node = nodes[(size_t) i];
                    if (node.isArp || ! node.bounds.expanded (40.0f).intersects (visible))
                        continue;
                    drawModuleImage (g, nodeImages[(size_t) i], [this, i] (juce::Graphics& gg) { drawNode (gg, i); }, budget,
                                     node.bounds);
                }
                if (hasExpression && expressionBounds.expanded (40.0f).intersects (visible))
                    drawModuleImage (g, nodeImages.back(), [this] (juce::Graphics& gg) { drawExpression (gg); }, budget,
                                     expressionBounds);
            }

            for (const auto& dot : plugDots)
            {
                const auto r = juce::Rectangle<float> (9.0f, 9.0f).withCentre (dot.at);
                g.setColour (dot.colour.withMultipliedAlpha (dot.alpha));
                g.fillEllipse (r);
                g.setColour (juce::Colours::black.withAlpha (dot.alpha));
                g.drawEllipse (r, 1.0f);
            }

            // Jacks and plug dots of the effects rows.
            {
                const float a = focused ? 0.5f : 1.0f;
                auto jack = [&g] (juce::Point<float> p) {
                    g.setColour (colourOf (hole));
                    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (p));
                    g.setColour (colourOf (text));
                    g.drawEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (p), 3.0f);
                };
                for (const auto& link : busLinks())
                {
                    if (link.fromPort)
                        jack (link.from);
                    if (link.toPort)
                        jack (link.to);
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

            paintModulationCables (*this, g, visible, focus);

            for (int route : highlightedRoutes)
                if (route >= 0 && route < (int) patch->modulations.size())
                    if (const auto path = modulationPath (route); ! path.isEmpty())
                        drawModulationHighlight (g, path, route);

            drawChangeMarks (g);
            paintChangeChips (*this, g);
            paintHighlightedSetting (*this, g);
            paintPluggedCable (*this, g);
        }

        if (pendingOverlay)
        {
            const auto overlay = std::move (pendingOverlay);
            pendingOverlay = nullptr;
            overlay (g);
        }
    }

    paintViewLayer (*this, g);
}
} // namespace kt::ui
