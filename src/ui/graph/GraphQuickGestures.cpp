/*
 * Turns wheel, pinch and double-click input on the graph canvas into view changes, parameter edits
 * and small pop-up editors. Wheel and pinch zooming end in zoomAbout, which sets a target zoom and
 * pan for an animation rather than moving the view itself. A double-click is dispatched by the
 * kind of thing under the pointer. The wheel and double-click handlers first take over a patch
 * that was replaced in the processor, because the node, cell and route indices in a hit are useful
 * only against current nodes.
 */
#include "ui/graph/GraphCanvas.h"

#include "ui/graph/GraphEdits.h"
#include "ui/host/EditorHost.h"
#include "ui/look/Typefaces.h"

#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"

#include <cmath>

namespace kt::ui
{
namespace
{
using Kind = GraphHitKind;

// The amount the modulation had in the patch as loaded, matched by its ends; its current
// amount when it was not there.
float loadedAmount (const Patch& current, const Patch& loaded, int route)
{
    // The route is used as an index unchecked, so the caller tests it against the modulation list
    // first. List position plays no part in the match: a route that has moved still finds its
    // loaded amount, and the first match wins.
    const auto& m = current.modulations[(size_t) route];
    for (const auto& old : loaded.modulations)
        if (old.from == m.from && old.module == m.module && old.param == m.param)
            return old.amount;
    return m.amount;
}
} // namespace

void GraphCanvas::zoomAbout (juce::Point<float> view, float factor)
{
    // A non-finite position or factor would stay in the zoom and pan targets, on which later zoom
    // steps build.
    if (! view.isFinite() || ! std::isfinite (factor) || factor <= 0.0f)
        return;
    // While an animation runs, the next step builds on its target and not on the value on screen,
    // so quick steps add up: two factors of 1.1 from zoom 1 aim at 1.21 however far the animation
    // has come.
    const float baseZoom = zoomAnimating ? zoomTarget : zoom;
    const auto basePan = zoomAnimating ? panTarget : pan;
    const float z = juce::jlimit (0.2f, 2.5f, baseZoom * factor);
    // The canvas point under the pointer must stay there. With view x 300, pan 100 and zoom 1 it
    // is 200; at factor 2 the pan becomes 300 - 200 * 2 = -100, and 200 * 2 - 100 is 300 again.
    const auto fixed = (view - basePan) / baseZoom;
    zoomTarget = z;
    panTarget = view - fixed * z;
    zoomAnimating = true;
    // Stops resized() from fitting the view again and undoing the user's zoom, unless a fit is
    // still pending.
    userMovedView = true;
    requestRepaint();
}

void GraphCanvas::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    takeOverReplacedPatch();
    // The name field gets its bounds and font size from the view once, when it opens, so it is
    // closed before the zoom can change.
    closeSendName (true);
    if (! e.position.isFinite() || ! std::isfinite (wheel.deltaY))
        return;
    const auto h = findHit (e.position);
    // Over an EQ handle the wheel sets the band's width. The return below sits outside the index
    // check, so the wheel never zooms from there.
    if (! overview && h.kind == Kind::eqHandle && hasModuleNode (h.node))
    {
        const auto& node = nodes[(size_t) h.node];
        // Each band takes five parameters in a row, with the width last: band 0 has it at 5, band
        // 2 at 15.
        const int width = 5 * h.item + 5;
        if (h.item >= 0 && width < (int) node.module->desc->params.size())
        {
            // The exponential makes equal wheel moves equal ratios: a deltaY of 0.1 takes 1.0 to
            // about 1.16. The result is held within 0.1 to 18 and rounded to two decimals.
            double q = node.module->values[(size_t) width] * std::exp (1.5 * (double) wheel.deltaY);
            q = q < 0.1 ? 0.1 : (q > 18.0 ? 18.0 : std::round (q * 100.0) / 100.0);
            processor.pushUndo();
            processor.setParameterValue (node.target.target, width, (float) q);
            requestRepaint();
        }
        return;
    }
    // Without the clamp a huge delta would overflow to infinity or underflow to zero, and
    // zoomAbout would ignore it instead of going to its zoom limit.
    zoomAbout (e.position, std::exp (1.2f * juce::jlimit (-10.0f, 10.0f, wheel.deltaY)));
}

void GraphCanvas::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    zoomAbout (e.position, scaleFactor);
}

void GraphCanvas::mouseDoubleClick (const juce::MouseEvent& e)
{
    takeOverReplacedPatch();
    const auto point = e.position;
    // A double-click on a view button must not reach the empty-canvas case below, which would
    // refit the view.
    if (! point.isFinite() || viewButtonAt (point) >= 0 || patch == nullptr)
        return;
    const auto h = hitAt (point);
    const auto p = toCanvas (point);
    switch (h.kind)
    {
        case Kind::none:
            fitView();
            break;
        case Kind::nodeBody:
        case Kind::nodeHeader:
        {
            if (! hasModuleNode (h.node) || getWidth() <= 0 || getHeight() <= 0)
                break;
            const auto b = nodes[(size_t) h.node].bounds;
            const float w = (float) getWidth(), ht = (float) getHeight();
            // The node is to fill 80 % of the view less 96 pixels, by its tighter side. A 200 by
            // 400 node in a 1096 by 596 view gives 0.8 * min(500 / 400, 1000 / 200) = 1.0. A view
            // of 96 pixels or less either way takes the lowest zoom.
            const float g = w <= 96.0f || ht <= 96.0f
                                ? 0.3f
                                : juce::jlimit (0.3f, 1.8f, 0.8f * std::min ((ht - 96.0f) / b.getHeight(), (w - 96.0f) / b.getWidth()));
            zoomTarget = g;
            // Puts the node's centre at the view's centre: for width 1096, centre x 300 and zoom 1
            // the pan is 248, and 300 + 248 = 548.
            panTarget = { w / 2.0f - b.getCentreX() * g, ht / 2.0f - b.getCentreY() * g };
            zoomAnimating = true;
            break;
        }
        case Kind::knob:
        {
            if (! hasModuleNode (h.node) || h.item < 0 || h.item >= (int) nodes[(size_t) h.node].cells.size())
                break;
            const auto& node = nodes[(size_t) h.node];
            // The hit carries a cell index, which is a different numbering from the parameters;
            // the cell holds the parameter number.
            const int param = node.cells[(size_t) h.item].param;
            if (! isNumberParam (node.module->desc->params[(size_t) param]))
                break;
            processor.pushUndo();
            processor.setParameterValue (node.target.target, param, processor.parameterValue (node.target.target, param));
            requestRepaint();
            break;
        }
        case Kind::modulationRing:
            // Here the hit's item is a route index. The check also covers loadedAmount, which
            // indexes without one.
            if (h.item < 0 || h.item >= (int) patch->modulations.size())
                break;
            processor.pushUndo();
            processor.setModulationAmount (h.item, loadedAmount (*patch, processor.loadedPatch().patch, h.item));
            requestRepaint();
            break;
        case Kind::chipKnob:
            if (h.item >= 0 && h.item < (int) chipKnobs.size())
            {
                auto& knob = chipKnobs[(size_t) h.item];
                knob.value = knob.loadedValue;
                commitChipKnob (knob);
            }
            break;
        case Kind::step:
            if (! hasModuleNode (h.node))
                break;
            processor.pushUndo();
            // Nodes with a shape palette have their own step setter. Both setters take the point
            // in canvas units, not view pixels.
            if (nodes[(size_t) h.node].shapePaletteArea)
                setShapeStep (nodes[(size_t) h.node], false, true, p);
            else
                setStepFromPoint (nodes[(size_t) h.node], true, p);
            break;
        case Kind::eqHandle:
        case Kind::eqBand:
        {
            if (! hasModuleNode (h.node))
                break;
            const auto& node = nodes[(size_t) h.node];
            // The switch is the first of a band's five parameters, so band 2 has it at 11. Values
            // from 0.5 up count as on and become 0; lower ones become 1.
            const int on = 5 * h.item + 1;
            if (h.item < 0 || on >= (int) node.module->desc->params.size())
                break;
            processor.pushUndo();
            processor.setParameterValue (node.target.target, on, node.module->values[(size_t) on] >= 0.5f ? 0.0f : 1.0f);
            requestRepaint();
            break;
        }
        case Kind::lane:
            // Only the name itself, widened by 3 units on either side, opens the editor; the rest
            // of the lane does nothing.
            if (h.item >= 0 && h.item < (int) lanes.size() && lanes[(size_t) h.item].send >= 0
                && sendNameArea (h.item).expanded (3.0f, 0.0f).contains (p))
                openSendName (lanes[(size_t) h.item].send);
            break;
        default:
            break;
    }
}

juce::Rectangle<float> GraphCanvas::sendNameArea (int lane) const
{
    if (lane < 0 || lane >= (int) lanes.size() || lanes[(size_t) lane].send < 0)
        return {};
    const auto& l = lanes[(size_t) lane];
    const auto font = fontHeight::displayFont (11.5f, 0.1f).toFont();
    // Prefix and name are measured in capitals and in the font size the editor uses, so that the
    // area fits the text. The name is cut to what the lane leaves: in a lane 200 wide with a
    // prefix of 40, a name of 180 gets 200 - 20 - 40 = 140.
    const float prefix = textWidth (font, toUpperCaseText (l.prefix));
    const float name = textWidth (font, toUpperCaseText (l.label.substring (l.prefix.length())));
    const auto area = l.bounds;
    const float width = std::max (0.0f, std::min (std::max (0.0f, area.getWidth() - 20.0f) - prefix, name));
    return { area.getX() + 10.0f + prefix, area.getY(), width, 24.0f };
}

void GraphCanvas::openSendName (int send)
{
    // There is one editor member for all lanes, so an open one is closed first, in the same way as
    // Return does.
    closeSendName (true);
    int lane = -1;
    for (int i = 0; i < (int) lanes.size(); ++i)
        if (lanes[(size_t) i].send == send)
            lane = i;
    if (patch == nullptr || lane < 0)
        return;
    const auto a = sendNameArea (lane);
    const auto s = lanes[(size_t) lane].bounds;
    const float right = s.getRight() - 8.0f;
    // The field runs from 4 units before the name to 4 before the lane's right edge, leaving room
    // for longer names: name at 100 and lane edge at 500 give 96 to 496. If the name starts too
    // far right, a box 8 wide remains.
    const float left = std::min (a.getX(), right) - 4.0f;
    const float width = right > a.getX() ? right - a.getX() + 8.0f : 8.0f;
    const juce::Rectangle<float> box (left, a.getY() + 2.0f, width, std::max (0.0f, a.getHeight() - 4.0f));

    sendNameEditor = std::make_unique<juce::TextEditor>();
    sendNameIndex = send;
    auto& field = *sendNameEditor;
    // The editor is a child component in view pixels, so its box, font and indent are all scaled
    // from canvas units here.
    field.setBounds (box.transformedBy (viewTransform()).getSmallestIntegerContainer());
    field.setFont (fontHeight::displayFont (11.5f * zoom, 0.1f).toFont());
    field.setIndents ((int) std::round (4.0f * zoom), 0);
    field.setJustification (juce::Justification::centredLeft);
    const juce::Colour ink (0xff0b0b0b), accent (0xffffd400);
    field.setColour (juce::TextEditor::backgroundColourId, ink);
    for (int id : { (int) juce::TextEditor::textColourId, (int) juce::TextEditor::highlightColourId, (int) juce::CaretComponent::caretColourId,
                    (int) juce::TextEditor::outlineColourId, (int) juce::TextEditor::focusedOutlineColourId })
        field.setColour (id, accent);
    field.setColour (juce::TextEditor::highlightedTextColourId, ink);
    // Passing true makes the text editor own the filter and delete it.
    field.setInputFilter (new Capitals(), true);
    const auto& l = lanes[(size_t) lane];
    field.setText (toUpperCaseText (l.label.substring (l.prefix.length())), false);
    field.onReturnKey = [this] { closeSendName (true); };
    field.onEscapeKey = [this] { closeSendName (false); };
    field.onFocusLost = [this] { closeSendName (true); };
    addAndMakeVisible (field);
    // JUCE allows a component to take the keyboard focus only while it is showing.
    if (isShowing())
        field.grabKeyboardFocus();
    field.selectAll();
}

void GraphCanvas::openSendAdd (int send)
{
    if (patch == nullptr || send < 0 || send >= (int) patch->sends.size())
        return;
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader ("Add an effect to " + displayName (patch->sends[(size_t) send].id));
    std::vector<const ModuleDesc*> kinds;
    for (const auto& desc : moduleDescs())
    {
        if (desc.side != 1)
            continue;
        kinds.push_back (&desc);
        // Menu ids start at 1 because a dismissed menu returns 0; result 3 therefore means
        // kinds[2].
        menu.addItem ((int) kinds.size(), moduleTitle (desc.type));
    }
    // The list is captured by value, so the callback does not depend on this function's locals.
    // Its pointers still need the module descriptions to stay in place.
    showPopup (menu, [this, kinds, send] (int result) {
        if (result >= 1 && result <= (int) kinds.size())
            addModule (*kinds[(size_t) result - 1], std::nullopt, send);
    });
}
} // namespace kt::ui
