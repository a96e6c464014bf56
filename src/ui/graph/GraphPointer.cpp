/*
 * Turns mouse input on the canvas into actions. mouseDown finds what was hit and either acts at
 * once, as buttons and menus do, or creates a gesture; mouseDrag feeds that gesture once the
 * pointer has moved far enough, and mouseUp releases it. A press that never became a drag ends in
 * clickPressed, which selects, or works a toggle or choice knob. The handlers share pressed,
 * gesture, dragMoved and pressConsumed, which mouseDown must set before the others read them,
 * while dragMode tells the painters which gesture is running.
 */
#include "ui/graph/GraphCanvas.h"

#include "ui/graph/GraphDrags.h"
#include "ui/graph/GraphEdits.h"
#include "ui/graph/GraphPaint.h"
#include "ui/host/EditorHost.h"

#include "patch/DisplayNames.h"

#include <cmath>

namespace kt::ui
{
namespace
{
using Kind = GraphHitKind;

// Gives null for a node without a module, a cell out of range or a cell with no parameter, so
// callers need just one test. The pointer leads into the module's description and is not owned by
// the caller.
const ParamDesc* cellParam (const GraphCanvas& canvas, int node, int cell)
{
    if (! canvas.hasModuleNode (node) || cell < 0 || cell >= (int) canvas.nodes[(size_t) node].cells.size())
        return nullptr;
    const auto& n = canvas.nodes[(size_t) node];
    const int param = n.cells[(size_t) cell].param;
    return param >= 0 && param < (int) n.module->desc->params.size() ? &n.module->desc->params[(size_t) param] : nullptr;
}
} // namespace

int GraphCanvas::viewButtonAt (juce::Point<float> view) const
{
    // The numbers 0 to 4 are the ones pressViewButton acts on; where two buttons overlapped, the
    // lower number would win.
    for (int b = 0; b < 5; ++b)
        if (viewButtonBounds (b).contains (view))
            return b;
    return -1;
}

void GraphCanvas::pressViewButton (int button)
{
    if (button == 0 || button == 1)
    {
        // A press during the animation builds on its target and not on the half-way view, so quick
        // presses add up: two enlarging presses from zoom 1 aim at 1.5625.
        const float baseZoom = zoomAnimating ? zoomTarget : zoom;
        const auto basePan = zoomAnimating ? panTarget : pan;
        const float z = juce::jlimit (0.2f, 2.5f, baseZoom * (button == 0 ? 0.8f : 1.25f));
        const auto centre = getLocalBounds().toFloat().getCentre();
        zoomTarget = z;
        // Keeps the canvas point at the centre of the view where it is. With centre 400, pan 100
        // and zoom 1 that point is 300; at zoom 1.25 the pan becomes 400 - 375 = 25, and 25 + 300
        // x 1.25 is 400 again.
        panTarget = centre - (centre - basePan) / baseZoom * z;
        zoomAnimating = true;
        userMovedView = true;
        requestRepaint();
    }
    else if (button == 2)
    {
        fitView();
    }
    else if (button == 3)
    {
        overview = ! overview;
        // What was under the pointer was found in the other display mode, so it no longer counts.
        hovered = {};
        requestRepaint();
    }
    else if (button == 4)
    {
        processor.setHideModulationCables (! processor.hideModulationCables());
        requestRepaint();
    }
}

int GraphCanvas::cableIntoInput (int node, int input) const
{
    if (patch == nullptr || ! hasModuleNode (node) || ! nodes[(size_t) node].voiceSide)
        return -1;
    const auto& n = nodes[(size_t) node];
    if (input < 0 || input >= n.module->desc->inputs.size() || input >= (int) n.inputs.size())
        return -1;
    const auto& name = n.module->desc->inputs[input];
    // Searched from the end, so of several cables into one input the one latest in the list is
    // returned.
    for (int c = (int) patch->connections.size() - 1; c >= 0; --c)
    {
        const auto& cable = patch->connections[(size_t) c];
        // A cable without a port name belongs to the first input. For inputs "a" and "b", an
        // unnamed cable matches index 0 and never index 1.
        const auto port = cable.port.isEmpty() ? n.module->desc->inputs[0] : cable.port;
        if (cable.to == n.module->id && port == name && ! cablePath (c).isEmpty())
            return c;
    }
    return -1;
}

void GraphCanvas::toggleLink (int node, int cell)
{
    // Only number parameters can be linked, and linkingMacro has to be a valid index into the
    // patch's macros; otherwise nothing happens.
    const auto* param = cellParam (*this, node, cell);
    if (param == nullptr || ! isNumberParam (*param) || patch == nullptr || linkingMacro < 0
        || linkingMacro >= (int) patch->macros.size())
        return;
    const auto& n = nodes[(size_t) node];
    const int link = linkedModulation (n, n.cells[(size_t) cell].param);
    edit (changes::toggleMacroLink (link, patch->macros[(size_t) linkingMacro].id, n.module->id, param->id, defaultModAmount (*param)));
}

void GraphCanvas::showPopup (const juce::PopupMenu& menu, std::function<void (int)> chosen)
{
    // The menu answers later, when the canvas may already be gone. The safe pointer turns null in
    // that case and the choice is dropped.
    juce::Component::SafePointer<GraphCanvas> alive (this);
    auto guarded = [alive, chosen = std::move (chosen)] (int id) {
        if (alive != nullptr && chosen)
            chosen (id);
    };
    // A presenter that has been set takes the place of the real menu and gets the same guarded
    // callback.
    if (menuPresenter)
        menuPresenter (menu, std::move (guarded));
    else
        juce::PopupMenu (menu).showMenuAsync (juce::PopupMenu::Options().withMousePosition(), std::move (guarded));
}

void GraphCanvas::mouseDown (const juce::MouseEvent& e)
{
    // Has to come before the hit test, so that the indices in the hit belong to the current nodes.
    takeOverReplacedPatch();
    pressConsumed = false;
    // A gesture still left from an earlier press is discarded without its release being called.
    gesture.reset();
    dragMode = dragNone;
    closeSendName (true);
    const bool right = e.mods.isPopupMenu();
    const auto point = e.position;
    if (! point.isFinite())
        return;

    // These controls lie above the canvas, so they are tested before hitAt. They answer only the
    // left button; a right press goes on to whatever is below.
    if (! right)
    {
        if (onAddOscillator && addOscillatorButton().contains (point))
        {
            pressed = {};
            onAddOscillator();
            return;
        }
        if (const int b = viewButtonAt (point); b >= 0)
        {
            // Makes mouseUp stop early. Otherwise the cleared press would count as a click on
            // empty canvas and reset the selection.
            pressConsumed = true;
            pressed = {};
            pressViewButton (b);
            return;
        }
    }

    const auto h = hitAt (point);
    dragMoved = false;
    pressed = h;
    replugConnection = -1;

    if (h.kind == Kind::stopLinking)
    {
        setLinkingMacro (-1);
        return;
    }
    if (h.kind == Kind::bypassButton && ! right)
    {
        pressConsumed = true;
        if (hasModuleNode (h.node))
            processor.setModuleBypass (nodes[(size_t) h.node].target.target, ! nodes[(size_t) h.node].module->bypass);
        return;
    }
    if (h.kind == Kind::stepButton && ! right)
    {
        if (h.item == 1)
            pressRecord (h.node);
        else
            openGenerate (h.node);
        return;
    }
    if (h.kind == Kind::sourceControl && ! right)
    {
        pressSourceChip (h.node, h.item);
        return;
    }
    if (h.kind == Kind::addEffect && ! right)
    {
        openSendAdd (h.item); // one "+ Effect" button per send, in send order
        return;
    }
    const bool onCable = h.kind == Kind::cable || h.kind == Kind::modulationCable;
    if (onCable)
        expressionSelected = false;
    if (onCable && right)
    {
        showMenu (h, point);
        return;
    }
    // Returns before the selection code below, so panning from a cable or while linking leaves the
    // selected module alone. A left press on a cable starts a pan; if it does not move,
    // clickPressed selects the cable.
    if ((onCable || linkingMacro >= 0) && ! right)
    {
        // While a macro is being linked a left press links or unlinks a knob and pans elsewhere.
        if (linkingMacro >= 0 && h.kind == Kind::knob)
            toggleLink (h.node, h.item);
        else
            gesture = makePan (*this);
        // After a link was toggled there is no gesture, so moving the mouse then does nothing.
        dragMode = gesture != nullptr ? gesture->mode() : dragNone;
        requestRepaint();
        return;
    }

    // From here on the press is not on a cable, so a selected cable is let go.
    cableSelection = {};
    if (h.kind != Kind::expressionNode)
        expressionSelected = false;
    // Selects on the press and not on the release, so a node is already selected while it is
    // dragged. The handler is called only when the target really changes.
    if ((h.kind == Kind::nodeBody || h.kind == Kind::nodeHeader) && hasModuleNode (h.node)
        && nodes[(size_t) h.node].target != selection && onSelect)
        onSelect (nodes[(size_t) h.node].target);

    if (right)
    {
        // On a node with a shape palette, a right press on a step edits that step instead of
        // opening a menu. The undo point is taken before the change.
        if (h.kind == Kind::step && hasModuleNode (h.node) && nodes[(size_t) h.node].shapePaletteArea)
        {
            processor.pushUndo();
            setShapeStep (nodes[(size_t) h.node], false, true, toCanvas (point));
            return;
        }
        // A depth handle's menu is its modulation's.
        showMenu (h.kind == Kind::modulationRing ? Hit { Kind::modulationCable, -1, h.item } : h, point);
        return;
    }
    // Kept by module id and not by node index, so the choice stays with its module when nodes are
    // renumbered.
    if (h.kind == Kind::shapePalette && hasModuleNode (h.node))
        selectedShape[nodes[(size_t) h.node].module->id] = juce::jlimit (1, 8, (int) h.item);

    // Without a gesture for this hit, dragMode stays at dragNone and mouseDrag has nothing to
    // feed; the release can still count as a click.
    gesture = makeGesture (*this, h, e);
    dragMode = gesture != nullptr ? gesture->mode() : dragNone;
    requestRepaint();
}

void GraphCanvas::pressRecord (int node)
{
    // Read before stopStepEntry, so that a second press on the recording node only stops it. The
    // id is compared too, since the same index may by now name another module.
    const bool recordingThis = hasModuleNode (node) && stepEntryNode == node
                               && stepEntryModule == nodes[(size_t) node].module->id;
    stopStepEntry();
    if (recordingThis || ! hasModuleNode (node))
        return;
    auto& n = nodes[(size_t) node];
    processor.pushUndo();
    const int scale = n.module->desc->paramIndex ("scale");
    const int quantize = n.module->desc->paramIndex ("quantize");
    // Played notes land on semitones unless a scale already holds them to its notes.
    if (quantize >= 0 && (scale < 0 || std::lround (n.module->values[(size_t) scale]) == 0))
        processor.setParameterValue (n.target.target, quantize, 1.0f);
    stepEntryModule = n.module->id;
    // Looked up again from the id after the parameter change, instead of relying on the index
    // passed in.
    stepEntryNode = nodeOfModule (stepEntryModule);
    stepCursor = 0;
    stepsRecorded = 0;
    stepBaseNote = -1;
    noteRingRead = noteRingWritten.load (std::memory_order_acquire); // notes played before the press are not steps
    processor.setStepEntryNode (stepEntryNode);
    requestRepaint();
}

void GraphCanvas::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragMoved)
    {
        const float distance = e.position.getDistanceFrom (e.mouseDownPosition);
        // The rounded distance has to exceed 3 pixels: 3.4 is still a click, 3.5 rounds to 4 and
        // starts the drag. dragMoved then stays set, so coming back to the start does not end the
        // drag.
        if (! std::isfinite (distance) || std::round (distance) <= 3.0f)
            return;
        dragMoved = true;
    }
    if (gesture != nullptr)
        gesture->drag (*this, e);
}

void GraphCanvas::mouseUp (const juce::MouseEvent& e)
{
    // Moved out first, so the member is already empty while release runs and on every early
    // return.
    auto ending = std::move (gesture);
    dragMode = dragNone;
    if (e.mods.isPopupMenu())
        return;
    if (pressConsumed)
    {
        pressConsumed = false;
        return;
    }
    // A plug is released here even when it did not move, and it never counts as a click. Other
    // gestures that did not move are released below and then go on to clickPressed.
    if (ending != nullptr && (dragMoved || ending->mode() == dragPlug))
    {
        replugConnection = -1;
        ending->release (*this, e);
        return;
    }
    if (ending != nullptr)
        ending->release (*this, e);
    // A movement on something without a gesture gets here with dragMoved set and is no click.
    if (! dragMoved)
        clickPressed (e);
}

void GraphCanvas::clickPressed (const juce::MouseEvent&)
{
    // An empty selection stands for no module; clicking empty canvas or a lane goes back to it.
    const Selection overviewSelection {};
    switch (pressed.kind)
    {
        case Kind::none:
        case Kind::lane:
            if (onSelect && selection != overviewSelection)
                onSelect (overviewSelection);
            break;
        case Kind::expressionNode:
            expressionSelected = true;
            // The expression node is selected on its own, so cable marks and the module selection
            // are cleared with it.
            litCable = cableSelection = {};
            if (onSelect && selection != overviewSelection)
                onSelect (overviewSelection);
            requestRepaint();
            break;
        case Kind::cable:
        case Kind::modulationCable:
            cableSelection = litCable = pressed;
            requestRepaint();
            break;
        case Kind::knob:
            // While linking, mouseDown has already toggled the link, so the click must not change
            // the value as well.
            if (linkingMacro < 0)
                clickKnob (pressed.node, pressed.item);
            break;
        default:
            break;
    }
}

void GraphCanvas::clickKnob (int node, int cell)
{
    const auto* param = cellParam (*this, node, cell);
    // Only toggles and choices answer a click; number parameters are left alone.
    if (param == nullptr || isNumberParam (*param))
        return;
    const auto& n = nodes[(size_t) node];
    const int index = n.cells[(size_t) cell].param;
    const float current = n.module->values[(size_t) index];
    if (param->kind == Toggle)
    {
        processor.pushUndo();
        processor.setParameterValue (n.target.target, index, current >= 0.5f ? 0.0f : 1.0f);
        requestRepaint();
        return;
    }
    juce::PopupMenu menu;
    const auto colour = nodeColour (n);
    // A menu does not own its look, and this one is shown after the function has returned. The
    // look is therefore kept by the canvas, one for each colour, and used again.
    auto& look = choiceMenuLooks[colour.getARGB()];
    if (look == nullptr)
    {
        look = std::make_unique<LookAndFeel>();
        look->menuAccent = colour;
        look->hasMenuAccent = true;
    }
    menu.setLookAndFeel (look.get());
    menu.addSectionHeader (paramLabel (param->id));
    // Item ids start at 1 because a dismissed menu reports 0. The third choice has id 3 and is
    // stored as 2.
    for (int i = 0; i < param->choices.size(); ++i)
        menu.addItem (i + 1, choiceLabel (param->choices[i]), true, std::lround (current) == i);
    const auto module = n.module->id;
    // Holding the document keeps its object alive, so a new patch cannot get the same address and
    // pass the comparison in the callback.
    const auto document = processor.currentPatch().document;
    showPopup (menu, [this, module, index, document] (int id) {
        // The menu outlives nothing: a new patch or a removed module makes the choice void.
        const int at = nodeOfModule (module);
        if (id <= 0 || at < 0 || processor.currentPatch().document.getDynamicObject() != document.getDynamicObject())
            return;
        processor.pushUndo();
        processor.setParameterValue (nodes[(size_t) at].target.target, index, (float) (id - 1));
        requestRepaint();
    });
}
} // namespace kt::ui
