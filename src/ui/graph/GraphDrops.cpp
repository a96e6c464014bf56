#include "ui/graph/GraphEdits.h"
#include "ui/graph/GraphPaint.h"
#include "ui/graph/DropPainter.h"

#include "patch/DisplayNames.h"
#include "ui/look/Typefaces.h"

#include <algorithm>

namespace kt::ui
{
namespace
{
const juce::String arrow { juce::CharPointer_UTF8 (" \xe2\x86\x92 ") };

// The browser's description of a dragged kind, "module:<side>:<type>", as its fields; any other
// number of fields, another first word or another side is no module at all.
std::optional<juce::StringArray> moduleFields (const juce::var& description)
{
    const auto fields = juce::StringArray::fromTokens (description.toString(), ":", {});
    if (fields.size() != 3 || fields[0] != "module" || (fields[1] != "voice" && fields[1] != "fx"))
        return std::nullopt;
    return fields;
}

const ModuleDesc* kindOf (const juce::StringArray& fields)
{
    return findModuleDesc (fields[2], fields[1] == "fx" ? 1 : 0);
}

bool hasArea (juce::Rectangle<float> r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

// Left and top edges inside, right and bottom outside, as for every drop rectangle.
bool holds (juce::Rectangle<float> r, juce::Point<float> p)
{
    return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom();
}

int firstSendRowAt (const std::vector<juce::Rectangle<float>>& rows, juce::Point<float> p)
{
    for (int s = 0; s < (int) rows.size(); ++s)
        if (holds (rows[(size_t) s], p))
            return s;
    return -1;
}
} // namespace

bool GraphCanvas::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("module:");
}

void GraphCanvas::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void GraphCanvas::itemDragMove (const SourceDetails& details)
{
    const auto fields = moduleFields (details.description);
    const auto* kind = fields ? kindOf (*fields) : nullptr;
    // Following the same kind, only the marker or the outline moves: the dimmed graph and the
    // lit area stay as they are, so only where the feedback was and where it is now repaint.
    const bool following = dragOver && kind == draggedDesc;
    const auto before = dragFeedbackArea();
    dragOver = true;
    dropPoint = details.localPosition.toFloat();
    draggedDesc = kind;
    if (draggedDesc != nullptr && draggedDesc->side == 1)
        dropZone = dropZoneAt (toCanvas (dropPoint), *draggedDesc);
    else
        dropZone.reset();
    if (! following)
    {
        requestRepaint();
        return;
    }
    const auto after = dragFeedbackArea();
    if (! before.isEmpty())
        requestRepaint (before);
    if (! after.isEmpty() && after != before)
        requestRepaint (after);
}

juce::Rectangle<int> GraphCanvas::dragFeedbackArea() const
{
    return dropFeedbackArea (dropFeedback(), *this);
}

DropFeedback GraphCanvas::dropFeedback() const
{
    return { dragOver, draggedDesc, dropPoint, dropZone ? &*dropZone : nullptr, voiceFrame, emptyHintBounds(), effectsArea,
             getLocalBounds().toFloat() };
}

void GraphCanvas::drawDropZones (juce::Graphics& g) const
{
    ui::drawDropZones (g, dropFeedback(), *this);
}

void GraphCanvas::drawDraggedOutline (juce::Graphics& g) const
{
    ui::drawDraggedOutline (g, dropFeedback(), *this);
}

void GraphCanvas::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    dropZone.reset();
    draggedDesc = nullptr;
    requestRepaint();
}

std::optional<GraphCanvas::DropZone> GraphCanvas::dropZoneAt (juce::Point<float> p, const ModuleDesc& desc) const
{
    if (lanes.size() < 2)
        return std::nullopt;
    DropZone zone;
    // The main chain's rectangle is its effects frame: the effects area before the send rows
    // grew it, and 20 taller.
    if (holds (effectsFrame, p))
        zone.send = -1;
    else if ((zone.send = firstSendRowAt (sendRows, p)) < 0)
        return std::nullopt;

    std::vector<const Node*> chain;
    for (auto& node : nodes)
    {
        if (node.voiceSide || node.module == nullptr)
            continue;
        const auto& t = node.target.target;
        if (zone.send < 0 ? t.chain == 1 : (t.chain == 2 && t.send == zone.send))
            chain.push_back (&node);
    }
    zone.index = (int) std::count_if (chain.begin(), chain.end(),
                                      [p] (const Node* n) { return n->bounds.getX() + n->bounds.getWidth() / 2.0f < p.x; });
    const Node* prev = zone.index > 0 ? chain[(size_t) zone.index - 1] : nullptr;
    const Node* next = zone.index < (int) chain.size() ? chain[(size_t) zone.index] : nullptr;

    const size_t rowLane = zone.send < 0 ? 0 : (size_t) zone.send + 2;
    if (rowLane >= lanes.size())
        return std::nullopt;
    const auto& row = lanes[rowLane];
    const float y = row.bounds.getY() + row.bounds.getHeight() / 2.0f;
    const auto& master = lanes[1].bounds;

    juce::String left, right;
    float fromX = 0.0f, toX = 0.0f;
    if (prev != nullptr)
    {
        fromX = prev->bounds.getRight();
        left = displayName (prev->module->id);
    }
    else
    {
        fromX = row.bounds.getRight();
        left = row.label;
    }
    if (next != nullptr)
    {
        toX = next->bounds.getX();
        right = displayName (next->module->id);
    }
    else if (zone.send < 0)
    {
        toX = master.getX();
        right = "Master";
    }
    else if (prev != nullptr)
    {
        toX = fromX + 40.0f;
    }
    else
    {
        toX = zone.send < (int) addEffectButtons.size() ? addEffectButtons[(size_t) zone.send].getX() : fromX + 40.0f;
    }
    zone.from = { fromX, y };
    zone.to = { toX, y };
    zone.text = left + arrow.trimEnd() + " [" + moduleTitle (desc.type) + "]" + (right.isNotEmpty() ? arrow + right : juce::String());
    return zone;
}

void GraphCanvas::itemDropped (const SourceDetails& details)
{
    dragOver = false;
    dropZone.reset();
    draggedDesc = nullptr;
    requestRepaint();

    const auto fields = moduleFields (details.description);
    if (! fields)
        return;
    const auto at = details.localPosition.toFloat();
    if ((*fields)[1] == "voice" && (*fields)[2] == "expression")
    {
        // The Expression node is no catalogue kind: addModule places it by its type alone.
        ModuleDesc expression;
        expression.type = "expression";
        addModule (expression, at, -1);
        return;
    }
    const auto* desc = kindOf (*fields);
    if (desc == nullptr)
        return;
    const auto p = toCanvas (at);
    if (desc->side == 1)
    {
        if (const auto zone = dropZoneAt (p, *desc))
        {
            edit (changes::insertDroppedEffect (*desc, zone->send, zone->index));
            return;
        }
        // Outside every chain: the end of the main chain (the zone's own rule for sends).
        addModule (*desc, at, firstSendRowAt (sendRows, p));
        return;
    }
    if (desc->role == "source" && hasArea (emptyHintBounds()))
    {
        // A sound source on a voice that holds only the output plays at once: wired to its "in".
        juce::String output;
        for (auto& node : nodes)
            if (node.voiceSide && node.module != nullptr && node.module->type == "output")
                output = node.module->id;
        edit (changes::dropVoiceModule (*desc, p, output));
        return;
    }
    addModule (*desc, at, -1);
}

} // namespace kt::ui
