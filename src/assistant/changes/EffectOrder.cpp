/*
 * Moves an existing module to another place in the signal path: along the voice's cables, among
 * the effects, out to a parallel send or back. moveInChain picks the module and decides which of
 * these the request means, then hands over to putOnSend, backToChain, moveTo or, for a modulator
 * with a target, retargetModulator. Effects are ordered by position in an "fx" array and voice
 * modules by cables, so moveTo has two separate branches. Copies of a juce::var share one object,
 * so edits through a ModuleRef and through result.patch both land in the document passed in, which
 * the dispatcher has copied beforehand.
 */
#include "assistant/changes/EffectOrder.h"

#include "assistant/changes/AddModules.h"
#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/ModulatorEdits.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/PatchEdits.h"

#include <cmath>

namespace kt::changes
{
namespace
{
const char* const backInChainReason = "Back in the chain: the mix sets how much of the effect is heard against the clean sound.";

bool mixFollowsSend (const juce::String& type) { return type == "reverb" || type == "chorus"; }

// Reads the send level of a reverb or chorus as a plain gain: -6 dB gives 10^(-0.3), about 0.5,
// and 0 dB or more gives a full mix of 1. Other effects get 0.5 whatever their send level was. The
// result stays at 0.05 or above, so a very quiet send does not come back with a mix of zero.
double mixFromSendLevel (const juce::String& type, double levelDb)
{
    if (! mixFollowsSend (type))
        return 0.5;
    if (levelDb <= -100.0)
        return 0.05;
    return juce::jlimit (0.05, 1.0, std::pow (10.0, levelDb / 20.0));
}

// A send without a numeric level counts as 0 dB, which mixFromSendLevel turns into a mix of 1 for
// a reverb or chorus.
double sendLevel (const juce::var& send)
{
    const auto level = send.getProperty ("level_db", {});
    return isNumber (level) ? (double) level : 0.0;
}

void removeObject (juce::Array<juce::var>& list, const juce::var& element)
{
    const int at = indexOfObject (list, element);
    if (at >= 0)
        list.remove (at);
}

// Takes the effect off its send (the emptied send goes too); the level the send had.
double takeOffSend (const juce::var& document, const ModuleRef& m)
{
    auto* sends = editableArray (document, "sends");
    // This copy keeps the send's object alive after the list drops it. m.send is a position in the
    // list, so once an emptied send is removed, refs to later sends are one too high and must be
    // looked up again.
    const auto send = (*sends)[m.send];
    const double level = sendLevel (send);
    auto* fx = editableArray (send, "fx");
    removeObject (*fx, m.module);
    if (fx->isEmpty())
        removeObject (*sends, send);
    return level;
}

void insertByRank (const juce::var& document, const juce::var& module)
{
    // putOnSend does not record where the effect stood in the chain, so its place on the way back
    // comes from the rank of its type.
    auto* fx = editableArray (document, "fx");
    fx->insert (indexByRank (*fx, partInfo (objectType (module))), module);
}

ChangeResult backToChain (ChangeResult result, const ModuleRef& m)
{
    const auto id = objectId (m.module);
    if (m.send < 0)
        return refuse (displayName (id) + " is not on a send.");
    const double level = takeOffSend (result.patch, m);
    insertByRank (result.patch, m.module);
    setModuleParam (m.module, "mix", mixFromSendLevel (objectType (m.module), level), backInChainReason);
    result.addPath (id + ".mix");
    result.title = "Back in the chain: " + displayName (id);
    result.explanation = "In the chain, the sound goes through the effect, and its mix sets how much of it is heard.";
    return result;
}

ChangeResult moveTo (ChangeResult result, const ModuleRef& m, const Change& change)
{
    const auto id = objectId (m.module);
    juce::String refusal;
    const auto a = findNamedModules (result.patch, change.items.front(), refusal);
    if (! a.isValid())
        return refuse (refusal);
    ModuleRef b;
    // The second name matters for placement 3 in the voice, where it reaches findInsertPoint. Its
    // refusal is dropped, and the effects branch does not read it: there, placement 3 lands right
    // after the first named effect.
    if (change.placement == 3 && change.items.size() >= 2)
    {
        juce::String ignored;
        b = findNamedModules (result.patch, change.items[1], ignored);
    }
    if (objectId (a.module) == id)
        return refuse (displayName (id) + " cannot go next to itself.");
    if (isModulatorOrPlayer (a))
        return refuse (displayName (objectId (a.module)) + " moves settings: the sound does not go through it.");

    if (m.side == 1)
    {
        if (a.side != 1)
            return refuse (displayName (id) + " works on the whole sound, after the voices: it cannot go inside the voice.");
        // Both lists are looked up before anything is removed. Dropping an emptied send shifts the
        // positions of the sends after it, so looking up a.send later could find the wrong list.
        auto* from = findEffectList (result.patch, m);
        auto* to = findEffectList (result.patch, a);
        if (m.send >= 0)
        {
            const auto sends = editableArray (result.patch, "sends");
            const auto send = (*sends)[m.send];
            const double level = sendLevel (send);
            removeObject (*from, m.module);
            if (from->isEmpty() && from != to)
                removeObject (*sends, send);
            // The level becomes a mix again only when the effect leaves its send for the main
            // chain. From one send to another, the mix stays as it is.
            if (a.send < 0)
            {
                setModuleParam (m.module, "mix", mixFromSendLevel (objectType (m.module), level), backInChainReason);
                result.addPath (id + ".mix");
            }
        }
        else
            removeObject (*from, m.module);
        const int at = indexOfObject (*to, a.module);
        // The position of the named effect is read after the removal, so it already allows for the
        // gap. With eq, reverb, delay, moving the eq after the reverb leaves reverb, delay; the
        // reverb is at 0, the eq goes in at 1, giving reverb, eq, delay. Placement 2 takes the
        // named effect's own position and pushes it back by one.
        const int index = juce::jlimit (0, to->size(), (at < 0 ? to->size() - 1 : at) + (change.placement == 2 ? 0 : 1));
        to->insert (index, m.module);
        if (index == 0)
            result.notes.add ("First in the effects, before " + displayName (objectId ((*to)[1])));
        else
            result.notes.add ("After " + displayName (objectId ((*to)[index - 1]))
                              + (index + 1 < to->size() ? ", before " + displayName (objectId ((*to)[index + 1])) : juce::String()));
    }
    else
    {
        if (a.side != 0)
            return refuse (displayName (id) + " works inside each voice: it cannot go among the effects.");
        // Neighbours are noted as names, because positions in the cable list stop being valid once
        // cables are removed.
        juce::StringArray sources, targets;
        const auto* cablesBefore = documentArray (result.patch, "connections");
        for (const auto index : connectionsInto (result.patch, id))
            sources.add ((*cablesBefore)[index].getProperty ("from", {}).toString());
        for (const auto index : connectionsFrom (result.patch, id))
            targets.add ((*cablesBefore)[index].getProperty ("to", {}).toString());
        if (auto* cables = editableArray (result.patch, "connections"))
            for (int i = cables->size() - 1; i >= 0; --i)
            {
                const auto from = (*cables)[i].getProperty ("from", {}).toString();
                const auto to = (*cables)[i].getProperty ("to", {}).toString();
                // Takes away the cables into the module's main input and those from it to another
                // main input. A cable from it to a dotted input, such as one ending in ".fm",
                // stays, so that link survives the move.
                if (to == id || (from == id && ! to.containsChar ('.')))
                    cables->remove (i);
            }
        // Closes the gap the module leaves: a to id to b becomes a to b. With two sources and one
        // target, both sources are joined to that target.
        for (const auto& source : sources)
            for (const auto& target : targets)
                addConnection (result.patch, source, target, "in");
        // An empty sentence means the module was wired in at its new place; otherwise the text is
        // the reason for the refusal.
        const auto sentence = findInsertPoint (result, id, change.placement, a, b);
        if (sentence.isNotEmpty())
            return refuse (sentence);
    }
    result.title = "Moved " + displayName (id);
    result.explanation = "Same settings, another place: each module changes what the next one hears, so the order changes the sound.";
    return result;
}
} // namespace

juce::Array<juce::var>* findEffectList (const juce::var& document, const ModuleRef& module)
{
    if (module.send >= 0)
    {
        // A ref whose send position is past the end of the list gives nullptr, so a caller holding
        // an older ref has to check the result.
        const auto* sends = documentArray (document, "sends");
        if (sends == nullptr || module.send >= sends->size())
            return nullptr;
        return editableArray ((*sends)[module.send], "fx");
    }
    return editableArray (document, module.side == 1 ? "fx" : "modules");
}

ChangeResult putOnSend (ChangeResult result, const ModuleRef& effect)
{
    const auto id = objectId (effect.module);
    const auto n = displayName (id);
    const auto type = objectType (effect.module);
    if (effect.side != 1)
        return refuse (n + " works inside each voice: only effects can go on a send.");
    if (effect.send >= 0)
        return refuse (n + " is already on a send.");
    if (type == "delay")
        return refuse ("The delay already keeps the clean sound and adds its echoes: on a send it would only add a second copy of the sound.");
    if (type == "eq" || type == "scope" || type == "stereo")
        return refuse ("On a send, " + n + " would only add a copy of the sound.");

    // Read before the mix is set to 1 further down, since the send level is worked out from it.
    const double mix = paramValue (effect, "mix");
    removeObject (*editableArray (result.patch, "fx"), effect.module);
    const auto sendId = addSend (result.patch);
    const auto* sends = documentArray (result.patch, "sends");
    const auto send = sends->getLast();
    double level = -6.0;
    // The reverse of mixFromSendLevel: a mix of 0.5 gives about -6 dB. Below 0.03 the level is
    // held at -30 dB, which also keeps a mix of zero away from the logarithm. Other effects, and a
    // reverb or chorus already at full mix, start at -6 dB.
    if (mixFollowsSend (type) && mix < 1.0)
        level = mix >= 0.03 ? juce::jlimit (-30.0, 0.0, 20.0 * std::log10 (mix)) : -30.0;
    send.getDynamicObject()->setProperty ("level_db", roundHalfAway (level));
    send.getDynamicObject()->setProperty ("why", "A parallel bus: " + n + " gets its own copy of the sound, mixed back in next to the clean sound.");
    editableArray (send, "fx")->add (effect.module);
    setModuleParam (effect.module, "mix", 1.0, "Only the effect on the send: the clean sound comes from the main chain.");
    result.addPath (id + ".mix");
    result.addPath ("send." + sendId + ".level_db");
    result.title = "On a send: " + n;
    result.explanation = "On a send, the effect gets its own copy of the sound and is mixed back in next to the clean sound: the clean "
                         "sound is no longer turned down by it, and the effect level is set on its own.";
    return result;
}

ChangeResult moveInChain (const juce::var& document, const juce::var& part, const Change& change,
                          const ChangeServices& services)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    result.patch = document;
    const auto name = part.getProperty ("name", {}).toString();
    const auto kind = part.getProperty ("kind", {}).toString();
    const auto modules = modulesOfType (document, objectType (part));
    if (modules.empty())
        return refuse ("There is no " + labelInSentence (name) + " in this patch to move.");
    // Ordinals count from 1. With three modules, 2 picks the second, 0 the first, and -1 or 5 the
    // last.
    const auto m = change.ordinal < 0 || change.ordinal > (int) modules.size() ? modules.back()
                   : change.ordinal == 0                                     ? modules.front()
                                                                             : modules[(size_t) change.ordinal - 1];

    // Has to come before the check on "insert" below, which would refuse a modulator.
    if (kind == "modulator" && ! change.items.empty() && ! change.parallel && ! change.chain)
        return retargetModulator (document, m.module, change.items.front(), false, services);
    if (kind != "insert")
        return refuse (partLabel (name) + (kind == "source" ? " is a source: it is mixed with the others, it has no place in a chain."
                                                            : " moves settings or plays notes: the sound does not go through it."));
    if (change.parallel)
        return putOnSend (result, m);
    if (change.chain)
        return backToChain (result, m);
    // These placements do not say where to go relative to another module, and moveTo reads the
    // first item without checking that there is one.
    if (change.items.empty() || change.placement == 0 || change.placement == 4 || change.placement == 5)
        return refuse ("Say where, for example \"move the " + labelInSentence (name) + " before the ...\".");
    return moveTo (result, m, change);
}
} // namespace kt::changes
