/*
 * Paints three overlays on the node graph from the change sets, changed values and highlight key
 * held in the model: a veil with holes and lit cables, rings with value chips, and a frame round a
 * setting. The key helpers build the strings that the model is searched by, so their format has to
 * match what fills it. Each drawing function returns early when its own part of the model is
 * empty, and none of them writes to the model.
 */
#include "ui/graph/ChangeMarks.h"

#include "ui/graph/CablePainter.h"
#include "ui/graph/GraphPaint.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"

namespace kt::ui
{
using namespace canvasColours;

namespace
{
juce::Colour colourOf (uint32_t argb) { return juce::Colour (argb); }

// A cable's keys in the change sets: source ">" target, with "." and the input when it names one.
bool cableChanged (const std::set<juce::String>& keys, const PatchConnection& c)
{
    // A key without an input matches a cable to any input of the target: for a cable from "a" to
    // "b" with port "in", both "a>b" and "a>b.in" light it.
    const auto shortKey = c.from + ">" + c.to;
    return keys.count (shortKey) > 0 || (c.port.isNotEmpty() && keys.count (shortKey + "." + c.port) > 0);
}

// The key of a cell's setting: module id, ".", parameter id.
juce::String cellKey (const GraphModel::Node& node, const GraphModel::Cell& cell)
{
    // A node without a module or description, or a cell whose index is outside the parameter list,
    // gets an empty key; the range check has to come before params is indexed below.
    if (node.module == nullptr || node.module->desc == nullptr || cell.param < 0
        || cell.param >= (int) node.module->desc->params.size())
        return {};
    return node.module->id + "." + node.module->desc->params[(size_t) cell.param].id;
}
} // namespace

void drawChangeMarks (juce::Graphics& g, const ChangeMarksScene& scene)
{
    const auto& patch = scene.model.patch;
    const auto& nodes = scene.model.nodes;
    const auto& addedModules = scene.model.addedModules;
    const auto& changedModules = scene.model.changedModules;
    const auto& changedCables = scene.model.changedCables;
    // The patch is dereferenced further down, so a null one must leave here. Changed values don't
    // count in this test, as drawChangedValues handles them on its own.
    if (patch == nullptr || (addedModules.empty() && changedModules.empty() && changedCables.empty()))
        return;
    struct Mark
    {
        const GraphModel::Node* node;
        const char* tag;
    };
    // The marks hold pointers into the model's node list, which must stay unaltered until the tags
    // are drawn at the end.
    std::vector<Mark> marked;
    for (const auto& node : nodes)
    {
        if (node.isArp || node.module == nullptr)
            continue;
        // The added set is tested first, so a module in both sets is tagged "NEW".
        if (addedModules.count (node.module->id) > 0)
            marked.push_back ({ &node, "NEW" });
        else if (changedModules.count (node.module->id) > 0)
            marked.push_back ({ &node, "CHANGED" });
    }
    if (marked.empty() && changedCables.empty())
        return;

    juce::Path veil;
    // With the even-odd rule a node's rounded rectangle inside the big one becomes a hole;
    // non-zero winding could fill it and veil the node too.
    veil.setUsingNonZeroWinding (false);
    veil.addRectangle (g.getClipBounds().toFloat().expanded (4.0f));
    for (const auto& m : marked)
        veil.addRoundedRectangle (m.node->bounds.expanded (7.0f), 8.0f);
    g.setColour (juce::Colour (0xa8060606));
    g.fillPath (veil);

    const auto yellow = colourOf (accent);
    // Strokes go from the widest and faintest to the narrowest, 10 then 6 and then the cable
    // itself, so that each stays visible as a glow round the next.
    auto touched = [&] (const juce::Path& path) {
        g.setColour (yellow.withAlpha (0.10f));
        g.strokePath (path, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (yellow.withAlpha (0.22f));
        g.strokePath (path, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        drawCable (g, path, yellow, false, 1.0f, 3.0f);
    };
    // The index into the patch's connections is also what cablePath expects, so it is passed on
    // unchanged.
    for (int i = 0; i < (int) patch->connections.size(); ++i)
        if (cableChanged (changedCables, patch->connections[(size_t) i]))
            if (const auto path = scene.cablePath (i); ! path.isEmpty())
                touched (path);
    for (int i = 0; i < (int) patch->modulations.size(); ++i)
    {
        const auto& m = patch->modulations[(size_t) i];
        // A modulation's key must name the parameter, as in "a>b.cutoff"; there is no shorter form
        // as there is for cables.
        if (changedCables.count (m.from + ">" + m.module + "." + m.param) == 0)
            continue;
        const auto path = scene.modulationPath (i);
        if (path.isEmpty())
            continue;
        touched (path);
        const auto end = juce::Rectangle<float> (8.0f, 8.0f).withCentre (pathEnd (path));
        g.setColour (yellow);
        g.fillEllipse (end);
        g.setColour (juce::Colours::black);
        g.drawEllipse (end, 1.0f);
    }

    const float f = changeTagFactor (scene.zoom);
    const auto font = fontHeight::displayFont (11.0f * f, 0.12f).toFont();
    for (const auto& m : marked)
    {
        // At a factor of 1, a node whose top is at 100 gets its outline at 95 and its tag from 75
        // to 92, flush with the outline's right side.
        const auto outline = m.node->bounds.expanded (5.0f * f);
        g.setColour (yellow.withAlpha (0.08f));
        g.drawRoundedRectangle (outline, 7.0f, 9.0f * f);
        g.setColour (yellow.withAlpha (0.18f));
        g.drawRoundedRectangle (outline, 7.0f, 5.0f * f);
        g.setColour (yellow);
        g.drawRoundedRectangle (outline, 7.0f, 2.0f * f);
        const float width = textWidth (font, m.tag) + 14.0f * f;
        const juce::Rectangle<float> plate (outline.getRight() - width, outline.getY() - 3.0f * f - 17.0f * f, width, 17.0f * f);
        // The plate is filled with the yellow still set from the last ring.
        g.fillRoundedRectangle (plate, 3.0f * f);
        g.setColour (colourOf (onAccent));
        g.setFont (font);
        ui::drawText (g, m.tag, plate, juce::Justification::centred, false);
    }
}

void drawChangedValues (juce::Graphics& g, const GraphModel& model)
{
    if (model.changedValues.empty())
        return;
    // Shared by the cells of all nodes, so that a chip also keeps clear of those on neighbouring
    // nodes.
    std::vector<juce::Rectangle<float>> placed;
    const auto font = fontHeight::uiFont (10.0f).toFont();
    for (const auto& node : model.nodes)
        for (const auto& cell : node.cells)
        {
            const auto found = model.changedValues.find (cellKey (node, cell));
            if (found == model.changedValues.end())
                continue;
            // The knob's centre lies 23 below the cell's top. For a top at 100 the ring spans 102
            // to 144 and the chip starts out from 82.5 to 99.5.
            const float cx = cell.bounds.getCentreX(), cy = cell.bounds.getY() + 23.0f;
            g.setColour (colourOf (accent));
            g.drawEllipse (cx - 21.0f, cy - 21.0f, 42.0f, 42.0f, 2.0f);
            const float cw = textWidth (font, found->second) + 12.0f;
            juce::Rectangle<float> chip (cx - cw / 2.0f, cy - 40.5f, cw, 17.0f);
            chip = placeChangeChip (chip, placed);
            // The moved position is stored, not the first one, because later chips have to avoid
            // where this one really is.
            placed.push_back (chip);
            g.fillRoundedRectangle (chip, 2.0f);
            g.setColour (colourOf (onAccent));
            g.setFont (font);
            ui::drawText (g, found->second, chip, juce::Justification::centred, false);
        }
}

void drawHighlightedSetting (juce::Graphics& g, const GraphModel& model)
{
    if (model.highlightKey.isEmpty())
        return;
    for (const auto& node : model.nodes)
        for (const auto& cell : node.cells)
        {
            if (cellKey (node, cell) != model.highlightKey)
                continue;
            const auto& b = cell.bounds;
            // The frame is 2 narrower than the cell on each side and 2 taller at top and bottom;
            // the limits keep a cell under 4 wide from giving a negative width.
            const juce::Rectangle<float> r (b.getX() + 2.0f, b.getY() - 2.0f, std::max (b.getWidth() - 4.0f, 0.0f),
                                            std::max (b.getHeight() + 4.0f, 0.0f));
            g.setColour (colourOf (accent).withAlpha ((juce::uint8) 0x1f));
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (colourOf (accent));
            g.drawRoundedRectangle (r, 4.0f, 1.5f);
        }
}
} // namespace kt::ui
