/*
 * Applies edits to the patch document it is given and answers with a ChangeResult holding that
 * same document, plus the title, explanation and notes of the card. A juce::var that holds an
 * object shares it, so a const document is still changed in place, and whatever must be known
 * about the earlier state has to be read before the first edit. Requests that can't be met come
 * back as refusals with a sentence for the player. New modules are built the same way throughout:
 * a free id, the module, its settings, then the "modules" list, while effects go through addModule
 * and are moved to a send afterwards.
 */
#include "assistant/changes/DispatchActions.h"

#include "assistant/changes/AddModules.h"
#include "assistant/changes/Cables.h"
#include "assistant/changes/ChangeRandom.h"
#include "assistant/changes/EffectOrder.h"
#include "assistant/changes/MacroRoutes.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/ReplaceModule.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/changes/SettingTargets.h"
#include "assistant/changes/SettingValues.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"

#include <cmath>

namespace kt::changes
{
namespace
{
// A setting the draw can pick, kept with its entry because the size of the step ("factor" or "by")
// is read from there only once the setting is picked.
struct VaryCandidate
{
    SettingTarget target;
    juce::var entry; // the "vary" settings entry that produced it
};

// Gives one candidate for each module that fits an entry's type and role: two fitting modules give
// two candidates, and an entry that fits none gives none.
std::vector<VaryCandidate> varyCandidates (const juce::var& document)
{
    std::vector<VaryCandidate> found;
    const auto* entries = languageData()["vary"]["settings"].getArray();
    if (entries == nullptr)
        return found;
    for (const auto& entry : *entries)
    {
        const auto param = entry.getProperty ("param", {}).toString();
        for (const auto& ref : findModulesByRole (document, entry.getProperty ("type", {}).toString(),
                                                  entry.getProperty ("role", {}).toString()))
        {
            SettingTarget target (ref, param);
            // A module without this parameter has no desc, and other kinds have no range to step
            // through. varySettings reads desc without checking it again, so this test must stay.
            if (target.desc != nullptr && (target.desc->kind == Number || target.desc->kind == Frequency))
                found.push_back ({ target, entry });
        }
    }
    return found;
}

void appendModule (const juce::var& document, const juce::var& module)
{
    if (auto* modules = editableArray (document, "modules"))
        modules->add (module);
}
} // namespace

ChangeResult varySettings (const juce::var& document, const Change& change)
{
    auto candidates = varyCandidates (document);
    if (candidates.empty())
        return refuse ("Nothing in this patch to vary.");

    // Shuffles the candidates and takes them from the front, so none is picked twice. The sign and
    // the amount come from the same generator afterwards: adding or reordering draws changes what
    // a given seed produces.
    auto random = randomFor (change.seed);
    const int n = (int) candidates.size();
    for (int i = n - 1; i >= 1; --i)
        std::swap (candidates[(size_t) i], candidates[(size_t) random.nextInt (i + 1)]);
    // A missing count reads as 0 and becomes 1. The refusal above ensures n is at least 1, which
    // keeps the limits in order.
    const int count = juce::jlimit (1, n, (int) languageData()["vary"]["count"]);

    ChangeResult result;
    result.patch = document;
    for (int k = 0; k < count; ++k)
    {
        const auto& [target, entry] = candidates[(size_t) k];
        // Read from the patch being edited, so if two entries name the same setting, the second
        // moves it on from where the first left it.
        const double current = (double) settingValue (result.patch, target);
        const double sign = random.nextBool() ? 1.0 : -1.0;
        // The size lies from 0.4 up to just under 1.0 of the full step, in either direction, so a
        // pick is never a tiny nudge.
        const double amount = sign * (0.4 + 0.6 * random.nextDouble());
        // A factor moves by ratio: with factor 2 and amount 0.5, 800 becomes about 1131, and with
        // amount -0.5 about 566. Otherwise the step is added: with "by" 0.1 and amount -0.6, 0.5
        // becomes 0.44.
        double next = entry.hasProperty ("factor")
                          ? current * std::pow ((double) entry.getProperty ("factor", 1.0), amount)
                          : current + amount * (double) entry.getProperty ("by", 0.0);
        if (! std::isfinite (next)) // a factor of 0 or a stored value out of any range: leave it
            continue;
        next = juce::jlimit ((double) target.desc->min, (double) target.desc->max, next);
        // Rounding can undo a small step: 3 moved by 0.4 returns to 3, and the test below then
        // leaves it out of the changed paths.
        if (target.desc->whole)
            next = std::round (next);
        writeSettingValue (result.patch, target, next);
        // Above 1 the tolerance grows with the value (0.002 at 2000), so rounding noise in large
        // numbers doesn't count as a move.
        const double threshold = std::abs (current) > 1.0 ? 1.0e-6 * std::abs (current) : 1.0e-6;
        if (std::abs (next - current) > threshold)
            result.addPath (settingPath (result.patch, target));
    }
    // Reached when every pick was skipped, held at its limit or rounded back to where it was.
    if (result.changedPaths.isEmpty())
        return refuse ("Nothing moved: try again.");
    result.title = "Variation";
    result.explanation = "A few settings moved a little, at random. Ask again for another one; Undo goes back.";
    return result;
}

ChangeResult swapEffects (const juce::var& document, const Change& change, const ChangeServices& services)
{
    if (change.items.size() < 2)
        return refuse ("Say which two, for example \"swap the delay and the chorus\".");
    juce::String refusal;
    const auto first = findNamedModules (document, change.items[0], refusal);
    if (! first.isValid())
        return refuse (refusal);
    juce::String secondRefusal;
    const auto second = findNamedModules (document, change.items[1], secondRefusal);
    // Only the second name may be missing: with a new part named, the request is handed on as a
    // replacement of the first effect.
    if (! second.isValid())
        return change.newPart.isEmpty() ? refuse (secondRefusal) : replaceModule (document, change, services);
    if (first.side != 1 || second.side != 1)
        return refuse ("Only effects can trade places like this. In the voice, say \"move the drive after the filter\".");

    // The two effects may sit in different lists, so each is looked up in its own. Both places are
    // found before either is written, since after the first write one list could hold the same
    // module twice.
    auto* firstList = findEffectList (document, first);
    auto* secondList = findEffectList (document, second);
    const int firstIndex = firstList != nullptr ? indexOfObject (*firstList, first.module) : -1;
    const int secondIndex = secondList != nullptr ? indexOfObject (*secondList, second.module) : -1;
    if (firstIndex < 0 || secondIndex < 0)
        return refuse (cannotApplySentence);
    const auto firstModule = first.module;
    const auto secondModule = second.module;
    // Only the places change. The modules keep their ids, so modulations, which name their target
    // by id, still reach the same effect.
    firstList->set (firstIndex, secondModule);
    secondList->set (secondIndex, firstModule);

    ChangeResult result;
    result.patch = document;
    juce::StringArray chain;
    // Read after the exchange, so the note shows the new order. It lists the master chain only,
    // even when an effect on a send took part.
    if (const auto* fx = documentArray (document, "fx"))
        for (const auto& effect : *fx)
            chain.add (displayName (objectId (effect)));
    result.notes.add ("Effects: " + chain.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "))));
    result.title = "Swapped " + displayName (objectId (firstModule)) + " and " + displayName (objectId (secondModule));
    result.explanation = "Each effect changes what the next one hears: the same effects in another order sound different.";
    return result;
}

ChangeResult addUnconnected (const juce::var& document, const juce::var& part, const Change& change)
{
    const auto type = objectType (part);
    ChangeResult result;
    result.patch = document;
    const auto id = freeModuleId (document, type);
    const auto module = makeModuleVar (id, type);
    applyModuleSettings (result, module, part.getProperty ("settings", {}), {});
    appendModule (document, module);
    // The bare id stands for the whole new module, as no cable or route was made.
    result.addPath (id);
    result.title = "Added " + labelInSentence (change.target) + ", not connected";
    result.explanation = part.getProperty ("kind", {}).toString() == "source"
                             ? "Placed alone: drag from its output to the input it should feed."
                             : "Placed alone: drag from its output to the knob it should move.";
    return result;
}

ChangeResult addEffectOnSend (const juce::var& document, const juce::var& part, const Change& change)
{
    // The copy asks for a new module in the chain, even where the patch has one of this type. The
    // send is made below.
    auto inChain = change;
    inChain.parallel = false;
    inChain.another = true;
    // Taken before addModule, which edits this same document: later the list would hold the new id
    // too, and no module would look new.
    const auto idsBefore = moduleIds (document);
    auto added = addModule (document, part, inChain);
    if (added.refused())
        return added;
    ModuleRef fresh;
    for (const auto& ref : modulesOfType (added.patch, objectType (part)))
        if (! idsBefore.contains (objectId (ref.module)))
        {
            fresh = ref;
            break;
        }
    if (! fresh.isValid())
        return added;
    auto sent = putOnSend (added, fresh);
    if (sent.changed())
    {
        // The effect was put in the chain first and then moved: where it sat there is not where it is.
        for (int i = sent.notes.size(); --i >= 0;)
            if (sent.notes[i].startsWith ("First in the effects") || sent.notes[i].startsWith ("In the effects, after "))
                sent.notes.remove (i);
        sent.notes.add ("On a new send, beside the sound");
        sent.title = "Added " + labelInSentence (change.target) + " on a send";
        // The type is tested first because chorusOnSend edits the result. If it declines, the
        // plain send title stands.
        if (objectType (part) == "chorus" && chorusOnSend (sent, objectId (fresh.module)))
        {
            sent.title = "Added dimension: chorus on a send, the lows in the centre";
            sent.explanation = "A chorus on a parallel bus widens the sound; an EQ before it keeps the lows out, so the low end stays mono and solid.";
        }
    }
    return sent;
}

ChangeResult addPlayer (const ChangeResult& base, const juce::var& part, const Change& change)
{
    const auto type = objectType (part);
    const auto present = modulesOfType (base.patch, type);
    // With a player of this type present, the first one is turned up by the request's strength,
    // and no second is added.
    if (! present.empty())
        return pushExistingModule (base, part, present.front(), change.strength);

    ChangeResult result = base;
    const auto variant = change.variant.isNotEmpty()
                             ? detail::memberNamed (part.getProperty ("variants", {}), change.variant)
                             : juce::var();
    const auto id = freeModuleId (result.patch, type);
    const auto module = makeModuleVar (id, type);
    applyModuleSettings (result, module, part.getProperty ("settings", {}), variant);
    appendModule (result.patch, module);
    result.notes.add ("Hold a chord to hear the pattern");
    result.title = "Added " + (change.variant.isNotEmpty() ? change.variant + " " : juce::String())
                   + labelInSentence (part.getProperty ("name", {}).toString());
    // New modules carry no reason of their own; the part's tells what it does.
    const auto why = module.getProperty ("why", {}).toString();
    result.explanation = why.isNotEmpty() ? why : part.getProperty ("why", {}).toString();
    return result;
}

bool dimensionTouch (ChangeResult& result)
{
    // Stops at the first chorus that chorusOnSend accepts. Title and explanation are replaced only
    // then, so on false the caller's own wording stays.
    for (const auto& chorus : modulesOfType (result.patch, "chorus"))
        if (chorusOnSend (result, objectId (chorus.module)))
        {
            result.title = "Dimension: the chorus on a send, the lows in the centre";
            result.explanation = "The chorus now runs beside the sound on a parallel bus; an EQ before it keeps the lows out, so the low end stays mono and solid.";
            return true;
        }
    return false;
}
} // namespace kt::changes
