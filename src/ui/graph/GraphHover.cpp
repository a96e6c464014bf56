/*
 * Keeps the tooltip, the cursor and the highlights in step with the pointer. mouseMove first
 * settles the send name and the view button under the pointer, then asks hitAt for the graph item;
 * only when that differs from hovered does it fetch a new text from tooltipFor and a new shape
 * from cursorFor. hovered, hoveredSendName, hoveredViewButton and litCable carry the state between
 * events, and mouseExit resets them. tooltipFor reads hoveredSendName, so mouseMove has to update
 * it before asking for the text.
 */
#include "ui/graph/GraphCanvas.h"

#include "ui/host/EditorHost.h"

#include "patch/DisplayNames.h"

#include <algorithm>

namespace kt::ui
{
namespace
{
using Kind = GraphHitKind;

// Wrapped in CharPointer_UTF8 because juce::String expects plain ASCII from an ordinary char
// pointer; the other symbols in the tooltips are built the same way.
const juce::String arrow (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
const juce::String removeHint ("\nRight-click to remove it (or click it, then Delete).");

// The last button says what a click would do next, so its text depends on whether the cables are
// hidden now. Numbers above 3 share that text, and callers leave out negative ones.
const char* viewButtonText (int button, bool cablesHidden)
{
    switch (button)
    {
        case 0: return "Zoom out (or the mouse wheel)";
        case 1: return "Zoom in (or the mouse wheel)";
        case 2: return "Fit the view (or double-click the background)";
        case 3: return "Overview: each module as a block with its name, to read a big patch. Click again for the details.";
        default:
            return cablesHidden ? "Show the modulation cables"
                                : "Hide the modulation cables: each modulated knob names its source instead (a selected module still shows its cables)";
    }
}

// Names in the table get their own sentence; another name falls back to its display name. Both end
// with the same hint, so an entry here must not include it.
juce::String expressionSourceText (const juce::String& name)
{
    static const std::pair<const char*, const char*> texts[] = {
        { "velocity", "Velocity: how hard the key is hit, from 0 to 1." },
        { "key", "Key: the note played, in octaves from C4 (C5 = +1, C3 = -1)." },
        { "random", "Random: a new value between -1 and 1 at each note, held while it plays." },
        { "gate", "Gate: 1 while the key is held, 0 once it is released." },
        { "modwheel", "Mod wheel: the keyboard's modulation wheel, from 0 to 1." },
        { "aftertouch", "Aftertouch: how hard the key is pressed once it is down, from 0 to 1." },
        { "expression", "Expression: the expression pedal (CC11), from 0 to 1; 1 when none is plugged in." },
        { "breath", "Breath: a breath controller (CC2), from 0 to 1: blow harder, it rises." },
        { "bend", "Bend: the pitch-bend wheel, from -1 to 1." },
    };
    for (const auto& [source, text] : texts)
        if (name == source)
            return juce::String (text) + " Drag to a knob.";
    return displayName (name) + " Drag to a knob.";
}

// The order must match the filterType items of hitNodeFace: 0 to 4 are the left column and 5 to 9
// the right one. Another number gives an empty text.
const char* filterTypeText (int button)
{
    static const char* texts[10] = { "Keeps what is below the cutoff.", "Keeps what is above the cutoff.", "Keeps a band around the cutoff.",
                                     "Removes a band around the cutoff.", "A vowel, set with the Vowel knob and moved by the cutoff.",
                                     "Gentle slope.", "Steep slope.", "Warm: saturates (the default).", "Precise: no colour.",
                                     "Screams at high resonance." };
    return button >= 0 && button < 10 ? texts[button] : "";
}

// The shape announces the gesture: a hand for what can be dragged about, arrows for a drag along
// one axis, a pointing finger for a click. A kind not listed keeps the normal cursor.
juce::MouseCursor cursorFor (const GraphCanvas& canvas, const GraphHit& hit)
{
    using C = juce::MouseCursor;
    switch (hit.kind)
    {
        case Kind::nodeBody:
        case Kind::nodeHeader:
        case Kind::expressionNode:
        case Kind::eqHandle: return C::DraggingHandCursor;
        case Kind::knob:
        {
            // While a macro is being linked a click on a knob links it, so the drag arrows would
            // mislead.
            if (canvas.linkingMacro >= 0 || hit.node < 0 || hit.node >= (int) canvas.nodes.size())
                return C::PointingHandCursor;
            const auto& node = canvas.nodes[(size_t) hit.node];
            if (node.module == nullptr || node.module->desc == nullptr || hit.item < 0 || hit.item >= (int) node.cells.size())
                return C::NormalCursor;
            // The hit names a cell, and the cell names the parameter. Numbers and frequencies are
            // dragged up and down; choices and switches are clicked.
            return isNumberParam (node.module->desc->params[(size_t) node.cells[(size_t) hit.item].param]) ? C::UpDownResizeCursor
                                                                                                             : C::PointingHandCursor;
        }
        // An input offers the hand only when a cable is plugged in, since there is otherwise
        // nothing to pull out.
        case Kind::inputPort: return canvas.cableIntoInput (hit.node, hit.item) >= 0 ? C::DraggingHandCursor : C::NormalCursor;
        case Kind::outputPort:
        case Kind::expressionSource:
        case Kind::filterResponse:
        case Kind::sourceDisplay: return C::CrosshairCursor;
        case Kind::modulationRing:
        case Kind::chipKnob:
        case Kind::crossover: return C::UpDownResizeCursor;
        case Kind::compressorThreshold: return C::LeftRightResizeCursor;
        case Kind::stopLinking:
        case Kind::bypassButton:
        case Kind::addEffect:
        case Kind::stepButton:
        case Kind::shapePalette:
        case Kind::eqBand:
        case Kind::eqBandType:
        case Kind::filterType:
        case Kind::sourceControl: return C::PointingHandCursor;
        case Kind::step: return C::CrosshairCursor;
        default: return C::NormalCursor;
    }
}
} // namespace

// Builds the text for a hit, empty when there is nothing to say. What hit.item indexes depends on
// the kind: a cell for a knob, patch->connections for a cable, patch->modulations for a modulation
// cable or a ring. That is why the cases check its range separately before using it.
juce::String GraphCanvas::tooltipFor (const Hit& hit) const
{
    if (patch == nullptr)
        return {};
    // module stays null unless the node, its module and its description all exist, so the cases
    // below need to test only module before they read desc.
    const bool onNode = hit.node >= 0 && hit.node < (int) nodes.size() && nodes[(size_t) hit.node].module != nullptr
                        && nodes[(size_t) hit.node].module->desc != nullptr;
    const PatchModule* module = onNode ? nodes[(size_t) hit.node].module : nullptr;
    switch (hit.kind)
    {
        case Kind::nodeBody:
        case Kind::nodeHeader:
        {
            if (module == nullptr)
                return {};
            auto text = displayName (module->id) + " (" + moduleTitle (module->type) + "): " + module->desc->help;
            if (module->why.isNotEmpty())
                text << "\n\nWhy: " << module->why;
            // Nodes outside the voice side are effects, whose order along the row can be changed;
            // the others get no such hint.
            if (! nodes[(size_t) hit.node].voiceSide)
                text << "\n\nDrag it along the row to change the order of the effects.";
            return text;
        }
        case Kind::knob:
        {
            if (module == nullptr || hit.item < 0 || hit.item >= (int) nodes[(size_t) hit.node].cells.size())
                return {};
            const auto& node = nodes[(size_t) hit.node];
            // The same index serves desc->params, module->values and module->paramWhy, so these
            // three have to stay in the same order.
            const int index = node.cells[(size_t) hit.item].param;
            const auto& param = module->desc->params[(size_t) index];
            // During linking the text tells what a click will do and leaves out the value and the
            // routes.
            if (linkingMacro >= 0 && linkingMacro < (int) patch->macros.size())
            {
                if (! isNumberParam (param))
                    return "A macro cannot move this setting.";
                const auto& name = patch->macros[(size_t) linkingMacro].name;
                // A negative result means that no link from the macro exists yet, so the click
                // would make one.
                return (linkedModulation (node, index) >= 0 ? "Click to unlink it from " : "Click to link it to ") + name;
            }
            auto text = displayName (module->id) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + paramLabel (param.id) + " = "
                        + formatParamValue (param, module->values[(size_t) index]) + "\n" + param.help;
            if (module->paramWhy[(size_t) index].isNotEmpty())
                text << "\n\nWhy: " << module->paramWhy[(size_t) index];
            // Every route into the knob, in patch order, so that the text says what moves it.
            for (const auto& m : patch->modulations)
            {
                if (m.module != module->id || m.param != param.id)
                    continue;
                text << "\n\n" << juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90 ")) << modSourceLabel (*patch, m) << " "
                     << formatModAmount (param, m.amount);
                if (m.why.isNotEmpty())
                    text << ": " << m.why;
            }
            // Choices and switches do not drag, so they get no hint. The value to go back to is
            // asked of the processor, because module->values holds the setting shown after the
            // equals sign above.
            if (isNumberParam (param))
                text << "\n\nDrag to change, double-click: back to "
                     << formatParamValue (param, processor.parameterValue (node.target.target, index));
            return text;
        }
        case Kind::inputPort:
        {
            if (module == nullptr || hit.item < 0 || hit.item >= module->desc->inputs.size())
                return {};
            auto text = "Input \"" + module->desc->inputs[hit.item] + "\" of " + displayName (module->id);
            if (cableIntoInput (hit.node, hit.item) >= 0)
                text << ": pull the plug out to move the cable (drop it on the background to remove it).";
            return text;
        }
        // The empty juce::String gives both branches one type; braces alone would not compile
        // here.
        case Kind::outputPort:
            return module != nullptr ? "Output of " + displayName (module->id) + ": drag to an input (audio) or to a knob (modulation)."
                                     : juce::String();
        case Kind::cable:
        {
            if (hit.item < 0 || hit.item >= (int) patch->connections.size())
                return {};
            const auto& c = patch->connections[(size_t) hit.item];
            auto text = displayName (c.from) + arrow + displayName (c.to);
            // The plain port "in" goes without saying; another name is added in brackets after the
            // target.
            if (c.port.isNotEmpty() && c.port != "in")
                text << " (" << c.port << ")";
            if (c.why.isNotEmpty())
                text << "\n" << c.why;
            return text + removeHint;
        }
        case Kind::modulationCable:
        {
            if (hit.item < 0 || hit.item >= (int) patch->modulations.size())
                return {};
            const auto& m = patch->modulations[(size_t) hit.item];
            // The target can be a voice module or an effect, so the voice modules are searched by
            // id first and findFx is asked when none matches.
            const auto voice = std::find_if (patch->modules.begin(), patch->modules.end(), [&m] (const PatchModule& v) { return v.id == m.module; });
            const PatchModule* target = voice != patch->modules.end() ? &*voice : patch->findFx (m.module);
            // The parameter's description is needed to write the amount in its own unit. When it
            // cannot be found, param is -1 and the bare number is shown with two decimals, 0.5 as
            // "0.50", so the cable still has a text.
            const int param = target != nullptr && target->desc != nullptr ? target->desc->paramIndex (m.param) : -1;
            const auto amount = param >= 0 ? formatModAmount (target->desc->params[(size_t) param], m.amount) : juce::String (m.amount, 2);
            auto text = modSourceLabel (*patch, m) + arrow + modTargetLabel (m.module, m.param) + "  (" + amount + ")";
            if (m.why.isNotEmpty())
                text << "\n" << m.why;
            return text + removeHint;
        }
        // The item is the route that hitModulationRing returned, so the same lookup works here as
        // for a modulation cable.
        case Kind::modulationRing:
        {
            if (hit.item < 0 || hit.item >= (int) patch->modulations.size())
                return {};
            const auto& m = patch->modulations[(size_t) hit.item];
            return modSourceLabel (*patch, m) + arrow + modTargetLabel (m.module, m.param)
                   + "\nDrag: depth. Shift: fine. Double-click: back to the patch. Right-click: remove.";
        }
        case Kind::lane:
        {
            // Lanes 0 and 1 are always the voices and the master, and are answered before the list
            // is consulted. The lanes after them are described by their send index.
            if (hit.item == 0)
                return "The voices: the sound of every note, before the effects.";
            if (hit.item == 1)
                return "The master: everything mixed, then the safety limiter.";
            if (hit.item < 0 || hit.item >= (int) lanes.size())
                return {};
            const int send = lanes[(size_t) hit.item].send;
            // mouseMove sets hoveredSendName before the hit is looked up, so the name and the rest
            // of the same lane can show different texts.
            if (send >= 0 && send == hoveredSendName)
                return "Double-click to rename.";
            if (send < 0 || send >= (int) patch->sends.size())
                return {};
            return "Send bus " + displayName (patch->sends[(size_t) send].id)
                   + ": a copy of the voices through its own effects, mixed back in parallel. Drop an effect on its row to add it; right-click for more.";
        }
        case Kind::chipKnob:
        {
            if (hit.item < 0 || hit.item >= (int) chipKnobs.size())
                return {};
            // The key selects the text, and the last branch takes whatever is not named above it.
            // A new kind of chip knob needs a branch of its own, or it will be described as the
            // return speed of the bus.
            const auto& key = chipKnobs[(size_t) hit.item].key;
            juce::String text;
            if (key == "master_gain_db")
                text = "Level of the whole patch, before the safety limiter.";
            else if (key == "mono_below_hz")
                text = "Below this frequency the left and right are summed: the bass stays centred, for clubs and mono speakers. Off, 80, 120, 160 or 200 Hz.";
            else if (key == "level_db")
                text = "Level of the bus mixed back with the sound.";
            else if (key == "duck")
                text = "How much the bus is turned down while the dry sound plays (sidechain-style).";
            else
                text = "How fast the bus comes back after the dry sound.";
            return text + "\nDouble-click: back to the patch.";
        }
        case Kind::stopLinking: return "Stop linking (Esc)";
        case Kind::bypassButton:
            if (module == nullptr)
                return {};
            // Worded as the result of the click: a bypassed module offers to come back, a running
            // one to be switched off.
            return module->bypass ? "Switch it back on."
                                  : "Switch it off to hear the patch without it (an audio module lets its input through).";
        case Kind::addEffect: return "Add an effect to this bus: click for the list, or drop an effect from the module list here.";
        case Kind::expressionNode:
            return "Expression: what each note brings with it, ready to move any knob. Drag from an output to a knob.";
        case Kind::filterResponse: return "Drag: cutoff left and right, resonance up and down.";
        case Kind::filterType: return filterTypeText (hit.item);
        // Odd items are the upper thresholds, as hitNodeFace numbers them with 2 * b + 1.
        case Kind::compressorThreshold:
            return hit.item % 2 == 1 ? "Upper threshold: above it, the loud parts of this band are held down. Drag along the bar."
                                     : "Lower threshold: below it, the quiet parts of this band are brought up. Drag along the bar.";
        // The bars run high, mid, low from top to bottom, so item 0, the upper handle, parts the
        // high band from the mid one.
        case Kind::crossover:
            return juce::String (hit.item == 0 ? "Between the mid and high bands" : "Between the low and mid bands") + ". Drag up or down.";
        case Kind::sourceDisplay:
            if (module == nullptr)
                return {};
            return module->type == "wavetable" ? "Drag across: the wave that plays." : "Drag: the nearest of the start and end marks.";
        case Kind::expressionSource:
            return hit.item >= 0 && hit.item < expressionSources.size() ? expressionSourceText (expressionSources[hit.item]) : juce::String();
        case Kind::shapePalette:
        {
            // The item is the shape number itself. The palette numbers its shapes from 1, so the
            // name at index 0 is not reached from there.
            const auto& names = stepShapeNames();
            if (hit.item < 0 || hit.item >= names.size())
                return {};
            return "Shape \"" + names[hit.item] + "\": a click on a step puts it there.";
        }
        case Kind::step:
        {
            if (module == nullptr)
                return {};
            // Items count from 0 and the text from 1: item 0 reads "Step 1".
            const auto step = "Step " + juce::String (hit.item + 1);
            const auto& node = nodes[(size_t) hit.node];
            // A node with a shape palette is edited by placing shapes, one with note rows by
            // clicking notes, and the rest by drawing bars. The palette is tested first, so it
            // decides when a node has both.
            if (node.shapePaletteArea)
                return step + ": click to put the selected shape here, at the height clicked. Drag up or down: its height; drag right: it stretches over the next steps. At the bottom, or right-click or double-click: off (flat at zero).";
            if (node.noteRows)
                return step + ": click a row to put its note here, drag across the rows to draw the line (double-click: 0, the note played). One row per note of the Scale; Octave shows the rows above or below.";
            return step + ": click or drag across the bars to draw the pattern (double-click: 0). Values: Whole steps by 1 (a semitone on a pitch), Free takes any value; with a Scale, the notes of the scale only.";
        }
        case Kind::stepButton:
        {
            if (module == nullptr)
                return {};
            // Item 1 is the record button and item 0 the generate button, as numbered in
            // hitNodeFace. stepEntryNode names the node being recorded, so the same button offers
            // to stop there and to start elsewhere.
            if (hit.item == 1)
                return stepEntryNode == hit.node
                           ? "Stop recording (Esc)."
                           : "Record the steps from the keyboard: each key played writes the next step, counted from the first key. Space = a rest, Backspace = back one step, Esc = done.";
            return module->type == "shapes"
                       ? "Generate a rhythm: a style, how many steps play and how smooth, written into the steps (Ctrl+Z goes back)."
                       : "Generate a sequence: a scale and a style, written into the steps from the note played (Ctrl+Z goes back).";
        }
        case Kind::eqBandType:
        {
            // The names are read from parameter 2, the type of the first band, and serve whichever
            // band is being edited. Its presence is checked first because params is indexed
            // directly.
            if (module == nullptr || module->desc->params.size() < 3 || hit.item < 0 || hit.item >= module->desc->params[2].choices.size())
                return {};
            return "Band type: " + module->desc->params[2].choices[hit.item] + ".";
        }
        case Kind::eqHandle:
        case Kind::eqBand:
        {
            // A band takes five parameters in a row: band 2 has base 10, with its switch at 11,
            // type at 12, frequency at 13 and gain at 14.
            const int base = 5 * hit.item;
            if (module == nullptr || hit.item < 0 || base + 5 >= (int) module->desc->params.size())
                return {};
            const auto& params = module->desc->params;
            const auto value = [&] (int k) { return module->values[(size_t) (base + k)]; };
            const int type = (int) std::lround (value (2));
            // The same three types as in bandHandlePoint, where gain moves the handle up and down.
            // The two lists must agree, or the hint would promise a drag that the handle does not
            // show.
            const bool gain = type == 2 || type == 3 || type == 5;
            auto text = "Band " + juce::String (hit.item + 1) + ": " + formatParamValue (params[(size_t) base + 2], value (2)) + ", "
                        + formatParamValue (params[(size_t) base + 3], value (3));
            if (gain)
                text << ", " << formatParamValue (params[(size_t) base + 4], value (4));
            // The switch is stored as a number, and anything below one half reads as off.
            if (value (1) < 0.5f)
                text << " (off)";
            // Buttons and handles describe the band with the same words and differ only in the
            // gestures they explain.
            if (hit.kind == Kind::eqBand)
                return text + ". Click: its knobs below; double-click: on / off.";
            return text + (gain ? ". Drag: frequency and gain; mouse wheel: width; double-click: on / off."
                                : ". Drag left and right: frequency; mouse wheel: width; double-click: on / off.");
        }
        default: return {};
    }
}

// Runs for each pointer movement, so the costly parts are kept behind comparisons with the last
// state.
void GraphCanvas::mouseMove (const juce::MouseEvent& e)
{
    // Has to come first: everything below reads the nodes, the lanes and the patch, and should see
    // the current ones.
    takeOverReplacedPatch();
    const auto pos = e.position;
    // A position that is not finite would spoil the comparisons below, so the hover state is left
    // as it was.
    if (! pos.isFinite())
        return;
    const auto p = toCanvas (pos);

    // Searches in canvas units for the first send name under the pointer, widened by 3 on both
    // sides; -1 means none.
    int sendName = -1;
    for (int i = 0; i < (int) lanes.size() && sendName < 0; ++i)
        if (lanes[(size_t) i].send >= 0 && sendNameArea (i).expanded (3.0f, 0.0f).contains (p))
            sendName = lanes[(size_t) i].send;
    if (sendName != hoveredSendName)
    {
        hoveredSendName = sendName;
        // Moving between a name and the rest of its lane gives the same hit. Forgetting the old
        // one makes the comparison further down fail, so the tooltip is built again.
        hovered = {};
        requestRepaint();
    }

    // The view buttons are looked up with the view position, unlike the send names, so scrolling
    // or zooming the canvas does not shift them.
    const int button = viewButtonAt (pos);
    if (button != hoveredViewButton)
    {
        hoveredViewButton = button;
        if (button >= 0)
        {
            // Forgetting the item lets it get its tooltip and cursor back when the pointer leaves
            // the button for it again.
            hovered = {};
            setTooltip (viewButtonText (button, processor.hideModulationCables()));
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
        }
        requestRepaint();
    }
    // A button covers the canvas beneath it, so nothing under it is hovered.
    if (button >= 0)
        return;

    const auto hit = hitAt (pos);
    // The text is made only when the pointer reaches another item.
    if (hit == hovered)
        return;
    hovered = hit;
    // The cable under the pointer is lit; away from the cables the light returns to the selected
    // one.
    litCable = hit.kind == Kind::cable || hit.kind == Kind::modulationCable ? hit : cableSelection;
    setTooltip (tooltipFor (hit));
    // Without a patch there is nothing to act on, so the cursor stays normal whatever was hit.
    setMouseCursor (patch != nullptr ? cursorFor (*this, hit) : juce::MouseCursor::NormalCursor);
    // The callback is optional, and runs after hovered and litCable are set so that a listener
    // sees the new state.
    if (onHover)
        onHover();
    requestRepaint();
}

// Puts the hover state back to nothing, with -1 for no send name and no view button. The selected
// cable stays lit, since a selection outlasts the pointer's visit.
void GraphCanvas::mouseExit (const juce::MouseEvent&)
{
    hovered = {};
    hoveredSendName = hoveredViewButton = -1;
    litCable = cableSelection;
    requestRepaint();
}
} // namespace kt::ui
