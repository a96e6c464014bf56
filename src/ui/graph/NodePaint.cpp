/*
 * Paints one canvas node from a NodeScene, and works out how the selection makes a node stand out
 * or fade. nodeEmphasis turns the canvas's selection, highlighted routes and patch into flags, and
 * drawNode reads such flags from its scene. drawNode paints back to front: shadow, body, header,
 * switch, outline, buttons, live areas, cells, captions, ports and last the bypass veil, so the
 * order of its steps decides what covers what. Areas and cells are painted by the scene's drawArea
 * and drawCell when the clip touches them. The overview mode paints a simpler box and returns
 * early.
 */
#include "ui/graph/NodePaint.h"

#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"
#include "ui/host/EditorHost.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kt::ui
{
using namespace canvasColours;

namespace
{
juce::Colour colourOf (uint32_t argb) { return juce::Colour (argb); }

bool joinedByPatch (const Patch& patch, const juce::String& a, const juce::String& b)
{
    for (const auto& c : patch.connections)
        if ((c.from == a && c.to == b) || (c.from == b && c.to == a))
            return true;
    for (const auto& m : patch.modulations)
        if ((m.from == a && m.module == b) || (m.from == b && m.module == a))
            return true;
    return false;
}

const PatchModule* selectedModule (const GraphCanvas& canvas, const Selection& s)
{
    if (s.kind != 1)
        return nullptr;
    for (const auto& node : canvas.nodes)
        if (node.target == s)
            return node.module;
    return nullptr;
}

// The 3 unit stroke is centred on the ring, so a ring of 9 reaches out to 12 and meets a hole of
// 12, as 12 does with 15. Change the two diameters together.
void drawPort (juce::Graphics& g, juce::Point<float> p, float holeDiameter, float ringDiameter, juce::Colour ring)
{
    g.setColour (colourOf (hole));
    g.fillEllipse (juce::Rectangle<float> (holeDiameter, holeDiameter).withCentre (p));
    g.setColour (ring);
    g.drawEllipse (juce::Rectangle<float> (ringDiameter, ringDiameter).withCentre (p), 3.0f);
}

void drawStepToolButton (const GraphHit& pointed, juce::Graphics& g, int nodeIndex, const juce::String& caption, bool on,
                         juce::Colour onColour, int which, juce::Rectangle<float> r)
{
    // The argument which is the hit item of the button: 0 for GENERATE, 1 for REC, which also gets
    // a dot. A button that is on keeps its onColour under the pointer.
    const bool hovered = pointed.kind == GraphHitKind::stepButton && pointed.node == nodeIndex && pointed.item == which;
    g.setColour (on ? onColour : colourOf (hovered ? 0xff262626 : button));
    fillRounded (g, r);
    g.setColour (on ? onColour : colourOf (rule));
    g.drawRoundedRectangle (r.reduced (0.5f), 2.5f, 1.0f);
    auto textArea = r;
    if (which == 1)
    {
        g.setColour (on ? juce::Colours::white : colourOf (red));
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre ({ r.getX() + 10.0f, r.getCentreY() }));
        textArea.removeFromLeft (std::min (r.getWidth(), 12.0f));
    }
    g.setColour (on ? juce::Colours::white : colourOf (hovered ? text : soft));
    g.setFont (fontHeight::displayFont (10.5f, 0.12f).toFont());
    ui::drawText (g, caption, textArea, juce::Justification::centred, false);
}
} // namespace

void drawOutputArrow (juce::Graphics& g, juce::Colour colour, bool large, bool filled, juce::Point<float> c)
{
    // The tip lies further from c (7.15) than the back edge does (5.2). An arrow that is not
    // filled is still painted inside, with the hole colour.
    juce::Path arrow;
    if (large)
        arrow.addTriangle (c.x - 6.4f, c.y - 8.0f, c.x + 8.8f, c.y, c.x - 6.4f, c.y + 8.0f);
    else
        arrow.addTriangle (c.x - 5.2f, c.y - 6.5f, c.x + 7.15f, c.y, c.x - 5.2f, c.y + 6.5f);
    g.setColour (filled ? colour : colourOf (hole));
    g.fillPath (arrow);
    g.setColour (colour);
    g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Reads a parameter as a whole number, for switches and mode choices. Gives -1 when the
// descriptor, the id or a slot below maxModuleParams is missing, and 0 when the stored value is
// not finite.
int storedIntParam (const PatchModule& module, const juce::String& paramId)
{
    const int index = module.desc != nullptr ? module.desc->paramIndex (paramId) : -1;
    if (index < 0 || index >= maxModuleParams)
        return -1;
    const float v = module.values[(size_t) index];
    // Clamped before rounding so that a huge value cannot overflow the int; 2.6 gives 3.
    return std::isfinite (v) ? (int) std::lround (juce::jlimit (-1.0e6f, 1.0e6f, v)) : 0;
}

// Tells whether the module's current mode makes a parameter irrelevant; drawNode fades such cells.
// A controlling parameter that is missing reads as -1, so the rules testing with == leave the cell
// clear, while those testing with != or <= fade it.
bool isParamInactive (const PatchModule& module, int param)
{
    if (module.desc == nullptr || param < 0 || param >= (int) module.desc->params.size())
        return false;
    const auto& id = module.desc->params[(size_t) param].id;
    const auto& type = module.type;
    auto value = [&module] (const char* name) { return storedIntParam (module, name); };
    if (id == "start_phase")
        return value ("phase") == 0;
    if (type == "osc" && id == "pw")
        return value ("wave") != 1;
    if ((type == "osc" || type == "wavetable") && (id == "detune" || id == "spread"))
        return value ("unison") <= 1;
    if (type == "wavetable" && id == "warp_amount")
        return value ("warp") == 0;
    // The two resonator rules split at model 3: up to 3 track and tune are clear, from 4 on size
    // is.
    if (type == "resonator" && id == "size")
        return value ("model") <= 3;
    if (type == "resonator" && (id == "track" || id == "tune"))
        return value ("model") > 3;
    // With color 3 the tone cell is clear while width and keytrack are faded; with color 4 all
    // three are clear.
    if (type == "noise" && id == "tone")
        return value ("color") != 3 && value ("color") != 4;
    if (type == "noise" && (id == "width" || id == "keytrack"))
        return value ("color") != 4;
    // sync swaps the pair: 1 fades rate or time, 0 fades division. Another value leaves both
    // clear.
    if (type == "lfo" || type == "delay" || type == "phaser" || type == "flanger")
    {
        if (id == "rate" || id == "time")
            return value ("sync") == 1;
        if (id == "division")
            return value ("sync") == 0;
    }
    if (type == "ramp" && id == "time")
        return value ("sync") == 1;
    if (type == "ramp" && id == "length")
        return value ("sync") == 0;
    if (type == "scope" && id == "cycles")
        return value ("mode") == 1;
    if (type == "scope" && id == "time")
        return value ("mode") == 0;
    return false;
}

// Compares a node with the selection: focus for the selected node, related for a target of the
// selected macro, dimmed for what stands apart. An index out of range gives the default flags.
NodeEmphasis nodeEmphasis (const GraphCanvas& canvas, int nodeIndex)
{
    NodeEmphasis e;
    if (nodeIndex < 0 || nodeIndex >= (int) canvas.nodes.size())
        return e;
    const auto& node = canvas.nodes[(size_t) nodeIndex];
    const Patch* patch = canvas.patch;
    // The real selection wins; the highlighted module counts just while nothing is selected.
    const Selection& s = canvas.selection.kind != 0 ? canvas.selection : canvas.highlightedModule;
    const juce::String id = node.module != nullptr ? node.module->id : juce::String();
    e.focus = s.kind == 1 && node.target == s;
    if (patch != nullptr && s.kind == 2 && s.macro >= 0 && s.macro < (int) patch->macros.size())
    {
        const auto& macroId = patch->macros[(size_t) s.macro].id;
        e.related = std::any_of (patch->modulations.begin(), patch->modulations.end(),
                                 [&] (const PatchModulation& m) { return m.from == macroId && m.module == id; });
    }
    // Highlighted routes take over the dimming from the selection: a node stays clear if it is an
    // end of at least one of them. Indexes outside the modulation list are skipped, so a list with
    // no valid index dims the node. Focus and related keep their values, so a node can be focused
    // and dimmed at once.
    if (patch != nullptr && ! canvas.highlightedRoutes.empty())
    {
        bool touched = false;
        for (int route : canvas.highlightedRoutes)
            if (route >= 0 && route < (int) patch->modulations.size())
            {
                const auto& m = patch->modulations[(size_t) route];
                touched = touched || m.from == id || m.module == id;
            }
        e.dimmed = ! touched;
    }
    else if (s.kind != 0 && ! e.focus && ! e.related)
    {
        // A node joined to the selected module by the patch stays clear, provided the selection's
        // target has chain 0 and this node has voiceSide set. While linkingMacro is 0 or more, the
        // selection dims nothing.
        const auto* other = selectedModule (canvas, s);
        const bool joined = patch != nullptr && s.kind == 1 && s.target.chain == 0 && node.voiceSide && other != nullptr
                            && joinedByPatch (*patch, other->id, id);
        e.dimmed = ! joined && canvas.linkingMacro < 0;
    }
    // Decides whether drawNode fills a modulator's arrow. Both lists are searched because a link
    // from a modulator can be stored in either.
    if (node.isModulator && patch != nullptr)
        e.outputInUse = std::any_of (patch->modulations.begin(), patch->modulations.end(), [&] (const PatchModulation& m) { return m.from == id; })
                        || std::any_of (patch->connections.begin(), patch->connections.end(), [&] (const PatchConnection& c) { return c.from == id; });
    return e;
}

// Paints the node at scene.index in canvas units, or nothing when the index is out of range or the
// node has no module. The saved state gives g back as it came.
void drawNode (juce::Graphics& g, const NodeScene& scene)
{
    const auto& nodes = scene.model.nodes;
    const int index = scene.index;
    if (index < 0 || index >= (int) nodes.size())
        return;
    const auto& node = nodes[(size_t) index];
    if (node.module == nullptr)
        return;
    const auto& module = *node.module;
    const auto& emphasis = scene.emphasis;
    const auto& hovered = scene.hovered;
    const auto& pressed = scene.pressed;
    const auto& plugTarget = scene.plugTarget;
    const auto colour = nodeColour (node);
    const auto b = node.bounds;
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();

    // Everything of a node lies within 60 units of it. The renderer builds each filled shape
    // over the height of the clip, so a node clipped to itself costs what it covers.
    juce::Graphics::ScopedSaveState nodeState (g);
    g.reduceClipRegion (b.expanded (60.0f).getSmallestIntegerContainer());

    // A dimmed node is drawn through a faded layer, closed however the drawing ends.
    std::optional<FadedLayer> faded;
    // Declared after nodeState and so destroyed before it: the layer ends while the clip it was
    // opened under still holds.
    if (emphasis.dimmed)
        faded.emplace (g, b.expanded (60.0f).getSmallestIntegerContainer(), 0.4f);

    const bool plugging = scene.dragMode == dragPlug;
    const int plugFrom = plugging && pressed.node >= 0 && pressed.node < (int) nodes.size() ? pressed.node : -1;
    // At rest, inputs ignore the drag and have no captions. During a plug drag the inputs of other
    // nodes grow and take the source node's colour, the targeted one the accent. When the drag
    // began at an expression source, just the targeted input grows.
    auto drawInputs = [&] (bool atRest) {
        for (int i = 0; i < (int) node.inputs.size(); ++i)
        {
            const auto p = node.inputs[(size_t) i];
            const bool target = plugTarget.kind == GraphHitKind::inputPort && plugTarget.node == index && plugTarget.item == i;
            if (! atRest && plugFrom >= 0 && plugFrom != index && pressed.kind != GraphHitKind::expressionSource)
                drawPort (g, p, 15.0f, 12.0f, target ? colourOf (accent) : nodeColour (nodes[(size_t) plugFrom]));
            else if (! atRest && target)
                drawPort (g, p, 15.0f, 12.0f, colourOf (accent));
            else
                drawPort (g, p, 12.0f, 9.0f, colour);
            const auto* desc = module.desc;
            // A lone input called "in" needs no caption. The caption box ends 6 left of the port
            // (p.x - 50 + 44).
            if (! atRest && desc != nullptr && i < desc->inputs.size() && (desc->inputs.size() > 1 || desc->inputs[i] != "in"))
            {
                g.setColour (colourOf (dim));
                g.setFont (fontHeight::regularFont (8.5f).withKerningFactor (0.08f).toFont());
                ui::drawText (g, toUpperCaseText (desc->inputs[i]), juce::Rectangle<float> (p.x - 50.0f, p.y - 15.0f, 44.0f, 10.0f),
                              juce::Justification::centredRight, false);
            }
        }
    };
    auto drawOutput = [&] (bool atRest) {
        if (! node.output)
            return;
        const bool over = ! atRest && hovered.kind == GraphHitKind::outputPort && hovered.node == index;
        if (node.isModulator)
            drawOutputArrow (g, colour, over, emphasis.outputInUse, *node.output);
        else
            drawPort (g, *node.output, over ? 15.0f : 12.0f, over ? 12.0f : 9.0f, colour);
    };

    if (scene.overview)
    {
        // Lengths divided by the zoom keep their size on screen: a stroke of 1.5 / z is 3 units
        // wide at zoom 0.5. A zoom of 0 or less counts as 1, which keeps the divisions valid.
        const float z = scene.zoom > 0.0f ? scene.zoom : 1.0f;
        const auto tone = module.bypass ? colourOf (dim) : colour;
        g.setColour (colourOf (body));
        g.fillRoundedRectangle (b, 4.0f);
        g.setColour (tone.withAlpha ((juce::uint8) 0x2e));
        g.fillRoundedRectangle (b, 4.0f);
        g.setColour (tone);
        g.drawRoundedRectangle (b.reduced (0.75f / z), 4.0f, 1.5f / z);
        // Both text heights follow the node's height up to a fixed size on screen, and the two
        // lines are centred as a block. With h = 100 and z = 0.5, n = min (36, 30) = 30 and t =
        // min (18, 19) = 18; the block is 36 + 25.2 = 61.2 high and starts at y + 4 + (92 - 61.2)
        // / 2 = y + 19.4.
        const float n = std::min (0.36f * h, 15.0f / z), t = std::min (0.18f * h, 9.5f / z);
        const float top = y + 4.0f + (std::max (h - 8.0f, 0.0f) - (1.2f * n + 1.4f * t)) / 2.0f;
        g.setColour (module.bypass ? colourOf (dim) : colourOf (text));
        g.setFont (fontHeight::displayFont (n, 0.06f).toFont());
        g.drawFittedText (toUpperCaseText (displayName (module.id)),
                          juce::Rectangle<float> (x + 8.0f / z, top, w - 16.0f / z, 1.2f * n).toNearestInt(), juce::Justification::centred, 1, 0.6f);
        g.setColour (tone);
        g.setFont (fontHeight::regularFont (t).withKerningFactor (0.08f).toFont());
        g.drawFittedText (toUpperCaseText (moduleTitle (module.type)),
                          juce::Rectangle<float> (x + 8.0f / z, top + 1.2f * n, w - 16.0f / z, 1.4f * t).toNearestInt(),
                          juce::Justification::centred, 1, 0.7f);
        if (emphasis.focus || emphasis.related)
        {
            g.setColour (colourOf (accent).withAlpha (emphasis.focus ? 1.0f : 0.7f));
            g.drawRoundedRectangle (b.expanded (4.0f / z), 5.0f, (emphasis.focus ? 2.0f : 1.5f) / z);
        }
        drawInputs (true);
        if (node.output)
        {
            if (node.isModulator)
                drawOutputArrow (g, colour, false, emphasis.outputInUse, *node.output);
            else
                drawPort (g, *node.output, 12.0f, 9.0f, colour);
        }
        // Areas, cells, buttons and the bypass veil are left out here; a bypassed node shows by
        // its dim tone instead.
        return;
    }

    // The drop shadow is the body moved 4 down; only its lower edge shows below the body, so
    // only that strip (with the same straight sides and lower corners) is filled.
    g.setColour (colourOf (hole));
    if (h > 6.0f)
        g.fillRoundedRectangle ({ x, y + h - 6.0f, w, 10.0f }, 3.0f);
    else
        g.fillRoundedRectangle (b.translated (0.0f, 4.0f), 3.0f);
    g.setColour (colourOf (body));
    g.fillRoundedRectangle (b, 3.0f);
    g.setColour (colourOf (edge));
    g.drawRoundedRectangle (b.reduced (0.5f), 3.0f, 1.0f);

    // Header: colour rule, dot, name, kind title and the reason dot.
    if (g.clipRegionIntersects (juce::Rectangle<float> (x - 4.0f, y - 4.0f, w + 8.0f, 36.0f).getSmallestIntegerContainer()))
    {
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (x + 1.0f, y + 26.0f, w - 2.0f, 2.0f));
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ x + 12.5f, y + 13.0f }));
        const float nameX = x + 9.0f + std::min (std::max (w - 18.0f, 0.0f), 14.0f);
        float rowEnd = x + w - 9.0f;
        if (node.generateButton)
            rowEnd = node.generateButton->getX() - 6.0f;
        else if (node.bypassButton)
            rowEnd = node.bypassButton->getX() - 4.0f;
        float rowWidth = std::max (rowEnd - nameX, 0.0f);
        const auto nameFont = fontHeight::displayFont (14.0f, 0.08f).toFont();
        const auto titleFont = fontHeight::regularFont (8.5f).withKerningFactor (0.08f).toFont();
        const auto name = toUpperCaseText (displayName (module.id));
        const auto title = toUpperCaseText (moduleTitle (module.type));
        const float nameWidth = textWidth (nameFont, name), titleWidth = textWidth (titleFont, title);
        // The title is shown when both texts fit at full size with more than 16 to spare, and the
        // name gets what is left. In a row of 150, a name of 80 and a title of 40 need 136, so the
        // title takes 42 and the name keeps 108.
        if (rowWidth > nameWidth + titleWidth + 16.0f)
        {
            g.setColour (colourOf (dim));
            g.setFont (titleFont);
            ui::drawText (g, title, juce::Rectangle<float> (nameX + rowWidth - (titleWidth + 2.0f), y, titleWidth + 2.0f, 26.0f),
                          juce::Justification::centredRight, false);
            rowWidth -= titleWidth + 2.0f;
        }
        if (rowWidth > 0.0f)
        {
            g.setColour (colourOf (text));
            g.setFont (nameFont);
            g.drawFittedText (name, juce::Rectangle<float> (nameX, y, rowWidth, 26.0f).toNearestInt(), juce::Justification::centredLeft, 1, 0.75f);
        }
        // rowWidth is by now without the title, so the dot, 4 wide and centred 6 past the name,
        // touches neither text.
        if (module.why.isNotEmpty() && rowWidth > nameWidth + 12.0f)
        {
            g.setColour (colourOf (accent));
            g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ nameX + nameWidth + 6.0f, y + 7.0f }));
        }
    }

    // On/off switch: an arc open at the top and a stem.
    if (node.bypassButton)
    {
        const auto sw = *node.bypassButton;
        if (module.bypass)
        {
            g.setColour (colourOf (accent).withAlpha ((juce::uint8) 0x29));
            g.fillRoundedRectangle (sw, 2.5f);
        }
        const auto icon = sw.reduced (4.0f);
        juce::Path p;
        // Angles are in radians clockwise from the top: about 39.6 to 320.4 degrees, which leaves
        // a gap of some 79 degrees for the stem.
        p.addCentredArc (icon.getCentreX(), icon.getCentreY() + 0.5f, icon.getWidth() / 2.0f, icon.getHeight() / 2.0f, 0.0f,
                         0.6911504f, 5.592035f, true);
        p.startNewSubPath (icon.getCentreX(), icon.getY() - 1.0f);
        p.lineTo (icon.getCentreX(), icon.getCentreY());
        const bool over = hovered.kind == GraphHitKind::bypassButton && hovered.node == index;
        g.setColour (module.bypass ? colourOf (accent) : colourOf (over ? text : dim));
        g.strokePath (p, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (emphasis.focus || emphasis.related)
    {
        g.setColour (colourOf (accent).withAlpha (emphasis.focus ? 1.0f : 0.7f));
        g.drawRoundedRectangle (b.expanded (3.0f), 4.0f, emphasis.focus ? 2.0f : 1.5f);
    }

    if (node.generateButton)
    {
        drawStepToolButton (hovered, g, index, "GENERATE", false, colourOf (accent), 0, *node.generateButton);
        // REC is drawn just on nodes that also have GENERATE. stepCursor counts from 0, so a
        // cursor of 0 reads STEP 1 / 16.
        if (node.recordButton)
        {
            const bool recording = scene.stepEntryNode == index;
            drawStepToolButton (hovered, g, index, recording ? "STEP " + juce::String (scene.stepCursor + 1) + " / 16" : juce::String ("REC"),
                                recording, colourOf (red), 1, *node.recordButton);
            if (recording)
            {
                g.setColour (colourOf (red));
                g.drawRoundedRectangle (b.reduced (0.5f), 3.0f, 2.0f);
            }
        }
    }

    // Tested against the clip region itself: a repaint of a few live areas is a list of
    // rectangles, and whatever lies between them is left alone.
    auto visible = [&g] (const std::optional<juce::Rectangle<float>>& area) {
        return area && g.clipRegionIntersects (area->expanded (4.0f).getSmallestIntegerContainer());
    };
    if (visible (node.sourceArea))
        scene.drawArea (g, NodeArea::sound);
    if (visible (node.filterArea))
        scene.drawArea (g, NodeArea::filter);
    if (visible (node.compressorArea))
        scene.drawArea (g, NodeArea::multiband);
    if (visible (node.previewArea))
        scene.drawArea (g, NodeArea::preview);
    // One eq call serves the band row and the display, so either being visible is enough. A node
    // with a band row cannot fall through to stereo or scope, since a visible display has already
    // been taken here.
    if (node.eqBandRow && (visible (node.eqBandRow) || visible (node.displayArea)))
        scene.drawArea (g, NodeArea::eq);
    else if (visible (node.displayArea))
    {
        if (module.type == "stereo")
            scene.drawArea (g, NodeArea::stereo);
        else
            scene.drawArea (g, NodeArea::scope);
    }
    // With a palette, one shapes call serves both steps and palette, and the plain steps drawing
    // is not used.
    if (node.shapePaletteArea)
    {
        if (visible (node.stepsArea) || visible (node.shapePaletteArea))
            scene.drawArea (g, NodeArea::shapes);
    }
    else if (visible (node.stepsArea))
        scene.drawArea (g, NodeArea::steps);

    // Cells; those whose parameter the mode makes irrelevant through a faint layer of their own.
    std::vector<std::function<void (juce::Graphics&)>> overlays;
    // A cell outside the clip is skipped whole, its captions included. An active cell queues its
    // captions in overlays, which run after the loop when the cell's narrower clip is gone; run
    // inside it, they could be cut off.
    for (const auto& cell : node.cells)
    {
        const auto c = cell.bounds;
        if (! g.clipRegionIntersects (juce::Rectangle<float> (c.getX() - 14.0f, c.getY() - 14.0f, c.getWidth() + 28.0f, c.getHeight() + 28.0f)
                                          .getSmallestIntegerContainer()))
            continue;
        if (isParamInactive (module, cell.param))
        {
            const FadedLayer layer (g, c.expanded (12.0f).getSmallestIntegerContainer(), 0.35f);
            // The faded cell has a queue of its own, run before the layer closes, so that its
            // captions fade with it.
            std::vector<std::function<void (juce::Graphics&)>> own;
            scene.drawCell (g, cell, own);
            for (auto& draw : own)
                draw (g);
        }
        else
        {
            // The knob or chip with its rings and marks stays within 32 units of its centre
            // (y + 23); its caption and value are drawn later, from the queue.
            juce::Graphics::ScopedSaveState cellState (g);
            // Spans y - 9 to y + 55, which is y + 23 plus and minus 32.
            g.reduceClipRegion (juce::Rectangle<float> (c.getX() - 14.0f, c.getY() - 9.0f, c.getWidth() + 28.0f, 64.0f).getSmallestIntegerContainer());
            scene.drawCell (g, cell, overlays);
        }
    }
    for (auto& draw : overlays)
        draw (g);

    drawInputs (false);
    drawOutput (false);

    if (module.bypass)
    {
        // Starts where the header rule ends (26 + 2), so the name and the switch stay clear.
        // Painted last, it also covers what the ports show inside the body.
        g.setColour (juce::Colour (veil));
        g.fillRoundedRectangle (juce::Rectangle<float> (x, y + 28.0f, w, h - 28.0f), 3.0f);
    }
}
} // namespace kt::ui
