#include "assistant/changes/AddModules.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/PatchEdits.h"
#include "patch/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace kt::changes
{
namespace
{
juce::String partLabelIn (const juce::var& part) { return labelInSentence (part.getProperty ("name", {}).toString()); }

juce::var variantValues (const juce::var& part, const juce::String& variant)
{
    if (variant.isEmpty())
        return {};
    return part.getProperty ("variants", {}).getProperty (juce::Identifier (variant), {});
}

juce::StringArray cableTargets (const juce::var& document, const std::vector<int>& indices, bool fromSide)
{
    juce::StringArray out;
    const auto* cables = documentArray (document, "connections");
    for (const auto i : indices)
        out.add ((*cables)[i].getProperty (fromSide ? "from" : "to", {}).toString());
    return out;
}

juce::StringArray displayNames (const juce::StringArray& ids)
{
    juce::StringArray out;
    for (const auto& id : ids)
        out.add (displayName (id));
    return out;
}

// Cables from the module to the output, along main inputs; a large number when none lead there.
int hopsToOutput (const juce::var& document, const juce::String& moduleId)
{
    const auto* cables = documentArray (document, "connections");
    juce::StringArray frontier { moduleId }, seen { moduleId };
    for (int hops = 1; cables != nullptr && ! frontier.isEmpty() && hops <= cables->size(); ++hops)
    {
        juce::StringArray next;
        for (const auto& id : frontier)
            for (const auto index : connectionsFrom (document, id))
            {
                const auto to = (*cables)[index].getProperty ("to", {}).toString();
                if (objectType (findModule (document, to).module) == "output")
                    return hops;
                if (! seen.contains (to))
                {
                    seen.add (to);
                    next.add (to);
                }
            }
        frontier = next;
    }
    return std::numeric_limits<int>::max();
}

// Of the voice modules of a kind, the one to put a new module before: the one nearest the
// output, so that a patch whose side branch has its own amplifier (a breath noise through its
// own gain into the main one) gets the new module on the main path. Ties go to the first.
ModuleRef mainPathModule (const juce::var& document, const std::vector<ModuleRef>& found)
{
    ModuleRef best;
    int bestHops = std::numeric_limits<int>::max();
    for (const auto& ref : found)
    {
        if (ref.side != 0)
            continue;
        const int hops = hopsToOutput (document, objectId (ref.module));
        if (! best.isValid() || hops < bestHops)
        {
            best = ref;
            bestHops = hops;
        }
    }
    return best;
}

juce::String cableFrom (const juce::var& document, int index)
{
    return (*documentArray (document, "connections"))[index].getProperty ("from", {}).toString();
}

void setCableEnd (const juce::var& document, int index, const char* key, const juce::String& value)
{
    if (auto* cable = (*documentArray (document, "connections"))[index].getDynamicObject())
        cable->setProperty (key, value);
}

// The bound a push may reach when the entry names none: the range end in the push direction.
double pushLimit (const juce::var& entry, const ModuleRef& module, const juce::String& name, double step)
{
    const auto limit = entry.getProperty ("limit", {});
    if (isNumber (limit))
        return (double) limit;
    if (const auto* d = findParamDesc (objectType (module.module), name, module.side))
        return step < 0.0 ? (double) d->min : (double) d->max;
    return step < 0.0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}
} // namespace

juce::String findInsertPoint (ChangeResult& result, const juce::String& newId, int placement,
                              const ModuleRef& anchor, const ModuleRef& second)
{
    auto& patch = result.patch;
    editableArray (patch, "connections");
    const auto a = objectId (anchor.module);

    if (placement == 3 && second.isValid())
    {
        const auto b = objectId (second.module);
        for (const auto index : connectionsInto (patch, b))
            if (cableFrom (patch, index) == a)
            {
                setCableEnd (patch, index, "to", newId);
                addConnection (patch, newId, b, "in");
                result.notes.add ("Between " + displayName (a) + " and " + displayName (b));
                return {};
            }
    }

    if (placement == 1 || placement == 3)
    {
        const auto out = connectionsFrom (patch, a);
        if (out.empty())
            return "Nothing comes out of " + displayName (a) + " into another module: there is nothing to put after it.";
        const auto names = displayNames (cableTargets (patch, out, false));
        for (const auto index : out)
            setCableEnd (patch, index, "from", newId);
        addConnection (patch, a, newId, "in");
        result.notes.add ("After " + displayName (a) + ", before " + names.joinIntoString (", "));
        return {};
    }

    const auto in = connectionsInto (patch, a);
    if (in.empty())
        return "Nothing goes into " + displayName (a) + ": say \"after\" it instead.";
    const auto names = displayNames (cableTargets (patch, in, true));
    for (const auto index : in)
        setCableEnd (patch, index, "to", newId);
    addConnection (patch, newId, a, "in");
    result.notes.add ("After " + names.joinIntoString (", ") + ", before " + displayName (a));
    return {};
}

int indexByRank (const juce::Array<juce::var>& effects, int rank)
{
    int index = 0;
    for (int i = 0; i < effects.size(); ++i)
        if (partInfo (objectType (effects[i])) <= rank)
            index = i + 1;
    return index;
}

// The combs and resonators a source is heard through and nothing else (straight, or through
// amplifiers): a pick into a string. Empty when any of its sound goes elsewhere.
std::vector<ModuleRef> resonatorsItOnlyExcites (const juce::var& patch, const juce::String& id, int depth = 0)
{
    std::vector<ModuleRef> out;
    const auto* cables = documentArray (patch, "connections");
    if (cables == nullptr || depth > 4)
        return {};
    for (const auto& cable : *cables)
    {
        if (cable.getProperty ("from", {}).toString().upToFirstOccurrenceOf (".", false, false) != id)
            continue;
        const auto to = findModule (patch, cable.getProperty ("to", {}).toString().upToFirstOccurrenceOf (".", false, false));
        const auto type = objectType (to.module);
        if (type == "comb" || type == "resonator")
            out.push_back (to);
        else if (type != "vca")
            return {};
        else if (const auto further = resonatorsItOnlyExcites (patch, objectId (to.module), depth + 1); ! further.empty())
            out.insert (out.end(), further.begin(), further.end());
        else
            return {};
    }
    return out;
}

ChangeResult pushExistingModule (ChangeResult result, const juce::var& part, const ModuleRef& module, double strength)
{
    const auto label = partLabelIn (part);
    const auto id = objectId (module.module);
    const auto* push = part.getProperty ("push", {}).getArray();
    if (push == nullptr)
    {
        const auto refused = part.getProperty ("push_refused", {});
        const auto reason = refused.isString() ? refused.toString() : juce::String ("click it in the graph to shape it");
        return refuse ("This patch already has " + withArticle (label) + " (" + displayName (id) + "): " + reason
                       + ". For one more, say where (\"after ...\") or ask for another.");
    }

    const double share = juce::jlimit (0.1, 2.0, strength);
    for (const auto& entry : *push)
    {
        const auto name = entry.getProperty ("name", {}).toString();
        if (name.isEmpty())
            continue;
        const double old = paramValue (module, name);
        const auto factor = entry.getProperty ("factor", {});
        const double step = share * (isNumber (factor) ? ((double) factor * (double) factor - 1.0) * old
                                                       : 2.0 * (double) entry.getProperty ("by", 0.0));
        const double limit = pushLimit (entry, module, name, step);
        double next = old + step;
        if (step < 0.0)
            next = std::min (std::max (next, limit), old);
        else
            next = std::max (std::min (next, limit), old);
        if (std::isfinite (next) && std::abs (next - old) >= 1e-9)
        {
            setModuleParam (module.module, name, next, {});
            result.addPath (id + "." + name);
        }
    }

    if (module.send >= 0)
        if (const auto* sends = documentArray (result.patch, "sends"); sends != nullptr && module.send < sends->size())
        {
            const auto send = (*sends)[module.send];
            const auto level = send.getProperty ("level_db", {});
            if (isNumber (level) && (double) level < 0.0)
            {
                send.getDynamicObject()->setProperty ("level_db", std::min ((double) level + 3.0 * share, 0.0));
                result.addPath ("send." + objectId (send) + ".level_db");
            }
        }

    // "More pick noise": a pick heard only through the string it plucks is heard as the string,
    // however hard it plucks; what brings the pick out is the string letting some of it through
    // dry (its mix), down to half.
    juce::StringArray through;
    if (part.getProperty ("kind", {}).toString() == "source")
        for (const auto& resonator : resonatorsItOnlyExcites (result.patch, id))
        {
            const double mix = paramValue (resonator, "mix");
            const double next = std::max (0.5, mix - 0.15 * share);
            if (next >= mix - 1e-9)
                continue;
            setModuleParam (resonator.module, "mix", next, {});
            result.addPath (objectId (resonator.module) + ".mix");
            through.add (displayName (objectId (resonator.module)));
        }

    if (result.changedPaths.isEmpty())
        return refuse (displayName (id) + " is already as far as it goes.");
    result.title = "More " + label;
    result.explanation = "This patch already has " + withArticle (label) + " (" + displayName (id) + "): it is turned up.";
    if (! through.isEmpty())
        result.explanation = "This patch already has " + withArticle (label) + " (" + displayName (id) + "), heard through "
                             + through.joinIntoString (" and ") + ": " + through.joinIntoString (" and ")
                             + (through.size() == 1 ? " lets" : " let") + " more of it through as it is.";
    return result;
}

namespace
{
// "Add a gated reverb" where a plate is: a variant of another character (the part's "recast"
// list) gives the one there that character, where more of it would only be a bigger plate.
std::optional<ChangeResult> recastExisting (ChangeResult result, const juce::var& part, const juce::String& variant,
                                            const ModuleRef& module)
{
    const auto* recast = part.getProperty ("recast", {}).getArray();
    const auto valuesVar = variantValues (part, variant);
    auto* values = valuesVar.getDynamicObject();
    if (recast == nullptr || values == nullptr || ! recast->contains (juce::var (variant)))
        return std::nullopt;
    const auto before = copyDocument (result.patch);
    const auto id = objectId (module.module);
    for (const auto& property : values->getProperties())
    {
        const auto name = property.name.toString();
        if (paramValueText (module, name) == property.value.toString())
            continue;
        setModuleParam (module.module, name, property.value, {});
        result.addPath (id + "." + name);
    }
    if (result.changedPaths.isEmpty())
        return refuse (displayName (id) + " is already " + withArticle (variant + " " + partLabelIn (part)) + ".");
    result.title = juce::String::charToString (kt::foldToUpper (variant[0])) + variant.substring (1) + " " + partLabelIn (part);
    result.explanation = joinSentences ("This patch already has " + withArticle (partLabelIn (part)) + " (" + displayName (id)
                                            + "): it becomes " + withArticle (variant) + " one.",
                                        describeChanges (before, result.patch, result.changedPaths));
    return result;
}

// An effect goes after (or before) its anchor, or by its rank among the master effects.
void insertAmongEffects (ChangeResult& result, const juce::var& module, const juce::var& part, const ModuleRef& anchor, int placement)
{
    const auto& document = result.patch;
    juce::Array<juce::var>* list = nullptr;
    if (anchor.isValid() && anchor.send >= 0)
        list = editableArray ((*documentArray (document, "sends"))[anchor.send], "fx");
    else
        list = editableArray (document, "fx");
    int index = list->size();
    if (! anchor.isValid())
        index = indexByRank (*list, (int) part.getProperty ("rank", 0));
    else
    {
        const int at = indexOfObject (*list, anchor.module);
        index = juce::jlimit (0, list->size(), (at < 0 ? list->size() - 1 : at) + (placement == 2 ? 0 : 1));
    }
    list->insert (index, module);
    result.notes.add (index > 0 ? "In the effects, after " + displayName (objectId ((*list)[index - 1]))
                                : juce::String ("First in the effects"));
}

// A voice module with no place named: where the part's "place" list prefers, once something
// sounds. Empty when placed, else the refusal.
juce::String placeInVoice (ChangeResult& result, const juce::String& id, const juce::var& part)
{
    const auto& document = result.patch;
    const auto label = partLabelIn (part);
    static const char* const sourceKinds[] = { "osc", "noise", "wavetable", "sample", "string", "pipe" };
    bool sounds = false, any = false;
    for (const char* kind : sourceKinds)
    {
        sounds = sounds || hasConnectedModule (document, kind);
        any = any || hasModuleOfType (document, kind);
    }
    if (! sounds)
        return any ? "The oscillator is not plugged in yet: draw a cable from it to the output, then add the " + label + "."
                   : "Nothing makes a sound in this patch yet: add an oscillator first, then the " + label + ".";

    juce::String sentence = "Could not find where to put " + withArticle (label) + " in this patch.";
    if (const auto* places = part.getProperty ("place", {}).getArray())
        for (const auto& place : *places)
        {
            const bool after = place.hasProperty ("after");
            const auto found = modulesOfType (document, place.getProperty (after ? "after" : "before", {}).toString());
            if (found.empty() || found.front().side != 0)
                continue;
            sentence = findInsertPoint (result, id, after ? 1 : 2, after ? found.front() : mainPathModule (document, found), {});
            if (sentence.isEmpty())
                break;
        }
    return sentence;
}
// "Add" of a wired kind that is not always new, or "more" of any wired kind: the source to turn
// up (a reference to nothing when a new one is to be added).
ModuleRef sourceToTurnUp (const juce::var& document, const juce::var& part, const Change& change)
{
    if (change.placement != 0)
        return {};
    const auto name = part.getProperty ("name", {}).toString();
    auto sources = findSources (document, name);
    if (sources.empty())
        return {};
    keepTheOneNamed (document, sources, change);
    // "Add noise" beside a vinyl crackle sample asks for a noise generator: only "more" turns up
    // a source of another kind that plays the sound.
    if (change.kind != ChangeKind::more && objectType (sources.front().module) != objectType (part))
        return {};
    // "Add a sub octave underneath" asks for a voice below the note: an oscillator at the note's
    // own octave under a brighter layer is only turned up by "more sub".
    if (change.kind != ChangeKind::more && (bool) part.getProperty ("octave_below", false)
        && paramValue (sources.front(), "octave") >= 0.0)
        return {};
    if (! (bool) part.getProperty ("always_new", false))
        return sources.front();
    if (change.kind != ChangeKind::more)
        return {};
    if (change.ordinal >= 1)
    {
        const auto byId = findModule (document, objectType (part) + juce::String (change.ordinal));
        return byId.isValid() ? byId : sources[std::min ((size_t) change.ordinal, sources.size()) - 1];
    }
    return change.ordinal < 0 ? sources.back() : sources.front();
}

// The first wired source of a patch: into the first amplifier, or through a new amplifier and
// the envelope that opens it on each note. Empty on success, else the refusal.
juce::String wireFirstSource (ChangeResult& result, const juce::String& id, const juce::var& templ)
{
    const auto& document = result.patch;
    const auto outputs = modulesOfType (document, "output");
    if (outputs.empty())
        return "This patch has no output for the sound to go to.";
    const auto outputId = objectId (outputs.front().module);
    const auto vcas = modulesOfType (document, "vca");
    juce::String vcaId = vcas.empty() ? juce::String() : objectId (vcas.front().module);
    if (vcaId.isEmpty())
    {
        vcaId = freeModuleId (document, "vca");
        editableArray (document, "modules")->add (makeModuleVar (vcaId, "vca"));
        const auto envId = freeModuleId (document, "env");
        const auto env = makeModuleVar (envId, "env");
        applyModuleSettings (result, env, templ.getProperty ("env_settings", {}), {});
        editableArray (document, "modules")->add (env);
        addConnection (result.patch, vcaId, outputId, "in");
        setModulation (result.patch, envId, vcaId, "gain", 1.0);
        result.notes.add ("With " + displayName (vcaId) + ", opened by " + displayName (envId) + " on each note");
    }
    addConnection (result.patch, id, vcaId, "in");
    result.notes.add ("Into " + displayName (vcaId) + ", then " + displayName (outputId));
    return {};
}

// "A touch of reverb": a small amount said with an added effect is less of its wet mix, not the
// usual share. An insert with no mix of its own ("a touch of distortion") pushes less: its amount
// setting goes that share of the way up from the least it can be.
void scaleWetMix (const juce::var& module, const juce::var& part, double strength)
{
    if (strength >= 1.0)
        return;
    const auto* list = part.getProperty ("settings", {}).getArray();
    if (list == nullptr)
        return;
    for (const auto& entry : *list)
        if (entry.getProperty ("name", {}).toString() == "mix")
        {
            setModuleParam (module, "mix", (double) entry.getProperty ("value", {}) * std::max (strength, 0.4),
                            "A little wet: a hint of it behind the sound, as asked.");
            return;
        }
    if (part.getProperty ("kind", {}).toString() != "insert")
        return;
    // A filter or an EQ has no amount to push: it is added as it comes.
    const auto* push = part.getProperty ("push", {}).getArray();
    if (push == nullptr || push->isEmpty())
        return;
    const auto amount = push->getReference (0).getProperty ("name", {}).toString();
    const auto* desc = findModuleDesc (objectType (module), 1);
    if (desc == nullptr)
        desc = findVoiceModuleDesc (objectType (module));
    if (amount.isEmpty() || desc == nullptr)
        return;
    // The amount as set, a variant's own ("fuzz") included.
    const auto set = module.getProperty ("params", {}).getProperty (juce::Identifier (amount), {});
    const auto value = set.getProperty ("value", set);
    if (! isNumber (value))
        return;
    for (const auto& p : desc->params)
        if (p.id == amount)
            setModuleParam (module, amount, p.min + ((double) value - p.min) * std::max (strength, 0.4),
                            "Gently: a little of it, as asked.");
}
} // namespace

ChangeResult addModule (const juce::var& document, const juce::var& part, const Change& change)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    result.patch = document;
    const auto name = part.getProperty ("name", {}).toString();
    const auto type = part.getProperty ("type", {}).toString();
    const auto label = labelInSentence (name);
    const bool hasVoiceSide = findVoiceModuleDesc (type) != nullptr;
    const bool hasEffectSide = findModuleDesc (type, 1) != nullptr;
    bool effectsSide = part.getProperty ("domain", {}).toString() == "fx";
    int placement = change.placement;

    ModuleRef anchor, second;
    if ((placement == 1 || placement == 2 || placement == 3) && ! change.items.empty())
    {
        juce::String refusal;
        anchor = findNamedModules (document, change.items.front(), refusal);
        if (! anchor.isValid())
        {
            if (! change.items.front().isEmpty())
                return refuse (refusal);
        }
        else
        {
            if (placement == 3 && change.items.size() >= 2)
            {
                juce::String ignored;
                second = findNamedModules (document, change.items[1], ignored);
            }
            if (isModulatorOrPlayer (anchor))
                return refuse (displayName (objectId (anchor.module)) + " moves settings: the sound does not go through it. Say which module to put the "
                               + label + " after.");
            if (anchor.side == 0)
            {
                if (hasVoiceSide)
                    effectsSide = false;
                else
                {
                    result.notes.add (partLabel (name) + " works on the whole sound: it goes in the effects, after the voices");
                    anchor = {};
                }
            }
            else
            {
                effectsSide = true;
                if (! hasEffectSide)
                    return refuse ("The " + label + " works inside each voice, before the effects: it cannot go next to "
                                   + displayName (objectId (anchor.module)) + ".");
            }
        }
    }

    if (! anchor.isValid() && ! change.another && result.notes.isEmpty())
    {
        std::vector<ModuleRef> existing;
        // "More reverb" on a reverb that sits on a send turns that one up: a second reverb in
        // the chain would leave the send as it was and stack two rooms.
        // So does a size said for it ("a huge reverb", "a big reverb"): a variant that keeps the
        // mode is the one there made bigger, not a second room in the chain.
        const auto sizeSaid = variantValues (part, change.variant);
        const bool sized = change.variant.isNotEmpty() && sizeSaid.getProperty ("mode", {}).isVoid() && isNumber (sizeSaid.getProperty ("size", {}));
        // "Add a bit of reverb", "lots of reverb" ask for an amount of the wet sound: the one on
        // the send turned up is that, where a second room in the chain would be a new part.
        const bool anAmount = change.kind == ChangeKind::add && change.strength != 1.0;
        for (auto& ref : modulesOfType (document, type))
        {
            // A big one asked where the room there is already as big: that room turned up, as
            // "more reverb" does. A small one is another room beside it.
            const auto* sizeDesc = findParamDesc (type, "size", ref.side);
            const double saidSize = sized ? (double) sizeSaid.getProperty ("size", {}) : 0.0;
            const bool bigger = sized && sizeDesc != nullptr && saidSize > sizeDesc->defaultValue;
            if (change.parallel || ref.send < 0 || change.kind == ChangeKind::more || anAmount
                || (sized && (paramValue (ref, "size") <= saidSize || bigger)))
                existing.push_back (std::move (ref));
        }
        // "More tube drive" where the patch calls its drive Tube: the player named that one by
        // its own name, whatever its mode.
        if (change.kind == ChangeKind::more && change.variant.isNotEmpty())
            for (const auto& ref : existing)
                if (toLowerCaseText (objectId (ref.module)) == change.variant)
                    return pushExistingModule (result, part, ref, change.strength);
        if (! existing.empty())
        {
            if (const auto recast = recastExisting (result, part, change.variant, existing.front()))
                return *recast;
            // A kind said by its sound ("saturation") is met by any mode that makes that sound (a
            // tube drive saturates), never by one of another character: a crusher pushed harder
            // crushes more, it does not warm.
            const auto wantedMode = variantValues (part, change.variant).getProperty ("mode", {}).toString();
            const auto kinModes = change.variant.isEmpty()
                                      ? juce::var()
                                      : part.getProperty ("kin_modes", {}).getProperty (juce::Identifier (change.variant), {});
            bool modeFound = wantedMode.isEmpty();
            for (const auto& ref : existing)
            {
                const auto mode = paramValueText (ref, "mode");
                modeFound = modeFound || mode == wantedMode
                            || (kinModes.isArray() && kinModes.getArray()->contains (juce::var (mode)));
            }
            if (modeFound)
                return pushExistingModule (result, part, existing.front(), change.strength);
            anchor = existing.back();
            placement = 1;
            effectsSide = anchor.side != 0;
        }
    }

    const auto variant = variantValues (part, change.variant);
    const auto id = freeModuleId (document, type);
    const auto module = makeModuleVar (id, type);
    applyModuleSettings (result, module, part.getProperty ("settings", {}), variant);
    // A kind MARLIN has no model of ("a spring reverb") is played by its nearest one: the card
    // says which, so the player is not left thinking it is the kind asked for.
    const auto standIn = part.getProperty ("stand_in_why", {}).getProperty (juce::Identifier (change.variant.isEmpty() ? "-" : change.variant), {}).toString();
    if (standIn.isNotEmpty())
        result.notes.add (standIn);
    scaleWetMix (module, part, change.strength);
    const auto family = document.getProperty ("bank", {}).getProperty ("family", {});
    const auto familySettings = part.getProperty ("family_settings", {});
    if (family.isString() && family.toString().isNotEmpty() && familySettings.isObject())
        applyModuleSettings (result, module, familySettings.getProperty (juce::Identifier (family.toString()), {}), {});

    if (effectsSide)
        insertAmongEffects (result, module, part, anchor, placement);
    else
    {
        editableArray (document, "modules")->add (module);
        const auto sentence = anchor.isValid() ? findInsertPoint (result, id, placement, anchor, second)
                                               : placeInVoice (result, id, part);
        if (sentence.isNotEmpty())
            return refuse (sentence);
        const auto carrier = part.getProperty ("carrier", {});
        if (carrier.isObject())
        {
            const auto carrierId = freeModuleId (document, objectType (carrier));
            const auto carrierModule = makeModuleVar (carrierId, objectType (carrier));
            applyModuleSettings (result, carrierModule, carrier.getProperty ("settings", {}), {});
            editableArray (document, "modules")->add (carrierModule);
            addConnection (result.patch, carrierId, id, "mod");
            result.notes.add ("Fed by a new oscillator, " + displayName (carrierId));
        }
    }

    // The title names the kind that was added, the plate that stands for a spring.
    const auto shownVariant = standIn.isEmpty() ? change.variant : variant.getProperty ("type", change.variant).toString();
    result.title = "Added " + (shownVariant.isNotEmpty() ? shownVariant + " " : juce::String()) + label;
    // "Add delay" where the patch's delay sits on a send: the new one goes in the chain as asked,
    // and the card says the other is there to turn up instead.
    if (effectsSide && ! change.another && ! change.parallel)
        for (const auto& ref : modulesOfType (document, type))
            if (ref.send >= 0)
            {
                result.notes.add ("This patch already has " + withArticle (label) + " on a send ("
                                  + displayName (objectId (ref.module)) + "): say \"more " + label + "\" to turn that one up instead");
                break;
            }
    // "Added chorus" is a heading: the part's own sentence says what it brings.
    result.explanation = joinSentences (result.explanation, part.getProperty ("why", {}).toString());
    return result;
}

ChangeResult addSource (const juce::var& document, const juce::var& part, const Change& change)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    result.patch = document;
    const auto name = part.getProperty ("name", {}).toString();
    const auto type = part.getProperty ("type", {}).toString();
    const auto label = labelInSentence (name);

    if (! change.another)
        if (const auto existing = sourceToTurnUp (document, part, change); existing.isValid())
            return pushExistingModule (result, part, existing, change.strength);

    const auto cannotAdd = part.getProperty ("cannot_add", {});
    if (cannotAdd.isString())
        return refuse (cannotAdd.toString());

    std::vector<ModuleRef> mixing, oscillators;
    for (const char* kind : { "osc", "wavetable", "noise", "string", "pipe" })
        for (auto& ref : findConnectedModules (document, kind))
            mixing.push_back (ref);
    for (const char* kind : { "osc", "wavetable" })
        for (auto& ref : findConnectedModules (document, kind))
            oscillators.push_back (ref);

    const bool octaveBelow = (bool) part.getProperty ("octave_below", false);
    juce::var templ;
    if (mixing.empty() && change.placement == 0)
        templ = (octaveBelow ? findPart ("osc") : part).getProperty ("first", {});
    const bool hasTemplate = templ.isObject();

    const auto id = freeModuleId (document, type);
    const auto module = makeModuleVar (id, type);
    const auto settings = hasTemplate && ! octaveBelow ? templ.getProperty ("settings", {}) : part.getProperty ("settings", {});
    applyModuleSettings (result, module, settings, variantValues (part, change.variant));

    if (change.valueKind == ValueKind::named)
        if (const auto* entries = languageSection (change.value).getArray())
        {
            const auto explain = languageData()["settings"]["explain"];
            for (const auto& entry : *entries)
            {
                if (objectType (entry) != type)
                    continue;
                const auto param = entry.getProperty ("param", {}).toString();
                const auto value = entry.getProperty ("value", {});
                if (param.isEmpty())
                    continue;
                const auto specific = explain.getProperty (juce::Identifier (param + "." + value.toString()), {});
                const auto reason = specific.isString() ? specific.toString()
                                                        : explain.getProperty (juce::Identifier (param), {}).toString();
                setModuleParam (module, param, value, reason);
                result.addPath (id + "." + param);
            }
        }

    // A layer added beside the sound's own sources doubles them ("add an octave below", "add a
    // sub"): it supports the part that carries the sound, so it sits under the loudest of them
    // rather than level with it or above, where it would take the sound over.
    if (! hasTemplate && ! mixing.empty() && module.getProperty ("params", {}).getProperty ("level", {}).isObject())
    {
        double loudest = 0.0;
        for (const auto& ref : mixing)
            if (findParamDesc (objectType (ref.module), "level", ref.side) != nullptr)
                loudest = std::max (loudest, paramValue (ref, "level"));
        const auto& level = module.getProperty ("params", {}).getProperty ("level", {});
        if (const double set = (double) level.getProperty ("value", 0.0); loudest > 0.0 && set >= loudest * 0.8)
        {
            const double under = std::round (loudest * 70.0) / 100.0;
            setModuleParam (module, "level", under,
                            "Under the loudest part already playing (" + juce::String (loudest, 2) + "): a layer that supports it, not one that takes it over.");
            result.addPath (id + ".level");
        }
    }

    if (octaveBelow)
    {
        double lowest = 0.0;
        for (const auto& ref : oscillators)
            lowest = std::min (lowest, paramValue (ref, "octave"));
        if (oscillators.empty())
            setModuleParam (module, "octave", -1, "One octave below the note played.");
        else
            setModuleParam (module, "octave", (int) std::max (lowest - 1.0, -4.0), "One octave below the lowest oscillator.");
        result.addPath (id + ".octave");
    }

    editableArray (document, "modules")->add (module);

    if (change.placement != 0 && ! change.items.empty())
    {
        juce::String refusal;
        const auto target = findNamedModules (document, change.items.front(), refusal);
        if (! target.isValid() && ! change.items.front().isEmpty())
            return refuse (refusal);
        if (target.isValid())
        {
            const auto* desc = findModuleDesc (objectType (target.module), target.side);
            if (target.side != 0 || desc == nullptr || ! desc->inputs.contains ("in"))
                return refuse ("Sound cannot go into " + displayName (objectId (target.module)) + ".");
            addConnection (result.patch, id, objectId (target.module), "in");
            result.notes.add ("Into " + displayName (objectId (target.module)));
            result.title = "Added " + label;
            result.explanation = joinSentences (result.explanation, part.getProperty ("why", {}).toString());
            return result;
        }
    }

    if (! hasTemplate)
    {
        if (mixing.empty())
            return refuse ("Could not find where the sources of this patch go.");
        const auto firstId = objectId (mixing.front().module);
        for (const auto& to : cableTargets (document, connectionsFrom (document, firstId), false))
        {
            addConnection (result.patch, id, to, "in");
            result.notes.add ("Into " + displayName (to) + ", with " + displayName (firstId));
        }
    }
    else if (const auto refusal = wireFirstSource (result, id, templ); refusal.isNotEmpty())
        return refuse (refusal);

    result.title = "Added " + label;
    result.explanation = joinSentences (result.explanation, part.getProperty ("why", {}).toString());
    return result;
}
} // namespace kt::changes
