#include "ui/graph/GraphDrags.h"

#include "ui/graph/GraphCanvas.h"
#include "ui/graph/GraphEdits.h"
#include "ui/host/EditorHost.h"

#include "patch/EffectParams.h"
#include "patch/SourceParams.h"
#include "patch/VoiceParams.h"

#include <array>
#include <cmath>
#include <limits>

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
            moved = true;
            return canvas.requestRepaint();
        }
        auto* node = find (canvas);
        if (node == nullptr)
            return;
        const auto before = footprint (canvas, *node);
        canvas.moveNodeTo (*node, to);
        moved = true;
        const auto after = footprint (canvas, *node);
        // Overview slots, change marks and their chips are placed against one another: with
        // any of them shown, the whole view.
        if (canvas.overview || ! canvas.changedValues.empty() || ! canvas.addedModules.empty() || ! canvas.changedModules.empty()
            || ! canvas.changedCables.empty() || ! canvas.highlightedRoutes.empty())
            return canvas.requestRepaint();
        // Otherwise only what moved is painted again: where the node, its cables and the zone
        // labels were and where they are now, the first in one rectangle around it all (a simple
        // clip costs the painter less than leaving out the spaces between).
        juce::RectangleList<float> areas (before.area.getUnion (after.area));
        if (before.labels != after.labels)
            for (const auto* f : { &before, &after })
                areas.add (f->labelRows (canvas));
        for (const auto& area : areas)
            canvas.requestRepaint (area.transformedBy (canvas.viewTransform()).getSmallestIntegerContainer().expanded (2));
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
    // What a voice node's place decides on the canvas: the area of the node with its shadow and
    // rings and of the cables and modulation cables at either end of it; and what places the
    // zone labels (the extent of the graph, the voice zone and the modulation zone).
    struct Footprint
    {
        juce::Rectangle<float> area;
        std::array<juce::Rectangle<float>, 3> labels;

        // The rows the zone labels and their rules take at these places.
        juce::RectangleList<float> labelRows (const GraphCanvas& canvas) const
        {
            const float left = std::min (labels[0].getX(), canvas.effectsArea.getX()) - 20.0f, right = labels[0].getRight() + 4.0f;
            juce::RectangleList<float> rows;
            auto row = [&] (float y) { rows.add ({ left, y - 4.0f, std::max (0.0f, right - left), 24.0f }); };
            if (! labels[1].isEmpty())
                row (labels[1].getY() - 30.0f);
            if (! labels[2].isEmpty())
                row (labels[2].getY() - 30.0f);
            if (! canvas.effectsArea.isEmpty())
                row (canvas.effectsArea.getY() - 6.0f);
            return rows;
        }
    };
    static Footprint footprint (const GraphCanvas& canvas, const GraphModel::Node& node)
    {
        Footprint f { node.bounds.expanded (40.0f), { canvas.contentBounds(), {}, {} } };
        if (canvas.patch == nullptr || node.module == nullptr)
            return f;
        const auto& id = node.module->id;
        for (int c = 0; c < (int) canvas.patch->connections.size(); ++c)
            if (const auto& cable = canvas.patch->connections[(size_t) c]; cable.from == id || cable.to == id)
                f.area = f.area.getUnion (canvas.cablePath (c).getBounds().expanded (12.0f));
        for (int r = 0; r < (int) canvas.patch->modulations.size(); ++r)
            if (const auto& m = canvas.patch->modulations[(size_t) r]; m.from == id || m.module == id)
                f.area = f.area.getUnion (canvas.modulationPath (r).getBounds().expanded (12.0f));
        for (const auto& other : canvas.nodes)
            if (other.voiceSide && ! other.isArp)
            {
                auto& zone = f.labels[other.isModulator ? 2 : 1];
                zone = zone.isEmpty() ? other.bounds : zone.getUnion (other.bounds);
            }
        return f;
    }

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

// The stored value of parameter `index` of the node's module, or `fallback` when its kind
// lacks it; and the live write of one, skipped for a parameter the kind lacks or a value
// that is not a number.
float moduleValue (const GraphModel::Node& node, int index, float fallback = 0.0f)
{
    if (node.module == nullptr || node.module->desc == nullptr || index < 0 || index >= (int) node.module->desc->params.size())
        return fallback;
    const float v = node.module->values[(size_t) index];
    return std::isfinite (v) ? v : fallback;
}
void setModuleValue (GraphCanvas& canvas, const GraphModel::Node& node, int index, float value)
{
    if (node.module != nullptr && node.module->desc != nullptr && index >= 0 && index < (int) node.module->desc->params.size()
        && std::isfinite (value))
        canvas.processor.setParameterValue (node.target.target, index, value);
}
int wholeValue (const GraphModel::Node& node, int index)
{
    return (int) std::lround (juce::jlimit (-1000.0f, 1000.0f, moduleValue (node, index)));
}
bool isKind (const GraphModel::Node* node, const char* type)
{
    return node != nullptr && node->module != nullptr && node->module->desc != nullptr && node->module->type == type;
}

// A band handle of an EQ curve: the pressed band becomes the selected one; the pointer's x
// sets its frequency over the 20 Hz..20 kHz display, its y the gain of a shelf or a bell, and
// a band that was off comes on.
class BandHandleGesture final : public ModuleGesture
{
public:
    BandHandleGesture (GraphCanvas& canvas, const GraphHit& hit) : ModuleGesture (canvas, hit.node), band (juce::jlimit (0, 7, hit.item))
    {
        if (auto* node = find (canvas))
            canvas.selectEqBand (*node, band);
        canvas.processor.pushUndo();
    }
    GraphDragMode mode() const noexcept override { return dragBandHandle; }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override
    {
        const auto p = canvas.toCanvas (e.position);
        auto* node = find (canvas);
        if (! isKind (node, "peq") || ! node->displayArea || ! p.isFinite())
            return;
        const auto area = *node->displayArea;
        const float t = (p.x - area.getX()) / area.getWidth();
        if (! std::isfinite (t))
            return;
        setModuleValue (canvas, *node, eq8::bandParam (band, Eq8Param::freq1), displayFrequency (t));
        const int type = wholeValue (*node, eq8::bandParam (band, Eq8Param::type1));
        constexpr int lowShelf = 2, bell = 3, highShelf = 5;
        if (type == lowShelf || type == bell || type == highShelf)
        {
            const float g = (area.getY() + area.getHeight() / 2.0f - p.y) / (area.getHeight() * 0.45f) * 18.0f;
            setModuleValue (canvas, *node, eq8::bandParam (band, Eq8Param::gain1),
                            g < -18.0f ? -18.0f : (g > 18.0f ? 18.0f : std::round (g * 10.0f) / 10.0f));
        }
        if (moduleValue (*node, eq8::bandParam (band, Eq8Param::on1)) < 0.5f)
            setModuleValue (canvas, *node, eq8::bandParam (band, Eq8Param::on1), 1.0f);
        repaintNode (canvas, index (canvas));
    }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override { canvas.requestRepaint(); }

private:
    int band = 0;
};

// A crossover label of the multiband display: 80 px of vertical travel double or halve the
// split (400 px with Shift), which lands on 5 Hz steps below 1 kHz and 50 Hz steps above.
class CrossoverGesture final : public ModuleGesture
{
public:
    CrossoverGesture (GraphCanvas& canvas, const GraphHit& hit)
        : ModuleGesture (canvas, hit.node), param (hit.item == 0 ? MultibandParam::high_split : MultibandParam::low_split)
    {
        canvas.processor.pushUndo();
        if (auto* node = find (canvas))
            dragStartValue = moduleValue (*node, param, 0.0f);
    }
    GraphDragMode mode() const noexcept override { return dragCrossover; }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override
    {
        auto* node = find (canvas);
        if (! isKind (node, "multiband") || param >= (int) node->module->desc->params.size())
            return;
        const auto& desc = node->module->desc->params[(size_t) param];
        double v = dragStartValue * std::exp2 (-(double) travel (e).y / (e.mods.isShiftDown() ? 400.0 : 80.0));
        v = juce::jlimit ((double) desc.min, (double) desc.max, std::isfinite (v) ? v : (double) desc.min);
        v = v < 1000.0 ? std::round (v / 5.0) * 5.0 : std::round (v / 50.0) * 50.0;
        setModuleValue (canvas, *node, param, (float) v);
        repaintNode (canvas, index (canvas));
    }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override { canvas.requestRepaint(); }

private:
    int param = 0;
    double dragStartValue = 0.0;
};

// A wavetable or sample display: across a wavetable's display the pointer chooses the wave
// that plays; on a sample's it moves the start or end mark, whichever was nearer at the press.
// The mark held stays 1 % of the sound from the other one on its side: it never crosses it,
// and the other mark never starts moving in its place.
class SourceGesture final : public ModuleGesture
{
public:
    SourceGesture (GraphCanvas& canvas, const GraphHit& hit, const juce::MouseEvent& e) : ModuleGesture (canvas, hit.node)
    {
        canvas.processor.pushUndo();
        auto* node = find (canvas);
        const float t = position (node, canvas.toCanvas (e.mouseDownPosition).x);
        if (isKind (node, "sample") && std::isfinite (t))
            moveEnd = std::abs (t - moduleValue (*node, SampleParam::end, 1.0f)) <= std::abs (t - moduleValue (*node, SampleParam::start));
        apply (canvas, t);
    }
    GraphDragMode mode() const noexcept override { return dragSource; }
    void drag (GraphCanvas& canvas, const juce::MouseEvent& e) override { apply (canvas, position (find (canvas), canvas.toCanvas (e.position).x)); }
    void release (GraphCanvas& canvas, const juce::MouseEvent&) override { canvas.requestRepaint(); }

private:
    // 0..1 across the display; not a number without one.
    static float position (const GraphModel::Node* node, float x)
    {
        if (node == nullptr || ! node->sourceArea || ! std::isfinite (x))
            return std::numeric_limits<float>::quiet_NaN();
        const float t = (x - node->sourceArea->getX()) / node->sourceArea->getWidth();
        return std::isfinite (t) ? juce::jlimit (0.0f, 1.0f, t) : std::numeric_limits<float>::quiet_NaN();
    }
    void apply (GraphCanvas& canvas, float t)
    {
        auto* node = find (canvas);
        if (node == nullptr || ! std::isfinite (t))
            return;
        if (isKind (node, "wavetable"))
        {
            setModuleValue (canvas, *node, WavetableParam::position, std::round (t * 1000.0f) / 1000.0f);
        }
        else if (isKind (node, "sample"))
        {
            const int moved = moveEnd ? SampleParam::end : SampleParam::start;
            const float other = moduleValue (*node, moveEnd ? SampleParam::start : SampleParam::end, moveEnd ? 0.0f : 1.0f);
            const float held = moduleValue (*node, moved, moveEnd ? 1.0f : 0.0f);
            // The side of the other mark the held one is on: the end after the start, or before it.
            const bool after = moveEnd ? other < held : held >= other;
            const float v = after ? std::min (std::max (t, other + 0.01f), 1.0f) : std::max (std::min (t, other - 0.01f), 0.0f);
            setModuleValue (canvas, *node, moved, v);
        }
        else
        {
            return;
        }
        repaintNode (canvas, index (canvas));
    }
    bool moveEnd = true;
};

// A band type button of an EQ: the selected band takes that type and comes on, as one undo
// step; a press that changes nothing takes none.
void pressBandType (GraphCanvas& canvas, const GraphHit& hit)
{
    auto& node = canvas.nodes[(size_t) hit.node];
    if (! isKind (&node, "peq") || hit.item < 0 || hit.item > 7)
        return;
    const auto chosen = canvas.selectedBand.find (node.module->id);
    const int band = juce::jlimit (0, 7, chosen != canvas.selectedBand.end() ? chosen->second : 2);
    const int type = eq8::bandParam (band, Eq8Param::type1), on = eq8::bandParam (band, Eq8Param::on1);
    if (wholeValue (node, type) == hit.item && moduleValue (node, on) >= 0.5f)
        return;
    canvas.processor.pushUndo();
    setModuleValue (canvas, node, type, (float) hit.item);
    setModuleValue (canvas, node, on, 1.0f);
    canvas.rebuildNodes();
}

// The filter mode that filter button `button` (0 low-pass, 1 high-pass, 2 band-pass, 3 notch,
// 4 formant, 5 the 12 dB slope, 6 the 24 dB slope) gives from `mode`; -1 when it leaves it.
int filterModeFor (int button, int mode)
{
    constexpr int lp24 = 0, lp12 = 1, hp12 = 2, bp12 = 3, hp24 = 4, bp24 = 5, notch = 6, formant = 7;
    // Modes by family (low-pass, high-pass, band-pass) and slope (12 dB, 24 dB).
    constexpr int modes[3][2] = { { lp12, lp24 }, { hp12, hp24 }, { bp12, bp24 } };
    const bool sloped = mode >= lp24 && mode <= bp24;
    const int family = mode == lp24 || mode == lp12 ? 0 : (mode == hp12 || mode == hp24 ? 1 : 2);
    const bool steep = ! sloped || mode == lp24 || mode == hp24 || mode == bp24;
    switch (button)
    {
        case 0: case 1: case 2: return modes[button][steep ? 1 : 0];
        case 3: return notch;
        case 4: return formant;
        case 5: return sloped ? modes[family][0] : -1;
        case 6: return sloped ? modes[family][1] : -1;
        default: return -1;
    }
}

// A mode or character button of a filter: one value, as one undo step, and the node is built
// again (the formant mode brings its vowel knob); a press that changes nothing takes no step.
void pressFilterButton (GraphCanvas& canvas, const GraphHit& hit)
{
    auto& node = canvas.nodes[(size_t) hit.node];
    if (! isKind (&node, "filter") || hit.item < 0 || hit.item > 9)
        return;
    const int param = hit.item >= 7 ? (int) FilterParam::character : (int) FilterParam::mode;
    const int value = hit.item >= 7 ? hit.item - 7 : filterModeFor (hit.item, wholeValue (node, FilterParam::mode));
    if (value < 0 || value == wholeValue (node, param))
        return;
    canvas.processor.pushUndo();
    setModuleValue (canvas, node, param, (float) value);
    canvas.rebuildNodes();
}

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
                         && isNumberParam (node.module->desc->params[(size_t) node.cells[(size_t) h.item].param]))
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
           && isNumberParam (node.module->desc->params[(size_t) node.cells[(size_t) hit.item].param]);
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
        case Kind::eqHandle:
            return onNode ? std::make_unique<BandHandleGesture> (canvas, hit) : nullptr;
        case Kind::crossover:
            return onNode ? std::make_unique<CrossoverGesture> (canvas, hit) : nullptr;
        case Kind::sourceDisplay:
            return onNode ? std::make_unique<SourceGesture> (canvas, hit, e) : nullptr;
        case Kind::eqBand:
            if (onNode)
                canvas.selectEqBand (canvas.nodes[(size_t) hit.node], hit.item);
            return nullptr;
        case Kind::eqBandType:
            if (onNode)
                pressBandType (canvas, hit);
            return nullptr;
        case Kind::filterType:
            if (onNode)
                pressFilterButton (canvas, hit);
            return nullptr;
        default:
            return nullptr;
    }
}
} // namespace kt::ui
