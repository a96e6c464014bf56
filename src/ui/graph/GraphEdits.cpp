/*
 * Builds changes to the patch document and sends them off. The functions in changes capture their
 * arguments by value and return a PatchChange, a callable that runs later on the document and
 * returns a selection key. GraphCanvas::edit wraps such a callable so that the node positions of
 * the moment are stored first, then passes it to onEdit, which supplies the document. List indices
 * are captured early and used late, so the removals check them again against the list they find.
 */
#include "ui/graph/GraphEdits.h"

#include <cmath>

namespace kt::ui
{
namespace
{
// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
juce::Point<float> roundedAway (juce::Point<float> p)
{
    return { std::round (p.x), std::round (p.y) };
}
} // namespace

juce::String addModuleToPatch (juce::var& document, const ModuleDesc& desc, bool hasPos, int send, juce::Point<float> pos)
{
    // An empty id tells the caller that nothing was added; insertDroppedEffect and dropVoiceModule
    // test for it before going on.
    if (document.getDynamicObject() == nullptr)
        return {};
    const auto id = uniqueId (document, desc.type);
    auto* module = new juce::DynamicObject();
    module->setProperty ("id", id);
    module->setProperty ("type", desc.type);
    auto* params = new juce::DynamicObject();
    if (desc.type == "seq")
        params->setProperty ("quantize", true);
    module->setProperty ("params", juce::var (params));
    if (hasPos)
        module->setProperty ("pos", posVar (pos));

    juce::Array<juce::var>* list = nullptr;
    if (desc.side == 0)
    {
        list = getOrCreateArray (document, "modules");
    }
    else
    {
        // The list is only read here, so a send index that fits no bus does not create a "sends"
        // list.
        auto* sends = document.getProperty ("sends", {}).getArray();
        if (sends != nullptr && send >= 0 && send < sends->size())
        {
            // The copied var still refers to the document's own bus object, so a list made or
            // changed through it belongs to the patch.
            auto bus = sends->getReference (send);
            if (bus.getDynamicObject() != nullptr)
                list = getOrCreateArray (bus, "fx");
        }
        if (list == nullptr)
            list = getOrCreateArray (document, "fx");
    }
    if (list == nullptr)
        return {};
    list->add (juce::var (module));
    return id;
}

// The kt:: qualifier is needed: an unqualified call would find this function again and recurse
// without end.
void setModulation (juce::var& document, const juce::String& source, const juce::String& module,
                    const juce::String& param, float amount)
{
    // A gesture can end on a non-finite amount; the canvas stores none of those.
    kt::setModulation (document, source, module, param, std::isfinite (amount) ? (double) amount : 0.0);
}

void GraphCanvas::edit (PatchChange change)
{
    if (! onEdit || ! change)
        return;
    // Positions are taken now, from the canvas as the user sees it, and travel with the change
    // until onEdit runs it.
    auto positions = nodePositions();
    onEdit ([positions = std::move (positions), change = std::move (change)] (juce::var& document) {
        if (auto* modules = getOrCreateArray (document, "modules"))
        {
            for (auto& element : *modules)
            {
                const auto found = positions.find (element.getProperty ("id", {}).toString());
                // A module the canvas has no position for keeps the "pos" it has.
                if (found != positions.end())
                    if (auto* object = element.getDynamicObject())
                        object->setProperty ("pos", posVar (found->second));
            }
        }
        const auto expression = positions.find ("@expression");
        if (expression != positions.end())
            setExpressionPos (document, true, expression->second);
        // The change runs last, so a module it adds keeps its own position and is not looked up in
        // the older snapshot.
        return change (document);
    });
}

void GraphCanvas::addModule (const ModuleDesc& desc, std::optional<juce::Point<float>> at, int send)
{
    if (desc.type == "expression")
    {
        const bool hasPos = at.has_value();
        // The point arrives in view coordinates and the node's position is set 70 left of it and
        // 12 above. A canvas point of (200.5, 100) gives (130.5, 88), stored as (131, 88).
        const auto pos = hasPos ? roundedAway (toCanvas (*at) - juce::Point<float> (70.0f, 12.0f)) : juce::Point<float>();
        edit (changes::addExpressionAt (hasPos, pos));
        return;
    }
    // Without a drop point a voice module goes to the middle of the visible canvas. Effects get no
    // position, as their place follows from the chain they are in.
    const auto point = at ? *at : getLocalBounds().toFloat().getCentre();
    const bool voice = desc.side == 0;
    const auto pos = voice ? roundedAway (toCanvas (point) - juce::Point<float> (70.0f, 12.0f)) : juce::Point<float>();
    edit (changes::addModuleAt (desc, voice, send, pos));
}

namespace changes
{
PatchChange addModuleAt (const ModuleDesc& desc, bool hasPos, int send, juce::Point<float> pos)
{
    return [desc, hasPos, send, pos] (juce::var& document) { return addModuleToPatch (document, desc, hasPos, send, pos); };
}

PatchChange addExpressionAt (bool hasPos, juce::Point<float> pos)
{
    return [hasPos, pos] (juce::var& document) {
        setExpressionPos (document, hasPos, pos);
        return juce::String();
    };
}

PatchChange moveEffectBy (const juce::String& id, int delta)
{
    return [id, delta] (juce::var& document) {
        // Only the sign of delta counts: -3 moves by a single step of -1, just as -1 does.
        moveModule (document, id, delta < 0 ? -1 : 1);
        return id;
    };
}

PatchChange moveEffectTo (const juce::String& id, int places)
{
    return [id, places] (juce::var& document) {
        // The distance is covered in single steps: places of -3 makes three moves of -1, and 0
        // leaves the order alone.
        for (int i = 0; i < std::abs (places); ++i)
            moveModule (document, id, places < 0 ? -1 : 1);
        return id;
    };
}

PatchChange removeModuleById (const juce::String& id)
{
    return [id] (juce::var& document) {
        removeModule (document, id);
        return juce::String();
    };
}

PatchChange removeExpressionNode()
{
    return [] (juce::var& document) {
        removeExpression (document);
        return juce::String();
    };
}

PatchChange addSendBus()
{
    return [] (juce::var& document) {
        addSend (document);
        return juce::String();
    };
}

PatchChange insertDroppedEffect (const ModuleDesc& desc, int send, int index)
{
    return [desc, send, index] (juce::var& document) {
        // addModuleToPatch appends, so the new effect is the last of whichever chain took it. That
        // is how moveIn recognises the chain.
        const auto id = addModuleToPatch (document, desc, false, send, {});
        if (id.isEmpty())
            return juce::String();
        // Moved within the chain it really landed in (a send that is gone sends it to the main
        // chain), so that no other chain is reordered.
        auto moveIn = [&id, index] (juce::var chain) {
            auto* list = chain.getProperty ("fx", {}).getArray();
            if (list == nullptr || list->isEmpty() || list->getLast().getProperty ("id", {}).toString() != id)
                return false;
            // With a, b, c in the chain and d appended, index 1 gives a, d, b, c. An index of -1,
            // or of 3 and above, leaves d at the end.
            if (index >= 0 && index < list->size() - 1)
                list->move (list->size() - 1, index);
            return true;
        };
        auto* sends = document.getProperty ("sends", {}).getArray();
        // The bus is tried first; if it is gone or does not end with the new id, the effect must
        // be in the main chain.
        if (! (sends != nullptr && send >= 0 && send < sends->size() && moveIn (sends->getReference (send))))
            moveIn (document);
        return juce::String();
    };
}

PatchChange dropVoiceModule (const ModuleDesc& desc, juce::Point<float> at, const juce::String& target)
{
    return [desc, at, target] (juce::var& document) {
        // Unlike addModule, this takes a point already in canvas coordinates, so only the 70 by 12
        // offset and the rounding remain.
        const auto id = addModuleToPatch (document, desc, true, -1, roundedAway (at - juce::Point<float> (70.0f, 12.0f)));
        // An empty target leaves the new module unwired.
        if (id.isNotEmpty() && target.isNotEmpty())
            addConnection (document, id, target, "in");
        return juce::String();
    };
}

PatchChange linkExpressionSource (const juce::String& source, const juce::String& module, const juce::String& param, float amount)
{
    return [source, module, param, amount] (juce::var& document) {
        setModulation (document, source, module, param, amount);
        return juce::String();
    };
}

PatchChange toggleMacroLink (int link, const juce::String& macro, const juce::String& module, const juce::String& param, float amount)
{
    return [link, macro, module, param, amount] (juce::var& document) {
        // A negative link means that the macro is not linked yet, so the link is made. Otherwise
        // link is a position in "modulations" and that entry goes; one past the end changes
        // nothing.
        if (link < 0)
            setModulation (document, macro, module, param, amount);
        else if (auto* list = document.getProperty ("modulations", {}).getArray(); list != nullptr && link < list->size())
            list->remove (link);
        return juce::String();
    };
}

PatchChange storeChipKnob (const juce::String& key, int send, double value)
{
    return [key, send, value] (juce::var& document) {
        // A negative send stores the value at the top level of the document, under the same key a
        // bus would use.
        if (send < 0)
            setTopLevelValue (document, key, value);
        else
            setSendValue (document, send, key, value);
        return juce::String();
    };
}
namespace
{
// Shared by the cable changes below. An index of -1, the mark of a newly drawn cable, falls
// through without touching the list.
void removeConnectionAt (juce::var& document, int index)
{
    if (auto* cables = getOrCreateArray (document, "connections"); cables != nullptr && index >= 0 && index < cables->size())
        cables->remove (index);
}
} // namespace

PatchChange removeConnectionAt (int index)
{
    return [index] (juce::var& document) {
        removeConnectionAt (document, index);
        return juce::String();
    };
}

PatchChange removeModulationAt (int index)
{
    return [index] (juce::var& document) {
        if (auto* list = getOrCreateArray (document, "modulations"); list != nullptr && index >= 0 && index < list->size())
            removeModulation (document, index);
        return juce::String();
    };
}

PatchChange removeSendBus (int send)
{
    return [send] (juce::var& document) {
        auto* sends = getOrCreateArray (document, "sends");
        if (sends == nullptr || send < 0 || send >= sends->size())
            return juce::String();
        // The ids are collected before the bus is removed, because its effects leave the document
        // with it. The removeModule calls afterwards deal with what still names them.
        juce::StringArray effects;
        if (const auto* fx = sends->getReference (send).getProperty ("fx", {}).getArray())
            for (const auto& effect : *fx)
                effects.add (effect.getProperty ("id", {}).toString());
        sends->remove (send);
        for (const auto& id : effects)
            removeModule (document, id);
        return juce::String();
    };
}

PatchChange unplugCable (int connection)
{
    return [connection] (juce::var& document) {
        removeConnectionAt (document, connection);
        return juce::String();
    };
}

PatchChange plugIntoInput (const juce::String& from, const juce::String& to, const juce::String& input, int lifted)
{
    return [from, to, input, lifted] (juce::var& document) {
        // lifted is a position in the list as it stood before this change, so it is used before
        // addConnection alters that list.
        removeConnectionAt (document, lifted);
        addConnection (document, from, to, input);
        return juce::String();
    };
}

PatchChange plugOntoKnob (const juce::String& source, const juce::String& module, const juce::String& param, float amount, int lifted)
{
    return [source, module, param, amount, lifted] (juce::var& document) {
        // lifted counts in "connections", while the new link goes to "modulations": a cable
        // dropped on a knob changes lists.
        removeConnectionAt (document, lifted);
        setModulation (document, source, module, param, amount);
        return juce::String();
    };
}
} // namespace changes
} // namespace kt::ui
