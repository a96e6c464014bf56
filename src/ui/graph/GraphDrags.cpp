#include "ui/graph/GraphDrags.h"

#include "ui/graph/GraphCanvas.h"
#include "ui/graph/GraphEdits.h"
#include "ui/host/EditorHost.h"

#include <cmath>

namespace kt::ui
{
namespace
{
using Kind = GraphHitKind;

// Pointer travel since the press in whole pixels; 0 for a position that is not a number.
juce::Point<float> travel (const juce::MouseEvent& e)
{
    const auto d = e.position - e.mouseDownPosition;
    if (! d.isFinite())
        return {};
    return { std::round (juce::jlimit (-1.0e6f, 1.0e6f, d.x)), std::round (juce::jlimit (-1.0e6f, 1.0e6f, d.y)) };
}

// A 0..1 position moved by a vertical drag: 200 px sweep the range, 1,000 px with Shift.
double sweep (double start, const juce::MouseEvent& e)
{
    return juce::jlimit (0.0, 1.0, start - (double) travel (e).y / (e.mods.isShiftDown() ? 1000.0 : 200.0));
}

// Repaints only the node's own area: a value gesture changes nothing outside it.
void repaintNode (GraphCanvas& canvas, int node)
{
    if (node < 0 || node >= (int) canvas.nodes.size())
        return canvas.requestRepaint();
    const auto area = canvas.nodes[(size_t) node].bounds.expanded (8.0f).transformedBy (canvas.viewTransform());
    canvas.repaintNodeArea (node, area.getSmallestIntegerContainer());
}

// Whether the canvas's nodes are built from the patch the host plays now; until then they may
// name modules that are gone, and no gesture touches them.
bool nodesCurrent (const GraphCanvas& canvas)
{
    return canvas.syncedInstall == canvas.processor.installCount();
}

// The base of the gestures that act on one module: the module is found again by its id at
// every step (a change installed meanwhile rebuilds the nodes), and the gesture goes dead once
// another patch is loaded, so that nothing it does lands in a patch it was not started on.
class ModuleGesture : public GraphGesture
{
public:
    ModuleGesture (GraphCanvas& canvas, int node) : loaded (canvas.processor.loadedPatch().document)
    {
        if (node >= 0 && node < (int) canvas.nodes.size() && canvas.nodes[(size_t) node].module != nullptr)
            module = canvas.nodes[(size_t) node].module->id;
    }

protected:
    GraphModel::Node* find (GraphCanvas& canvas) const
    {
        if (module.isEmpty() || ! sameDocument (canvas))
            return nullptr;
        const int n = canvas.nodeOfModule (module);
        return n >= 0 ? &canvas.nodes[(size_t) n] : nullptr;
    }
    // The same patch as at the press, and nodes built from what the host plays now.
    bool sameDocument (GraphCanvas& canvas) const
    {
        return nodesCurrent (canvas) && canvas.processor.loadedPatch().document.getDynamicObject() == loaded.getDynamicObject();
    }
    int index (GraphCanvas& canvas) const { return module.isEmpty() || ! nodesCurrent (canvas) ? -1 : canvas.nodeOfModule (module); }

    juce::String module;
    juce::var loaded; // held so that its address stays its own while the gesture runs
};

class PanGesture final : public GraphGesture
{
public:
    explicit PanGesture (GraphCanvas& canvas) : origin (canvas.pan) {}
    GraphDragMode mode() const noexcept override { return dragPan; }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override
    {
        canvas.pan = origin + travel (e);
        canvas.zoomAnimating = false;
        canvas.userMovedView = true;
        canvas.requestRepaint();
    }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override { canvas.requestRepaint(); }

private:
    juce::Point<float> origin;
};

// A voice node, or the Expression node (node -1), follows the pointer on a 4 px grid; at the
// release every position goes into the patch as one undo step, with no engine rebuild.
class MoveNodeGesture final : public ModuleGesture
{
public:
    MoveNodeGesture (GraphCanvas& canvas, int node, const juce::MouseEvent& e)
        : ModuleGesture (canvas, node), expression (node < 0), dragOrigin (canvas.toCanvas (e.mouseDownPosition))
    {
        nodeOrigin = expression ? canvas.expressionBounds.getPosition() : canvas.nodes[(size_t) node].bounds.getPosition();
    }
    GraphDragMode mode() const noexcept override { return expression ? dragMoveExpression : dragMoveNode; }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override
    {
        const auto p = canvas.toCanvas (e.position);
        if (! p.isFinite() || ! sameDocument (canvas))
            return;
        auto grid = [] (float v) { return 4.0f * std::round (juce::jlimit (-1.0e6f, 1.0e6f, v) / 4.0f); };
        const juce::Point<float> to (grid (p.x - dragOrigin.x + nodeOrigin.x), grid (p.y - dragOrigin.y + nodeOrigin.y));
        if (expression)
        {
            if (! canvas.hasExpression)
                return;
            canvas.placeExpression (to);
        }
        else if (auto* node = find (canvas))
        {
            canvas.moveNodeTo (*node, to);
        }
        else
        {
            return;
        }
        moved = true;
        canvas.requestRepaint();
    }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override
    {
        canvas.requestRepaint();
        if (! moved || ! canvas.dragMoved || ! sameDocument (canvas))
            return;
        canvas.processor.pushUndo();
        canvas.processor.storeNodePositions (canvas.nodePositions());
    }

private:
    bool expression = false, moved = false;
    juce::Point<float> dragOrigin, nodeOrigin;
};

// An effect slides sideways; at the release it takes the place its centre reached among the
// other effects of its chain.
class MoveFxGesture final : public ModuleGesture
{
public:
    MoveFxGesture (GraphCanvas& canvas, int node, const juce::MouseEvent& e)
        : ModuleGesture (canvas, node), dragOrigin (canvas.toCanvas (e.mouseDownPosition)),
          nodeOrigin (canvas.nodes[(size_t) node].bounds.getPosition())
    {
    }
    GraphDragMode mode() const noexcept override { return dragMoveFx; }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override
    {
        const auto p = canvas.toCanvas (e.position);
        auto* node = find (canvas);
        if (node == nullptr || ! p.isFinite())
            return;
        canvas.moveNodeTo (*node, { std::round (juce::jlimit (-1.0e6f, 1.0e6f, p.x - dragOrigin.x + nodeOrigin.x)), nodeOrigin.y });
        canvas.requestRepaint();
    }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override
    {
        canvas.requestRepaint();
        auto* node = find (canvas);
        if (node == nullptr || ! canvas.dragMoved)
            return;
        const auto& at = node->target.target;
        int places = 0;
        for (const auto& other : canvas.nodes)
            if (&other != node && ! other.voiceSide && other.target.target.chain == at.chain
                && other.target.target.send == at.send && other.bounds.getCentreX() < node->bounds.getCentreX())
                ++places;
        if (places == at.module)
        {
            canvas.rebuildNodes(); // back to its own place, no undo step
            return;
        }
        canvas.edit (changes::moveEffectTo (module, places - at.module));
    }

private:
    juce::Point<float> dragOrigin, nodeOrigin;
};

// A number knob: one undo step at the press, then live values.
class KnobGesture final : public ModuleGesture
{
public:
    KnobGesture (GraphCanvas& canvas, int node, int param) : ModuleGesture (canvas, node), param (param)
    {
        const auto& module = *canvas.nodes[(size_t) node].module;
        const auto range = paramRange (module.desc->params[(size_t) param]);
        startValue = range.convertTo0to1 (juce::jlimit (range.start, range.end, (double) module.values[(size_t) param]));
        canvas.processor.pushUndo();
    }
    GraphDragMode mode() const noexcept override { return dragKnob; }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override
    {
        auto* node = find (canvas);
        if (node == nullptr || node->module->desc == nullptr || param >= (int) node->module->desc->params.size())
            return;
        const auto range = paramRange (node->module->desc->params[(size_t) param]);
        const double value = range.snapToLegalValue (range.convertFrom0to1 (sweep (startValue, e)));
        canvas.processor.setParameterValue (node->target.target, param, (float) value);
        repaintNode (canvas, index (canvas));
    }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override { canvas.requestRepaint(); }

private:
    int param = 0;
    double startValue = 0.0;
};

// A modulation's depth: -span..+span of its parameter (octaves on a logarithmic one).
class ModAmountGesture final : public GraphGesture
{
public:
    ModAmountGesture (GraphCanvas& canvas, int route)
        : route (route), loaded (canvas.processor.loadedPatch().document)
    {
        const auto& m = canvas.patch->modulations[(size_t) route];
        module = m.module;
        param = m.param;
        startValue = m.amount;
        canvas.processor.pushUndo();
    }
    GraphDragMode mode() const noexcept override { return dragModAmount; }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override
    {
        if (! nodesCurrent (canvas) || canvas.processor.loadedPatch().document.getDynamicObject() != loaded.getDynamicObject())
            return;
        const int n = canvas.nodeOfModule (module);
        if (n < 0 || canvas.nodes[(size_t) n].module->desc == nullptr)
            return;
        const auto* desc = canvas.nodes[(size_t) n].module->desc;
        const int index = desc->paramIndex (param);
        if (index < 0)
            return;
        const double span = desc->params[(size_t) index].span();
        const double amount = juce::jlimit (-span, span, startValue - (double) travel (e).y * span / (e.mods.isShiftDown() ? 1000.0 : 200.0));
        canvas.processor.setModulationAmount (route, (float) amount);
        repaintNode (canvas, n);
    }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override { canvas.requestRepaint(); }

private:
    int route = -1;
    juce::String module, param;
    double startValue = 0.0;
    juce::var loaded;
};

// A knob of the master strip or of a send row: the level reaches the engine at once through
// the live gain hand-over; the patch gets the value once, at the release.
class ChipKnobGesture final : public GraphGesture
{
public:
    ChipKnobGesture (GraphCanvas& canvas, int chip) : chip (chip), key (canvas.chipKnobs[(size_t) chip].key)
    {
        const auto& knob = canvas.chipKnobs[(size_t) chip];
        if (knob.unit == "ms")
        {
            ParamDesc timed = makeNumberParam (knob.key, knob.unit, {}, (float) knob.min, (float) knob.max, (float) knob.min);
            timed.scale = 1;
            timed.logOffset = 10.0f;
            range = paramRange (timed);
        }
        else
        {
            range = juce::NormalisableRange<double> (knob.min, juce::jmax (knob.min + 1.0e-6, knob.max));
        }
        const double value = std::isfinite (knob.value) ? (double) knob.value : knob.min;
        startValue = range.convertTo0to1 (juce::jlimit (range.start, range.end, value));
    }
    GraphDragMode mode() const noexcept override { return dragChipKnob; }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override
    {
        auto* knob = find (canvas);
        if (knob == nullptr)
            return;
        knob->value = (float) range.convertFrom0to1 (sweep (startValue, e));
        if (knob->key == "master_gain_db" && knob->lane == 1)
            canvas.processor.setLiveMasterGain (knob->value);
        else if (knob->key == "level_db" && knob->lane >= 2)
            canvas.processor.setLiveSendLevel (knob->lane - 2, knob->value);
        moved = true;
        const auto around = juce::Rectangle<float> (80.0f, 80.0f).withCentre (knob->centre).transformedBy (canvas.viewTransform());
        canvas.requestRepaint (around.getSmallestIntegerContainer());
    }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override
    {
        if (auto* knob = find (canvas); knob != nullptr && moved && canvas.dragMoved)
            canvas.commitChipKnob (*knob);
        canvas.requestRepaint();
    }

private:
    GraphModel::ChipKnob* find (GraphCanvas& canvas) const
    {
        if (chip >= (int) canvas.chipKnobs.size() || canvas.chipKnobs[(size_t) chip].key != key)
            return nullptr;
        return &canvas.chipKnobs[(size_t) chip];
    }
    int chip = -1;
    juce::String key;
    juce::NormalisableRange<double> range;
    double startValue = 0.0;
    bool moved = false;
};

// Step rows and the filter and compressor displays: one undo step at the press, then the
// node's own setter at the press and at every drag event.
class FaceGesture final : public ModuleGesture
{
public:
    FaceGesture (GraphCanvas& canvas, const GraphHit& hit, const juce::MouseEvent& e)
        : ModuleGesture (canvas, hit.node), kind (hit.kind), item (hit.item)
    {
        canvas.processor.pushUndo();
        apply (canvas, canvas.toCanvas (e.mouseDownPosition), true);
    }
    GraphDragMode mode() const noexcept override
    {
        return kind == Kind::step ? dragDrawSteps : (kind == Kind::filterResponse ? dragFilterCurve : dragThreshold);
    }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override { apply (canvas, canvas.toCanvas (e.position), false); }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override { canvas.requestRepaint(); }

private:
    void apply (GraphCanvas& canvas, juce::Point<float> p, bool press)
    {
        auto* node = find (canvas);
        if (node == nullptr || ! p.isFinite())
            return;
        if (kind == Kind::filterResponse)
            canvas.dragFilterResponse (*node, p);
        else if (kind == Kind::compressorThreshold)
            canvas.dragCompressorThreshold (*node, item, p.x);
        else if (node->shapePaletteArea)
            canvas.setShapeStep (*node, press, false, p);
        else
            canvas.setStepFromPoint (*node, false, p);
    }
    Kind kind;
    int item = -1;
};

// A cable end: from an output (or lifted off a connected input), or from an Expression output.
// The loose end follows the pointer and snaps onto an input or a number knob of another voice
// node; the release makes the one change.
class PlugGesture final : public ModuleGesture
{
public:
    PlugGesture (GraphCanvas& canvas, int sourceNode, int expressionSource, int lifted, const juce::MouseEvent& e)
        : ModuleGesture (canvas, sourceNode), expressionSource (expressionSource), lifted (lifted)
    {
        canvas.plugTarget = {};
        canvas.cableEnd = canvas.toCanvas (e.mouseDownPosition);
    }
    GraphDragMode mode() const noexcept override { return dragPlug; }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override
    {
        const auto p = canvas.toCanvas (e.position);
        if (! p.isFinite())
            return;
        canvas.cableEnd = p;
        canvas.plugTarget = {};
        const auto h = canvas.hitAt (e.position);
        if (h.node >= 0 && h.node < (int) canvas.nodes.size() && h.node != index (canvas))
        {
            const auto& node = canvas.nodes[(size_t) h.node];
            if (node.voiceSide && node.module != nullptr && node.module->desc != nullptr)
            {
                if (h.kind == Kind::inputPort && expressionSource < 0 && h.item < (int) node.inputs.size())
                {
                    canvas.plugTarget = h;
                    canvas.cableEnd = node.inputs[(size_t) h.item];
                }
                else if (h.kind == Kind::knob && h.item < (int) node.cells.size()
                         && node.module->desc->params[(size_t) node.cells[(size_t) h.item].param].kind == Number)
                {
                    const auto& cell = node.cells[(size_t) h.item].bounds;
                    canvas.plugTarget = h;
                    canvas.cableEnd = juce::Point<float> (cell.getX() + cell.getWidth() / 2.0f, cell.getY() + 23.0f);
                }
            }
        }
        canvas.requestRepaint();
    }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override
    {
        const auto target = canvas.plugTarget;
        canvas.plugTarget = {};
        canvas.cableEnd.reset();
        canvas.requestRepaint();
        if (! sameDocument (canvas))
            return;
        const GraphModel::Node* to = target.node >= 0 && target.node < (int) canvas.nodes.size() ? &canvas.nodes[(size_t) target.node] : nullptr;
        if (expressionSource >= 0)
        {
            if (to != nullptr && target.kind == Kind::knob && expressionSource < canvas.expressionSources.size())
            {
                const auto& p = to->module->desc->params[(size_t) to->cells[(size_t) target.item].param];
                canvas.edit (changes::linkExpressionSource (canvas.expressionSources[expressionSource], to->module->id, p.id, defaultModAmount (p)));
            }
            return;
        }
        auto* from = find (canvas);
        if (from == nullptr)
            return;
        if (lifted >= 0 && ! canvas.dragMoved)
            return;
        if (to == nullptr)
        {
            if (lifted >= 0)
                canvas.edit (changes::unplugCable (lifted));
            return;
        }
        if (target.kind == Kind::inputPort)
        {
            const auto& inputs = to->module->desc->inputs;
            const auto input = target.item < inputs.size() ? inputs[target.item] : juce::String ("in");
            if (lifted >= 0 && lifted < (int) canvas.patch->connections.size())
            {
                const auto& old = canvas.patch->connections[(size_t) lifted];
                if (old.to == to->module->id && (old.port.isEmpty() ? juce::String ("in") : old.port) == input)
                    return;
            }
            canvas.edit (changes::plugIntoInput (module, to->module->id, input, lifted));
            return;
        }
        const auto& p = to->module->desc->params[(size_t) to->cells[(size_t) target.item].param];
        const float amount = from->module->type == "seq" && p.unit == "st" ? 12.0f : defaultModAmount (p);
        canvas.edit (changes::plugOntoKnob (module, to->module->id, p.id, amount, lifted));
    }

private:
    int expressionSource = -1, lifted = -1;
};

bool isNumberKnob (const GraphCanvas& canvas, const GraphHit& hit)
{
    const auto& node = canvas.nodes[(size_t) hit.node];
    return node.module != nullptr && node.module->desc != nullptr && hit.item >= 0 && hit.item < (int) node.cells.size()
           && node.module->desc->params[(size_t) node.cells[(size_t) hit.item].param].kind == Number;
}
} // namespace

std::unique_ptr<GraphGesture> makePan (GraphCanvas& canvas)
{
    return std::make_unique<PanGesture> (canvas);
}

std::unique_ptr<GraphGesture> makeGesture (GraphCanvas& canvas, const GraphHit& hit, const juce::MouseEvent& e)
{
    const bool onNode = hit.node >= 0 && hit.node < (int) canvas.nodes.size() && canvas.nodes[(size_t) hit.node].module != nullptr;
    switch (hit.kind)
    {
        case Kind::none:
        case Kind::lane:
            return makePan (canvas);
        case Kind::expressionNode:
            return canvas.hasExpression ? std::make_unique<MoveNodeGesture> (canvas, -1, e) : nullptr;
        case Kind::expressionSource:
            return hit.item >= 0 ? std::make_unique<PlugGesture> (canvas, -1, hit.item, -1, e) : nullptr;
        case Kind::nodeBody:
        case Kind::nodeHeader:
            if (! onNode)
                return nullptr;
            if (canvas.nodes[(size_t) hit.node].voiceSide)
                return std::make_unique<MoveNodeGesture> (canvas, hit.node, e);
            return std::make_unique<MoveFxGesture> (canvas, hit.node, e);
        case Kind::knob:
            if (! onNode || ! isNumberKnob (canvas, hit))
                return nullptr; // choices and toggles act at the release
            return std::make_unique<KnobGesture> (canvas, hit.node, canvas.nodes[(size_t) hit.node].cells[(size_t) hit.item].param);
        case Kind::inputPort:
        {
            if (! onNode)
                return nullptr;
            const int lifted = canvas.cableIntoInput (hit.node, hit.item);
            if (lifted < 0)
                return canvas.nodes[(size_t) hit.node].voiceSide ? std::make_unique<MoveNodeGesture> (canvas, hit.node, e) : nullptr;
            const int source = canvas.nodeOfModule (canvas.patch->connections[(size_t) lifted].from);
            if (source < 0)
                return nullptr;
            canvas.pressed = { Kind::outputPort, source, 0 };
            canvas.replugConnection = lifted;
            return std::make_unique<PlugGesture> (canvas, source, -1, lifted, e);
        }
        case Kind::outputPort:
            return onNode ? std::make_unique<PlugGesture> (canvas, hit.node, -1, -1, e) : nullptr;
        case Kind::modulationRing:
            if (canvas.patch == nullptr || hit.item < 0 || hit.item >= (int) canvas.patch->modulations.size())
                return nullptr;
            return std::make_unique<ModAmountGesture> (canvas, hit.item);
        case Kind::chipKnob:
            if (hit.item < 0 || hit.item >= (int) canvas.chipKnobs.size())
                return nullptr;
            return std::make_unique<ChipKnobGesture> (canvas, hit.item);
        case Kind::step:
        case Kind::filterResponse:
        case Kind::compressorThreshold:
            return onNode ? std::make_unique<FaceGesture> (canvas, hit, e) : nullptr;
        default:
            return nullptr;
    }
}
} // namespace kt::ui
