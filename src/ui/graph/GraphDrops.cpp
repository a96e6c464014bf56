#include "ui/graph/GraphEdits.h"
#include "ui/graph/GraphPaint.h"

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

juce::Font zoneFont()
{
    return fontHeight::uiFontOfWeight (600, 12.0f).toFont();
}

// The caption box under the insertion marker's middle m, in view pixels.
juce::Rectangle<float> zoneLabel (juce::Point<float> m, const juce::String& text)
{
    const float width = textWidth (zoneFont(), text) + 16.0f;
    return { m.x - width / 2.0f, m.y + 19.0f, width, 22.0f };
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
    if (! dragOver)
        return {};
    if (! dropZone)
        return juce::Rectangle<float> (140.0f * zoom, 90.0f * zoom).withCentre (dropPoint).expanded (2.0f).getSmallestIntegerContainer();
    const auto from = toView (dropZone->from), to = toView (dropZone->to);
    const auto m = (from + to) / 2.0f;
    return juce::Rectangle<float> (from, to).expanded (6.0f).getUnion (zoneLabel (m, dropZone->text)).expanded (2.0f).getSmallestIntegerContainer();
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

void GraphCanvas::drawDropZones (juce::Graphics& g) const
{
    if (! dragOver || draggedDesc == nullptr)
        return;
    const bool effect = draggedDesc->side == 1;
    juce::Rectangle<float> r;
    if (effect)
    {
        r = { effectsArea.getX() - 16.0f, effectsArea.getY() - 10.0f, std::max (effectsArea.getWidth() + 32.0f, 0.0f),
              std::max (effectsArea.getHeight() + 20.0f, 0.0f) };
    }
    else
    {
        r = voiceFrame;
        const auto hint = emptyHintBounds();
        if (hasArea (hint))
            r = hasArea (r) ? r.getUnion (hint.expanded (16.0f)) : hint.expanded (16.0f);
    }
    if (! hasArea (r))
        return;
    r = { toView (r.getTopLeft()), toView (r.getBottomRight()) };

    juce::Path dim;
    dim.addRectangle (getLocalBounds().toFloat());
    dim.addRoundedRectangle (r, 8.0f);
    dim.setUsingNonZeroWinding (false);
    g.setColour (juce::Colour (0xa80b0b0b));
    g.fillPath (dim);

    juce::Path box;
    box.addRoundedRectangle (r, 8.0f);
    g.setColour (juce::Colour (0x0dffd400));
    g.fillPath (box);
    static const float dashes[2] = { 6.0f, 4.0f };
    juce::Path outline;
    juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (outline, box, dashes, 2);
    g.setColour (juce::Colour (0xffffd400));
    g.fillPath (outline);

    const juce::String caption = effect ? "DROP: THE EFFECTS CHAIN, OR A SEND" : "DROP: THE VOICE";
    const auto tagFont = fontHeight::displayFont (11.0f, 0.12f).toFont();
    const float w = textWidth (tagFont, caption) + 14.0f;
    const juce::Rectangle<float> tag (r.getRight() - 14.0f - w, r.getY() - 8.0f, w, 16.0f);
    g.setColour (juce::Colour (0xff0b0b0b));
    g.fillRect (tag);
    g.setColour (juce::Colour (0xffffd400));
    g.setFont (tagFont);
    g.drawText (caption, tag, juce::Justification::centred, false);

    if (! dropZone)
        return;
    const auto from = toView (dropZone->from), to = toView (dropZone->to);
    const juce::Line<float> marker (from, to);
    g.setColour (juce::Colour (0x59ffd400));
    g.drawLine (marker, 9.0f);
    g.setColour (juce::Colour (0xffffd400));
    g.drawLine (marker, 3.0f);
    const auto m = (from + to) / 2.0f;
    g.fillEllipse (m.x - 6.0f, m.y - 6.0f, 12.0f, 12.0f);
    const auto label = zoneLabel (m, dropZone->text);
    g.fillRoundedRectangle (label, 3.0f);
    g.setColour (juce::Colours::black);
    g.setFont (zoneFont());
    g.drawText (dropZone->text, label, juce::Justification::centred, false);
}

void GraphCanvas::drawDraggedOutline (juce::Graphics& g) const
{
    if (! dragOver || dropZone)
        return;
    // The size of the node about to be dropped, at the current zoom.
    const auto r = juce::Rectangle<float> (140.0f * zoom, 90.0f * zoom).withCentre (dropPoint);
    static const float dashes[2] = { 5.0f, 4.0f };
    juce::Path box, dashed;
    box.addRectangle (r);
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, box, dashes, 2);
    g.setColour (juce::Colour (0xffffd400).withAlpha ((juce::uint8) 0xb2));
    g.fillPath (dashed);
}
} // namespace kt::ui
