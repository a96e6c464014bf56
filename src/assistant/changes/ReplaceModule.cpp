/*
 * Swaps a named module for another kind and returns the edited patch with a title and notes.
 * replaceModule resolves the names and picks the path: a source goes to rebuildSource, which
 * builds the new module and copies shared settings, cables and routes to it, while an insert goes
 * to insertInstead, which leaves the placing to addModule. Both add the new module before they
 * remove the old one, because the old one tells them where the new one belongs. A modulator or
 * player named with a second item is moved onto that target instead.
 */
#include "assistant/changes/ReplaceModule.h"

#include "assistant/changes/AddModules.h"
#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/ModulatorEdits.h"
#include "assistant/changes/Modulators.h"
#include "assistant/changes/RemoveSources.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"
#include "patch/DisplayNames.h"
#include "patch/PatchEdits.h"
#include "patch/UnicodeText.h"

#include <cmath>

namespace kt::changes
{
namespace
{
// Checked against the type of the old module; the new part is judged by its "kind" entry, not by
// this list.
const juce::StringArray& sourceKinds()
{
    static const juce::StringArray kinds { "osc", "wavetable", "noise", "sample", "string", "pipe" };
    return kinds;
}

// Old types that replaceModule does not hand to insertInstead, whichever insert is asked for.
const juce::StringArray& neverByInsert()
{
    static const juce::StringArray kinds { "osc", "noise", "string", "pipe", "vca", "output" };
    return kinds;
}

// Candidates for copying: rebuildSource takes a name over when the descriptions of both types have
// it and skips it otherwise.
const juce::StringArray& carriedSettings()
{
    static const juce::StringArray names { "octave", "semi", "fine", "pitch", "level", "unison",
                                           "detune", "fm_depth", "track", "phase", "start_phase", "spread" };
    return names;
}

juce::String lower (const juce::String& text) { return toLowerCaseText (text); }

juce::String labelOf (const juce::String& label)
{
    // An upper-case second letter marks an abbreviation: "FM" stays as it is, while "Noise"
    // becomes "noise".
    if (label.isEmpty() || (label.length() >= 2 && juce::CharacterFunctions::isUpperCase (label[1])))
        return label;
    return juce::String::charToString (foldToLower (label[0])) + label.substring (1);
}

// Refuses before its first edit, since document and result.patch are handles to one object and a
// half-done rebuild would stay in it. After that the order matters: build the module, add it, copy
// cables and routes, remove the old module.
ChangeResult rebuildSource (const juce::var& document, const ModuleRef& old, const juce::var& r, const Change& change)
{
    const auto oldId = objectId (old.module);
    const auto oldType = objectType (old.module);
    const auto newType = objectType (r);
    const auto rLabel = labelOf (r.getProperty ("label", {}).toString());
    // With a variant the same type is accepted, as the rebuilt module can still differ from the
    // old one.
    if (newType == oldType && change.variant.isEmpty())
        return refuse (displayName (oldId) + " is already " + withArticle (rLabel) + ".");
    const auto* oldDesc = findVoiceModuleDesc (oldType);
    const auto* newDesc = findVoiceModuleDesc (newType);
    if (oldDesc == nullptr || newDesc == nullptr)
        return refuse (cannotApplySentence);

    ChangeResult result;
    result.patch = document;
    // Picked while the old module still holds its own id, so the two can stand side by side until
    // the removal below.
    const auto newId = freeModuleId (document, newType);
    const auto firstWhy = r.getProperty ("first", {}).getProperty ("why", {});
    const auto explanation = firstWhy.isString() ? firstWhy.toString() : r.getProperty ("why", {}).toString();
    const auto module = makeModuleVar (newId, newType);
    const auto variant = change.variant.isEmpty() ? juce::var()
                                                  : r.getProperty ("variants", {}).getProperty (juce::Identifier (change.variant), {});
    // Goes before the carried settings, so that a value taken from the old module wins over the
    // one the part brings.
    applyModuleSettings (result, module, r.getProperty ("settings", {}), variant);

    juce::StringArray kept;
    for (const auto& setting : carriedSettings())
    {
        if (oldDesc->paramIndex (setting) < 0 || newDesc->paramIndex (setting) < 0)
            continue;
        // Void means the old module stores nothing under this name, which is different from a
        // stored zero.
        const auto stored = moduleParam (old.module, setting);
        if (! stored.isVoid())
        {
            setModuleParam (module, setting, stored, {});
            kept.add (setting);
        }
        else
        {
            // The old effective number is written out, since the new type may have another
            // default. It is not listed in the "Kept from" note, which names stored settings.
            const auto& desc = oldDesc->params[(size_t) oldDesc->paramIndex (setting)];
            if (desc.kind == Number || desc.kind == Frequency)
                setModuleParam (module, setting, paramValue (old, setting), {});
        }
    }
    if (old.module.hasProperty ("pos"))
        module.getDynamicObject()->setProperty ("pos", old.module.getProperty ("pos", {}));
    editableArray (document, "modules")->add (module);

    juce::StringArray droppedCables, droppedRoutes;
    // A copy is walked because addConnection edits the live list during the loop.
    const auto cables = copyDocument (document.getProperty ("connections", juce::var (juce::Array<juce::var>())));
    if (const auto* list = cables.getArray())
        for (const auto& cable : *list)
        {
            const auto from = cable.getProperty ("from", {}).toString();
            const auto to = cable.getProperty ("to", {}).toString();
            if (from == oldId)
                addConnection (result.patch, newId, to, "in");
            // Separate from the test above, so each end of a cable is looked at on its own.
            if (endpointModule (to) == oldId)
            {
                const bool main = ! to.containsChar ('.');
                // An endpoint without a dot means the main input, which becomes the first input of
                // the new type; "x.fm" asks for the input "fm" by name. A type without inputs
                // gives an empty string here, and the cable is listed as dropped.
                const auto input = main ? newDesc->inputs[0] : to.fromFirstOccurrenceOf (".", false, false);
                if (input.isEmpty() || ! newDesc->inputs.contains (input))
                    droppedCables.add (displayName (from) + " into its " + (main ? juce::String ("input") : lower (input)));
                else
                    addConnection (result.patch, from, newId, input);
            }
        }

    const auto routes = copyDocument (document.getProperty ("modulations", juce::var (juce::Array<juce::var>())));
    if (const auto* list = routes.getArray())
        for (const auto& route : *list)
        {
            // The dot belongs to the prefix: without it "osc1" would also match "osc10.pitch".
            const auto to = route.getProperty ("to", {}).toString();
            if (! to.startsWith (oldId + "."))
                continue;
            const auto param = to.fromFirstOccurrenceOf (".", false, false);
            const auto from = route.getProperty ("from", {}).toString();
            if (newDesc->paramIndex (param) >= 0)
            {
                const auto amount = route.getProperty ("amount", {});
                // A route whose amount is missing or not a number is carried over with amount 0.
                setModulation (result.patch, from, newId, param, isNumber (amount) ? (double) amount : 0.0);
            }
            else
                droppedRoutes.addIfNotAlreadyThere (displayName (from) + " on " + param);
        }

    // Comes last, once everything worth keeping has been attached to newId.
    kt::removeModule (result.patch, oldId);
    result.title = "Replaced " + displayName (oldId) + " with " + withArticle (rLabel);
    result.explanation = explanation;
    result.notes.add ("Removed " + displayName (oldId));
    if (! kept.isEmpty())
        result.notes.add ("Kept from " + displayName (oldId) + ": " + kept.joinIntoString (", "));
    if (! droppedRoutes.isEmpty())
        result.notes.add ("Not kept (" + displayName (newId) + " has no such setting): " + droppedRoutes.joinIntoString (", "));
    if (! droppedCables.isEmpty())
        result.notes.add ("Not kept (" + displayName (newId) + " has no such input): " + droppedCables.joinIntoString (", "));
    return result;
}

// Turns the replacement into an ordinary add request anchored on the old module. A refusal from
// addModule is passed on before the removal, so the old module is not taken out without a
// successor.
ChangeResult insertInstead (const juce::var& document, const ModuleRef& old, const juce::var& r, const Change& change)
{
    const auto oldId = objectId (old.module);
    const auto replacementLabel = withArticle (labelInSentence (change.newPart));
    if (objectType (r) == objectType (old.module) && change.variant.isEmpty())
        return refuse (displayName (oldId) + " is already " + replacementLabel + ".");

    Change add;
    add.target = change.newPart;
    add.variant = change.variant;
    add.another = true;
    add.placement = old.side == 0 ? 1 : 2;
    ChangeItem item;
    // The anchor is given as words, as a request would name it: "filter_2" is read as "filter 2".
    item.text = normalizedWords (oldId.replaceCharacter ('_', ' '));
    add.items = { item };
    auto result = addModule (document, r, add);
    if (result.refused())
        return result;
    // The side chosen for the placement above also decides the removal: side 0 goes through
    // removeWithSoleFeeders, the others take out the old module alone.
    if (old.side == 0)
        removeWithSoleFeeders (result, oldId);
    else
        kt::removeModule (result.patch, oldId);
    // Overwrites the title addModule gave; its explanation and notes stay, and the removal is
    // added to them.
    result.title = "Replaced " + displayName (oldId) + " with " + replacementLabel;
    result.notes.add ("Removed " + displayName (oldId));
    return result;
}
} // namespace

ChangeResult replaceModule (const juce::var& document, const Change& change, const ChangeServices& services)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    if (change.items.empty())
        return refuse ("Nothing in this patch goes by that name.");
    juce::String refusal;
    // Fills refusal with the sentence that is returned below if no other way applies.
    const auto old = findNamedModules (document, change.items.front(), refusal);
    if (! old.isValid())
    {
        const auto entry = findPart (change.items.front().module);
        // A modulator that is not in the patch but comes with a target can still be honoured: it
        // is added on items[1], and a note says so.
        if (change.items.size() >= 2 && entry.getProperty ("kind", {}).toString() == "modulator"
            && ! hasModuleOfType (document, objectType (entry)))
        {
            Change add;
            add.target = entry.getProperty ("name", {}).toString();
            add.placement = 5;
            add.items = { change.items[1] };
            auto result = addOrChangeModulator (document, entry, add, services);
            if (! result.refused())
                result.notes.add ("There was no " + labelInSentence (add.target) + " in this patch: one was added.");
            return result;
        }
        return refuse (refusal);
    }

    // Tested before newPart is looked up, because here the second item is the new target. With a
    // single item a modulator or player goes on to the checks below.
    if (isModulatorOrPlayer (old) && change.items.size() >= 2)
        return retargetModulator (document, old.module, change.items[1], false, services);

    const auto r = findPart (change.newPart);
    const auto oldType = objectType (old.module);
    const auto rKind = r.getProperty ("kind", {}).toString();
    // Both ends must be sources: the new part by its kind, the old module by its type.
    if (rKind == "source" && sourceKinds().contains (oldType))
        return rebuildSource (document, old, r, change);
    if (! isModulatorOrPlayer (old) && rKind == "insert" && ! neverByInsert().contains (oldType))
        return insertInstead (document, old, r, change);
    if (rKind == "source")
        return refuse ("Only a source (an oscillator, a noise, a string, a pipe...) can be swapped for another source.");
    return refuse ("Only effects and the modules the sound goes through (filter, drive, ring, comb) can be swapped for another one.");
}
} // namespace kt::changes
