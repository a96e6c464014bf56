/*
 * Builds the context menu for whatever part of the canvas was hit and runs the chosen item.
 * showMenu checks the hit's indices against the current nodes, lanes and patch, then fills a
 * MenuModel that pairs item ids with actions. The choice arrives later through the popup's
 * callback, when the nodes may have been rebuilt, so the actions carry ids, indices and ready-made
 * changes instead of references to nodes. The small label helpers turn module, parameter and macro
 * ids into the words shown.
 */
#include "ui/graph/GraphCanvas.h"

#include "ui/graph/GraphEdits.h"
#include "ui/host/EditorHost.h"

#include "patch/DisplayNames.h"

namespace kt::ui
{
namespace
{
using Kind = GraphHitKind;
using Action = std::function<void()>;

// A menu and the actions of its items: item id N runs action N - 1.
struct MenuModel
{
    juce::PopupMenu menu;
    std::vector<Action> actions;

    // Storing the action first makes the new size the item's id, so the first item gets 1 and 0
    // stays free for a dismissed menu. Submenus draw from the same numbering, which lets one
    // callback serve them all.
    void add (juce::PopupMenu& into, const juce::String& text, Action action, bool enabled = true)
    {
        actions.push_back (std::move (action));
        into.addItem ((int) actions.size(), text, enabled);
    }
};
} // namespace

const juce::StringArray& stepShapeNames()
{
    static const juce::StringArray names { "off", "ramp down", "decay", "ramp up", "swell", "triangle", "gate", "s-curve", "flat", "tie" };
    return names;
}

juce::String modSourceLabel (const Patch& patch, const PatchModulation& modulation)
{
    // Macros are tried first because their label uses the name held in the patch, which the id
    // alone does not give.
    for (const auto& macro : patch.macros)
        if (macro.id == modulation.from)
            return "macro " + macro.name;
    return displayName (modulation.from);
}

juce::String modTargetLabel (const juce::String& module, const juce::String& param)
{
    return displayName (module) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + paramLabel (param);
}

void GraphCanvas::showMenu (const Hit& hit, juce::Point<float> view)
{
    if (patch == nullptr)
        return;
    // Shared ownership keeps the actions alive after this function returns, until the popup's
    // callback is released.
    auto model = std::make_shared<MenuModel>();
    auto& menu = model->menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // Converted now, so an added module lands where the menu was opened even if the view moves
    // meanwhile.
    const auto at = toCanvas (view);
    auto change = [this] (PatchChange c) { return [this, c] { edit (c); }; };
    const auto arrow = juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
    // A node without a module or a description counts as no node, which lets the cases below
    // dereference both once this holds.
    const bool onNode = hit.node >= 0 && hit.node < (int) nodes.size() && nodes[(size_t) hit.node].module != nullptr
                        && nodes[(size_t) hit.node].module->desc != nullptr;

    // A case that returns shows no menu at all; one that breaks goes on to the popup below.
    switch (hit.kind)
    {
        case Kind::none:
        {
            juce::PopupMenu voice, effects;
            for (const auto& desc : moduleDescs())
            {
                if (desc.type == "output")
                    continue;
                // The action keeps this pointer into the list of descriptions, so the list has to
                // outlive the open menu.
                const auto* kind = &desc;
                model->add (desc.side == 0 ? voice : effects, moduleTitle (desc.type),
                            [this, kind, at] { addModule (*kind, at, -1); });
            }
            // addSubMenu takes the submenu by value, so both must be filled before this point.
            menu.addSubMenu ("Add a module", voice);
            menu.addSubMenu ("Add an effect", effects);
            model->add (menu, "Add a send bus (parallel effects)", change (changes::addSendBus()));
            menu.addSeparator();
            model->add (menu, "Fit the view", [this] { fitView(); });
            break;
        }
        case Kind::nodeBody:
        case Kind::nodeHeader:
        case Kind::inputPort:
        case Kind::outputPort:
        {
            if (! onNode)
                return;
            const auto& module = *nodes[(size_t) hit.node].module;
            if (! nodes[(size_t) hit.node].voiceSide)
            {
                model->add (menu, "Move left", change (changes::moveEffectBy (module.id, -1)));
                model->add (menu, "Move right", change (changes::moveEffectBy (module.id, 1)));
            }
            // The output module still gets the item, but greyed out.
            model->add (menu, "Remove " + displayName (module.id), change (changes::removeModuleById (module.id)), module.type != "output");
            break;
        }
        case Kind::knob:
        {
            if (! onNode || hit.item < 0 || hit.item >= (int) nodes[(size_t) hit.node].cells.size())
                return;
            const auto& node = nodes[(size_t) hit.node];
            // The hit gives a position among the node's cells, which differs from the parameter
            // index whenever the layout reorders or leaves out parameters.
            const int index = node.cells[(size_t) hit.item].param;
            const auto& param = node.module->desc->params[(size_t) index];
            const float loaded = processor.parameterValue (node.target.target, index);
            const auto id = node.module->id;
            model->add (menu, "Back to the patch value (" + formatParamValue (param, loaded) + ")", [this, id, index, loaded] {
                // The node is looked up again by module id, because its index may have changed
                // while the menu was open. The undo step is pushed before the value is written.
                const int n = nodeOfModule (id);
                if (n < 0)
                    return;
                processor.pushUndo();
                processor.setParameterValue (nodes[(size_t) n].target.target, index, loaded);
                requestRepaint();
            });
            // Adds an item for each route aimed at this knob: if routes 2 and 5 match, two items
            // appear, carrying indices 2 and 5.
            for (int r = 0; r < (int) patch->modulations.size(); ++r)
            {
                const auto& m = patch->modulations[(size_t) r];
                if (m.module == id && m.param == param.id)
                    model->add (menu, "Remove the modulation from " + modSourceLabel (*patch, m), change (changes::removeModulationAt (r)));
            }
            break;
        }
        case Kind::cable:
        {
            if (hit.item < 0 || hit.item >= (int) patch->connections.size())
                return;
            const auto& c = patch->connections[(size_t) hit.item];
            model->add (menu, "Remove the cable " + displayName (c.from) + arrow + displayName (c.to), change (changes::removeConnectionAt (hit.item)));
            break;
        }
        case Kind::modulationCable:
        {
            if (hit.item < 0 || hit.item >= (int) patch->modulations.size())
                return;
            const auto& m = patch->modulations[(size_t) hit.item];
            model->add (menu, "Remove the modulation " + modSourceLabel (*patch, m) + arrow + modTargetLabel (m.module, m.param),
                        change (changes::removeModulationAt (hit.item)));
            break;
        }
        case Kind::lane:
        {
            if (hit.item < 0 || hit.item >= (int) lanes.size() || lanes[(size_t) hit.item].send < 0)
                return; // the voices and the master have no menu
            const int send = lanes[(size_t) hit.item].send;
            if (send >= (int) patch->sends.size())
                return;
            const auto name = displayName (patch->sends[(size_t) send].id);
            juce::PopupMenu effects;
            for (const auto& desc : moduleDescs())
            {
                if (desc.side != 1)
                    continue;
                const auto* kind = &desc;
                // No position is passed, since effects are laid out by their order in the chain.
                model->add (effects, moduleTitle (desc.type), [this, kind, send] { addModule (*kind, std::nullopt, send); });
            }
            menu.addSubMenu ("Add an effect to " + name, effects);
            model->add (menu, "Remove the send bus " + name, change (changes::removeSendBus (send)));
            break;
        }
        case Kind::expressionNode:
        case Kind::expressionSource:
            model->add (menu, "Remove Expression and its cables", change (changes::removeExpressionNode()));
            break;
        default:
            return;
    }
    // A choice made once another patch is installed (or the module is gone with it) does nothing.
    const auto document = processor.currentPatch().document;
    showPopup (menu, [this, model, document] (int id) {
        if (id >= 1 && id <= (int) model->actions.size()
            && processor.currentPatch().document.getDynamicObject() == document.getDynamicObject())
            model->actions[(size_t) id - 1]();
    });
}
} // namespace kt::ui
