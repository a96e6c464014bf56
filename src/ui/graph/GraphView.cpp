/*
 * Works out where things lie on the canvas and how the view shows them. Nodes, lanes and the
 * expression block are held in canvas units, and zoom and pan turn these into view pixels.
 * contentBounds joins them into one box, from which fitView sets zoom and pan; resized repeats the
 * fit until the user moves the view. The cable functions take an index into the patch's
 * connections or modulations, look up the nodes at both ends, and give back an empty result when
 * an end cannot be found.
 */
#include "ui/graph/GraphCanvas.h"

#include "ui/host/EditorHost.h"

namespace kt::ui
{
juce::Rectangle<float> GraphCanvas::emptyHintBounds() const
{
    const Node* output = nullptr;
    for (auto& node : nodes)
    {
        if (! node.voiceSide || node.module == nullptr)
            continue;
        // A single voice-side node other than an arp or output means the patch is no longer empty,
        // so there is no hint.
        if (! node.isArp && node.module->type != "output")
            return {};
        if (output == nullptr && node.module->type == "output")
            output = &node;
    }
    if (output == nullptr)
        return {};
    const auto& b = output->bounds;
    // The box is 270 wide, ends 40 units left of the output and is centred on its height. An
    // output at y 100 and 80 high gives a hint 112 high from y 84.
    const float h = std::max (b.getHeight(), 112.0f);
    return { b.getX() - 310.0f, b.getY() + b.getHeight() / 2.0f - h / 2.0f, 270.0f, h };
}

juce::Rectangle<float> GraphCanvas::emptyHintViewBounds() const
{
    const auto hint = emptyHintBounds();
    if (hint.isEmpty())
        return {};
    const auto t = viewTransform();
    // Two corners are enough because zoom and pan only scale and shift.
    auto a = hint.getTopLeft().transformedBy (t), b = hint.getBottomRight().transformedBy (t);
    return juce::Rectangle<float> (a, b);
}

juce::Rectangle<float> GraphCanvas::addOscillatorButton() const
{
    const auto hint = emptyHintViewBounds();
    if (hint.isEmpty())
        return {};
    // The button is sized in view pixels, so it stays 24 high at any zoom. Only its width gives
    // way: at zoom 0.3 the hint is 81 wide and the button 61.
    const float w = std::min (hint.getWidth() - 20.0f, 128.0f);
    return { hint.getX() + hint.getWidth() / 2.0f - w / 2.0f, hint.getBottom() - 34.0f, w, 24.0f };
}

juce::Rectangle<float> GraphCanvas::contentBounds() const
{
    // getUnion ignores empty rectangles, so starting with one does not pull the origin into the
    // box, and a missing hint adds nothing.
    juce::Rectangle<float> box;
    for (auto& node : nodes)
        box = box.getUnion (node.bounds);
    if (hasExpression)
        box = box.getUnion (expressionBounds);
    for (auto& lane : lanes)
        box = box.getUnion (lane.bounds);
    box = box.getUnion (emptyHintBounds());
    // The margin is 40 at the sides and 50 above and below.
    return { box.getX() - 40.0f, box.getY() - 50.0f, std::max (box.getWidth() + 80.0f, 0.0f),
             std::max (box.getHeight() + 100.0f, 0.0f) };
}

void GraphCanvas::fitView()
{
    // Cleared even when there is no size yet, so that the next resize fits the view. fitPending,
    // in contrast, is cleared only once there is a size to fit into.
    userMovedView = false;
    const float width = (float) getWidth(), height = (float) getHeight();
    if (width <= 0.0f || height <= 0.0f)
        return;
    fitPending = false;
    zoomAnimating = false;

    const auto content = contentBounds();
    // Written as a negated comparison so that NaN is turned away too.
    if (! (content.getWidth() > 0.0f) || ! (content.getHeight() > 0.0f))
        return;

    const juce::Point<float> origin (8.0f, 8.0f);
    const float aw = width - 16.0f, ah = height - 16.0f;
    // The tighter side decides: a view of 816 by 616 leaves 800 by 600, and content of 1000 by 500
    // gives min(0.8, 1.2) = 0.8.
    float z = aw > 0.0f && ah > 0.0f ? std::min (aw / content.getWidth(), ah / content.getHeight()) : 0.3f;
    z = juce::jlimit (0.3f, 1.2f, std::isfinite (z) ? z : 0.3f);
    const juce::Point<float> middle = origin + juce::Point<float> (std::max (aw, 0.0f) / 2.0f, std::max (ah, 0.0f) / 2.0f);
    zoom = z;
    // The centred fit is stored first and remains the answer if the search below finds no place
    // clear of the card.
    pan = middle - content.getCentre() * z;

    if (cardArea.getWidth() > 0 && cardArea.getHeight() > 0)
    {
        const auto obstacle = cardArea.toFloat().expanded (8.0f);
        const juce::Point<float> far = origin + juce::Point<float> (std::max (aw, 0.0f), std::max (ah, 0.0f));
        // Tells whether the nodes, drawn at scale s and pan p, stay off the card. Arp nodes, lanes
        // and the expression block are not tested and may lie under it.
        auto clear = [&] (float s, juce::Point<float> p) {
            for (auto& node : nodes)
            {
                if (node.isArp)
                    continue;
                const juce::Rectangle<float> r (node.bounds.getX() * s + p.x, node.bounds.getY() * s + p.y,
                                                node.bounds.getWidth() * s, node.bounds.getHeight() * s);
                if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
                    continue;
                if (r.getRight() > obstacle.getX() && obstacle.getRight() > r.getX() && r.getBottom() > obstacle.getY()
                    && obstacle.getBottom() > r.getY())
                    return false;
            }
            return true;
        };
        // Scales are tried from the largest down in steps of 6 %, and the first clear placement
        // wins, so the content shrinks no more than it must.
        for (float s = z; s >= 0.3f; s *= 0.94f)
        {
            const auto centred = middle - content.getCentre() * s;
            // The distance from the centred content's bottom right corner to that of the usable
            // area. Adding all of it to the pan sets the content flush against that corner.
            const auto room = far - (centred + content.getBottomRight() * s);
            for (int i = 0; i <= 8; ++i)
            {
                // Nine shifts from none to full, each tried sideways, then downwards, then both.
                // With 100 units of room one step is 12.5.
                const float f = (float) i / 8.0f;
                for (const auto p : { juce::Point<float> (centred.x + room.x * f, centred.y),
                                      juce::Point<float> (centred.x, centred.y + room.y * f),
                                      juce::Point<float> (centred.x + room.x * f, centred.y + room.y * f) })
                {
                    if (clear (s, p))
                    {
                        zoom = s;
                        pan = p;
                        requestRepaint();
                        return;
                    }
                }
            }
        }
    }
    requestRepaint();
}

void GraphCanvas::resized()
{
    // A view the user has moved is kept through a resize; only a pending fit overrides that.
    if (fitPending || ! userMovedView)
        fitView();
}

std::map<juce::String, juce::Point<float>> GraphCanvas::nodePositions() const
{
    std::map<juce::String, juce::Point<float>> positions;
    // The keys are module ids plus "@expression", which no node index enters, so the map can be
    // stored and applied after a rebuild. pushNodesApart writes to the same keys.
    for (auto& node : nodes)
        if (node.voiceSide && node.module != nullptr)
            positions[node.module->id] = node.bounds.getPosition();
    if (hasExpression)
        positions["@expression"] = expressionBounds.getPosition();
    return positions;
}

juce::Path GraphCanvas::cablePath (int connection) const
{
    if (patch == nullptr || connection < 0 || connection >= (int) patch->connections.size())
        return {};
    const auto& c = patch->connections[(size_t) connection];
    const int from = nodeOfModule (c.from), to = nodeOfModule (c.to);
    if (from < 0 || to < 0 || ! nodes[(size_t) from].output)
        return {};
    const auto& target = nodes[(size_t) to];
    if (target.module->desc == nullptr)
        return {};
    // An empty port name means the first input. A name the module does not have gives a negative
    // index and so no cable. The node's inputs must be in the order of the description's.
    const int input = c.port.isEmpty() ? 0 : target.module->desc->inputs.indexOf (c.port);
    if (input < 0 || input >= (int) target.inputs.size())
        return {};
    return audioCableCurve (*nodes[(size_t) from].output, target.inputs[(size_t) input]);
}

std::optional<juce::Point<float>> GraphCanvas::modulationEnd (int route) const
{
    if (patch == nullptr || route < 0 || route >= (int) patch->modulations.size())
        return std::nullopt;
    const auto& r = patch->modulations[(size_t) route];
    const int target = nodeOfModule (r.module);
    if (target < 0 || nodes[(size_t) target].module->desc == nullptr)
        return std::nullopt;
    const auto& node = nodes[(size_t) target];
    const auto* desc = node.module->desc;
    auto cellOf = [&] (const juce::String& id) -> const Cell* {
        // An unknown parameter gives a negative index, which must not match a cell; hence the test
        // for param >= 0.
        const int param = desc->paramIndex (id);
        for (auto& cell : node.cells)
            if (param >= 0 && cell.param == param)
                return &cell;
        return nullptr;
    };
    const Cell* cell = cellOf (r.param);
    // A pitch route on a module without a pitch cell ends at the semi cell, or at octave if there
    // is no semi either.
    if (cell == nullptr && r.param == "pitch")
    {
        cell = cellOf ("semi");
        if (cell == nullptr)
            cell = cellOf ("octave");
    }
    if (cell == nullptr)
        return std::nullopt;
    // The end point is centred in the cell, 23 units below its top.
    return juce::Point<float> (cell->bounds.getCentreX(), cell->bounds.getY() + 23.0f);
}

GraphCanvas::OverviewSlot GraphCanvas::overviewSlot (int route) const
{
    OverviewSlot slot;
    if (patch == nullptr || route < 0 || route >= (int) patch->modulations.size())
        return slot;
    const auto& r = patch->modulations[(size_t) route];
    const int target = nodeOfModule (r.module);
    if (target < 0)
        return slot;
    const auto& node = nodes[(size_t) target];
    juce::StringArray sources;
    int count = 0;
    bool first = false;
    // In the overview, cables into a node share its top edge, with one slot for each different
    // source. Routes from the same source to the same module share a slot and are counted, and
    // first marks the earliest of them in the list.
    for (int i = 0; i < (int) patch->modulations.size(); ++i)
    {
        const auto& other = patch->modulations[(size_t) i];
        if (other.module != r.module)
            continue;
        const int source = nodeOfModule (other.from);
        // A source counts if its node has an output, or if it belongs to a shown expression block.
        // Others get no slot, so they leave no gap.
        const bool visible = (source >= 0 && nodes[(size_t) source].output)
                             || (source < 0 && hasExpression && expressionSources.contains (other.from));
        if (! visible || node.module->desc == nullptr || node.module->desc->paramIndex (other.param) < 0)
            continue;
        sources.addIfNotAlreadyThere (other.from);
        if (other.from == r.from)
        {
            if (count == 0)
                first = i == route;
            ++count;
        }
    }
    const int n = std::max (1, sources.size());
    // If the route's own source was not counted, indexOf gives -1 and the route falls back to the
    // first slot with a count of 0.
    const int k = std::max (0, sources.indexOf (r.from));
    const float w = node.bounds.getWidth() / (float) n;
    // With routes A, B, A into a node 200 wide there are two slots of 100. The third route gets
    // slot 0, its point 50 from the left edge, count 2 and first false.
    slot.point = { node.bounds.getX() + ((float) k + 0.5f) * w, node.bounds.getY() };
    slot.valid = true;
    slot.slot = k;
    slot.width = w;
    slot.count = count;
    slot.first = first;
    return slot;
}

juce::Path GraphCanvas::modulationPath (int route) const
{
    if (patch == nullptr || route < 0 || route >= (int) patch->modulations.size())
        return {};
    const auto& r = patch->modulations[(size_t) route];
    juce::Point<float> start;
    const int source = nodeOfModule (r.from);
    if (source >= 0)
    {
        const auto& node = nodes[(size_t) source];
        if (! node.output)
            return {};
        start = *node.output;
        // Cables from modulators start 7.15 units right of the output point, as those from
        // expression ports do below.
        if (node.module->desc != nullptr && node.module->desc->role == "modulator")
            start.x += 7.15f;
    }
    else
    {
        // Sources and ports of the expression block run in the same order, so one index serves
        // both.
        const int index = hasExpression ? expressionSources.indexOf (r.from) : -1;
        if (index < 0 || index >= (int) expressionPorts.size())
            return {};
        start = expressionPorts[(size_t) index] + juce::Point<float> (7.15f, 0.0f);
    }
    const int target = nodeOfModule (r.module);
    if (target < 0)
        return {};
    const auto& node = nodes[(size_t) target];
    if (node.module->desc == nullptr || node.module->desc->paramIndex (r.param) < 0)
        return {};

    // The middle of the node's top edge is the fallback end, used when the parameter exists but
    // neither a slot nor a cell for it is found.
    juce::Point<float> end (node.bounds.getCentreX(), node.bounds.getY());
    bool ended = false;
    if (overview)
    {
        const auto slot = overviewSlot (route);
        if (slot.valid)
        {
            end = slot.point;
            ended = true;
        }
    }
    if (! ended)
        if (const auto knob = modulationEnd (route))
            end = *knob;
    return modulationCableCurve (start, end);
}
} // namespace kt::ui
