#include "assistant/changes/Dispatcher.h"

#include "patch/SpokenValues.h"
#include "assistant/changes/AddModules.h"
#include "assistant/changes/Cables.h"
#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/DispatchActions.h"
#include "assistant/changes/EffectOrder.h"
#include "assistant/changes/FmSync.h"
#include "assistant/changes/MacroRoutes.h"
#include "assistant/changes/Macros.h"
#include "assistant/changes/ModulatorEdits.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModulatorTargets.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/Modulators.h"
#include "assistant/changes/Qualities.h"
#include "assistant/changes/QualityMeasures.h"
#include "assistant/changes/RemoveSources.h"
#include "assistant/changes/ReplaceModule.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/changes/SettingRequests.h"
#include "assistant/changes/SettingTargets.h"
#include "assistant/changes/ShapeSequencer.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/LevelPolicy.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kt::changes
{
namespace
{
// What a patch without the asked-for part already does in its place: a vocoder asked of a patch
// whose LFO moves a formant filter's vowel, which talks already. The entry names the kind of
// module and setting ({"type", "mode", "param"}) and the kind of modulator ("by"); the sentence
// names the patch's own modulator ({by}, {said}: as typed) and module ({part}). Empty when the
// patch does nothing of the kind.
juce::String alreadyThereSentence (const juce::var& document, const juce::var& already)
{
    if (! already.isObject())
        return {};
    const auto mode = already.getProperty ("mode", {}).toString();
    std::vector<commands::ParamRef> targets;
    for (const auto& ref : modulesOfType (document, already.getProperty ("type", {}).toString()))
        if (mode.isEmpty() || paramValueText (ref, "mode") == mode)
            targets.push_back (commands::withParam (ref, already.getProperty ("param", {}).toString()));
    const auto* routes = document.getProperty ("modulations", {}).getArray();
    const auto found = modulationsFrom (document, already.getProperty ("by", {}).toString(), targets);
    if (found.empty() || routes == nullptr)
        return {};
    const auto& route = (*routes)[found.front()];
    const auto by = displayName (route.getProperty ("from", {}).toString());
    const auto part = displayName (route.getProperty ("to", {}).toString().upToFirstOccurrenceOf (".", false, false));
    return already.getProperty ("message", {}).toString().replace ("{by}", by).replace ("{said}", toLowerCaseText (by)).replace ("{part}", part);
}

using detail::memberNamed;

// The frequency a low or high cut is set to ("below 250 Hz", "2k"); nothing for a step or another unit.
std::optional<double> cutFrequency (const Change& change)
{
    if (change.valueKind != ValueKind::number || change.direction != 0
        || (change.unit.isNotEmpty() && change.unit != "hz" && change.unit != "khz"))
        return std::nullopt;
    const double hz = change.number * (change.unit == "khz" ? 1000.0 : 1.0);
    if (hz < 20.0 || hz > 20000.0)
        return std::nullopt;
    return hz;
}

// "cut the lows below 250 Hz" on a Parametric EQ: the band already shaped as a low cut (or a high
// cut for the highs) is the one that moves to the frequency said, switched on if it was off.
std::optional<ChangeResult> cutBandOfPeq (const juce::var& document, const Change& change)
{
    const bool low = change.setting == "lowcut";
    const auto said = cutFrequency (change);
    if ((! low && change.setting != "highcut") || ! said)
        return std::nullopt;
    const double hz = *said;
    for (const auto& ref : modulesOfType (document, "peq"))
        for (int band = 1; band <= 8; ++band)
        {
            const auto n = juce::String (band);
            if (! paramValueText (ref, "type" + n).startsWith (low ? "low cut" : "high cut"))
                continue;
            ChangeResult result;
            result.patch = copyDocument (document);
            const auto id = objectId (ref.module);
            const auto edited = findModule (result.patch, id);
            const double before = paramValue (ref, "freq" + n);
            setModuleParam (edited.module, "freq" + n, std::round (hz), {});
            result.addPath (id + ".freq" + n);
            if (paramValueText (ref, "on" + n) != "true")
            {
                setModuleParam (edited.module, "on" + n, true, {});
                result.addPath (id + ".on" + n);
            }
            const auto cut = juce::String (low ? "low cut" : "high cut");
            result.title = cut.substring (0, 1).toUpperCase() + cut.substring (1) + " " + juce::String (juce::roundToInt (hz)) + " Hz";
            result.explanation = "The " + cut + " of " + displayName (id) + " (band " + n + ") moves from "
                                 + juce::String (juce::roundToInt (before)) + " Hz to " + juce::String (juce::roundToInt (hz)) + " Hz: "
                                 + (low ? "the lows below it are taken away." : "the highs above it are taken away.");
            return result;
        }
    return std::nullopt;
}

// "less mids", "too much low mids" on a Parametric EQ: the band already shaping that region (a bell
// in the mids, the low or the high shelf) comes down or up 3 dB a step; of several bells the one
// boosted most, since that boost is what is heard. Nothing when the change is no such step or the
// EQ has no band there.
std::optional<ChangeResult> stepBandOfPeq (const juce::var& document, const Change& change)
{
    const bool mids = change.setting == "mid_gain";
    const auto shape = mids ? juce::String ("bell")
                     : change.setting == "low_gain" ? juce::String ("low shelf")
                     : change.setting == "high_gain" ? juce::String ("high shelf") : juce::String();
    if (shape.isEmpty() || change.valueKind != ValueKind::none
        || (change.kind != ChangeKind::more && change.kind != ChangeKind::less))
        return std::nullopt;
    ModuleRef chosen;
    juce::String chosenBand;
    double chosenGain = 0.0;
    for (const auto& ref : modulesOfType (document, "peq"))
        for (int band = 1; band <= 8; ++band)
        {
            const auto n = juce::String (band);
            const double hz = paramValue (ref, "freq" + n);
            if (paramValueText (ref, "type" + n) != shape || paramValueText (ref, "on" + n) != "true"
                || (mids && (hz < 150.0 || hz > 2500.0)))
                continue;
            const double gain = paramValue (ref, "gain" + n);
            if (chosenBand.isEmpty() || gain > chosenGain)
            {
                chosen = ref;
                chosenBand = n;
                chosenGain = gain;
            }
        }
    if (chosenBand.isEmpty())
        return std::nullopt;
    const double step = 3.0 * std::clamp (change.strength, 0.25, 2.0) * (change.kind == ChangeKind::less ? -1.0 : 1.0);
    const double next = juce::jlimit (-12.0, 12.0, std::round ((chosenGain + step) * 10.0) / 10.0);
    if (std::abs (next - chosenGain) < 0.05)
        return refuse ("Band " + chosenBand + " of " + displayName (objectId (chosen.module)) + " is already as far as it goes that way.");
    ChangeResult result;
    result.patch = copyDocument (document);
    const auto id = objectId (chosen.module);
    setModuleParam (findModule (result.patch, id).module, "gain" + chosenBand, next, {});
    result.addPath (id + ".gain" + chosenBand);
    const auto hz = juce::roundToInt (paramValue (chosen, "freq" + chosenBand));
    result.title = juce::String (change.kind == ChangeKind::less ? "Less " : "More ")
                   + (mids ? "mids" : change.setting == "low_gain" ? "lows" : "highs");
    result.explanation = "The " + shape + " of " + displayName (id) + " at " + juce::String (hz) + " Hz (band " + chosenBand
                         + ") goes " + (next < chosenGain ? "down" : "up") + " from " + juce::String (chosenGain, 1) + " dB to "
                         + juce::String (next, 1) + " dB.";
    return result;
}

// "cut the lows below 100 Hz" on a sound whose voice has a high-pass filter: that filter is the
// low cut, and its cutoff moves to the frequency said, rather than an EQ added after it.
std::optional<ChangeResult> cutOfHighPass (const juce::var& document, const Change& change)
{
    const auto said = cutFrequency (change);
    if (change.setting != "lowcut" || ! said)
        return std::nullopt;
    const double hz = *said;
    for (const auto& ref : modulesOfType (document, "filter"))
    {
        if (! paramValueText (ref, "mode").startsWith ("hp"))
            continue;
        ChangeResult result;
        result.patch = copyDocument (document);
        const auto id = objectId (ref.module);
        const double before = paramValue (ref, "cutoff");
        setModuleParam (findModule (result.patch, id).module, "cutoff", std::round (hz), {});
        result.addPath (id + ".cutoff");
        result.title = "Low cut " + juce::String (juce::roundToInt (hz)) + " Hz";
        result.explanation = "The cutoff of " + displayName (id) + ", a high-pass filter, moves from "
                             + juce::String (juce::roundToInt (before)) + " Hz to " + juce::String (juce::roundToInt (hz))
                             + " Hz: the lows below it are taken away.";
        return result;
    }
    return std::nullopt;
}

// "Less highs" on a sound that plays through a low-pass filter closing under the high shelf's
// usual frequency: the EQ added for it starts its shelf an octave under where the filter closes
// (with the knobs where they are), where this sound's highs are. Up at its usual frequency the
// shelf would lower only what the filter has already taken away, and nothing would be heard.
void shelfUnderLowPass (const juce::var& document, ChangeResult& result)
{
    double closes = 0.0;
    juce::String filter;
    for (const auto& ref : modulesOfType (document, "filter"))
        if (paramValueText (ref, "mode").startsWith ("lp"))
        {
            const auto id = objectId (ref.module);
            const double heard = paramValue (ref, "cutoff") * std::exp2 (macroOffset (document, id + ".cutoff"));
            if (heard > closes)
            {
                closes = heard;
                filter = id;
            }
        }
    if (filter.isEmpty())
        return;
    for (const auto& eq : modulesOfType (result.patch, "eq"))
    {
        const auto id = objectId (eq.module);
        if (findModule (document, id).isValid())
            continue;
        const auto* desc = findParamDesc ("eq", "high_freq", eq.side);
        if (desc == nullptr)
            return;
        const double usual = paramValue (eq, "high_freq");
        if (closes >= usual)
            return;
        const double shelf = std::max ((double) desc->min, std::round (closes / 2.0));
        setModuleParam (eq.module, "high_freq", shelf, {});
        result.addPath (id + ".high_freq");
        result.notes.add ("The high shelf starts at " + formatParamValue (*desc, (float) shelf) + ": " + displayName (filter)
                          + " already closes under the shelf's usual " + formatParamValue (*desc, (float) usual));
        return;
    }
}

const char* const stepRangeSentence = "A step goes from an octave under the note played to an octave over it (-12 to +12).";

juce::var settingsSection (const char* member)
{
    return languageData()["settings"][member];
}

// The first module kind listed as the setting's home ("" when none).
juce::String firstHome (const juce::String& setting)
{
    const auto homes = memberNamed (settingsSection ("homes"), setting);
    if (const auto* list = homes.getArray(); list != nullptr && ! list->isEmpty())
        return list->getFirst().toString();
    return {};
}

juce::String providerOf (const juce::String& setting)
{
    const auto provider = memberNamed (settingsSection ("provide"), setting);
    return provider.isString() ? provider.toString() : juce::String();
}

bool mayAddMissingPart (const Change& change)
{
    return ! change.quality && change.target.isEmpty()
           && (change.kind == ChangeKind::more || change.kind == ChangeKind::less || change.kind == ChangeKind::set);
}

// The part is in the patch: a modulator of its kind moves its default targets, or (any other
// part) a module of its type exists.
bool patchHasPart (const juce::var& document, const juce::var& part)
{
    if (part.getProperty ("kind", {}).toString() == "modulator")
        return ! findModulatorsOn (document, part).empty();
    return objectType (part).isNotEmpty() && hasModuleOfType (document, objectType (part));
}

// The part whose absence made the request fail; empty when no part would help.
juce::String findMissingPart (const juce::var& document, const Change& change)
{
    juce::String wanted = change.items.empty() ? juce::String() : change.items.front().part;
    if (wanted.isEmpty() && ! change.items.empty())
    {
        const auto& word = change.items.front().module;
        const auto part = findPart (word);
        if (word.isNotEmpty() && ! hasModuleOfType (document, word) && part.isObject() && objectType (part) == word
            && part.getProperty ("kind", {}).toString() != "insert" && part.getProperty ("kind", {}).toString() != "source")
            wanted = word;
    }
    if (wanted.isNotEmpty())
    {
        const auto part = findPart (wanted);
        if (! part.isObject() || part.getProperty ("kind", {}).toString() == "macro" || patchHasPart (document, part))
            return {};
        return wanted;
    }
    if (change.setting.isEmpty() || ! change.items.empty())
        return {};
    const auto provider = providerOf (change.setting);
    if (provider.isEmpty())
        return {};
    const auto part = findPart (provider);
    if (part.isObject() && ! hasModuleOfType (document, objectType (part)) && objectType (part) == firstHome (change.setting))
        return provider;
    for (const auto& ref : allModules (document))
        if (findParamDesc (objectType (ref.module), change.setting, ref.side) != nullptr)
            return {};
    return provider;
}

// Less of a part the patch lacks, or a setting of it set to 0 at the bottom of its range, asks to take
// away what is not there (and a filter's cutoff raised, to open what is already open): adding the part to then lower it would add a sound (a filter that
// darkens, an LFO that moves) where the request took one away. The end of the refusal
// sentence, empty when adding the part is what the request means.
juce::String nothingToLower (const juce::var& part, const Change& change)
{
    const auto word = change.setting.isNotEmpty() ? findSettingWord (change.setting) : juce::String();
    // The highs or the lows of a band are in the sound with or without an EQ: an EQ added to cut
    // the band takes away what is there.
    if (change.kind == ChangeKind::less && objectType (part) == "eq" && change.setting.endsWith ("_gain"))
        return {};
    if (change.kind == ChangeKind::less)
        return word.isNotEmpty() ? "there is no " + word + " to lower." : juce::String ("there is nothing to turn down.");
    // Without a filter nothing takes the highs away: a new low-pass starts below fully open, so
    // adding one to raise its cutoff ("open the filter") would darken the sound it was to open.
    const bool raised = change.kind == ChangeKind::more || (change.kind == ChangeKind::set && change.direction > 0);
    if (raised && change.setting == "cutoff" && objectType (part) == "filter")
        return "nothing takes the highs away. For more of them, say \"brighter\".";
    // A value to set is only "nothing" when it is 0 itself at the bottom of the range
    // ("resonance 0"); numbers come in many units and steps ("2k", "up 10 percent").
    if (change.kind != ChangeKind::set || change.valueKind != ValueKind::number || change.setting.isEmpty()
        || change.direction != 0 || change.number != 0.0)
        return {};
    const auto* desc = findParamDesc (objectType (part), change.setting, 0);
    if (desc == nullptr)
        desc = findParamDesc (objectType (part), change.setting, 1);
    if (desc == nullptr || (double) desc->min != 0.0)
        return {};
    return "there is no " + word + " to take away.";
}

// "Slower" for a part whose default target some other module moves: the request goes to the
// module that really sets the speed. Nothing when no such module changed anything.
std::optional<ChangeResult> speedOfMover (const juce::var& document, const juce::var& part, const Change& change,
                                          const ChangeServices& services)
{
    const auto setting = part.getProperty ("target", {}).toString().fromFirstOccurrenceOf (".", false, false);
    const auto* routes = documentArray (document, "modulations");
    if (routes == nullptr || setting.isEmpty())
        return std::nullopt;
    for (const auto& route : *routes)
    {
        if (! route.getProperty ("to", {}).toString().endsWith ("." + setting))
            continue;
        const auto sourceId = route.getProperty ("from", {}).toString();
        const auto source = findModule (document, sourceId);
        const auto type = objectType (source.module);
        if (! source.isValid() || type == objectType (part) || type == "env"
            || ! memberNamed (settingsSection ("speed_of"), type).isString())
            continue;
        auto request = change;
        ChangeItem item;
        item.text = normalizedWords (displayName (sourceId));
        request.items = { item };
        auto result = applyPlayerChange (document, request, services);
        if (result.changed())
        {
            result.notes.add (displayName (sourceId) + " is what moves the " + toLowerCaseText (paramLabel (setting)) + " here");
            return result;
        }
    }
    return std::nullopt;
}

// A change made on a part just added, told as one: the adding first, then the change.
ChangeResult afterAdding (const ChangeResult& added, ChangeResult then)
{
    then.title = added.title + " + " + then.title;
    then.explanation = joinSentences (added.explanation, then.explanation);
    auto paths = added.changedPaths;
    for (const auto& p : then.changedPaths)
        paths.addIfNotAlreadyThere (p);
    then.changedPaths = paths;
    auto notes = added.notes;
    notes.addArray (then.notes);
    then.notes = notes;
    return then;
}

// The part just added already stands where the request set it ("add delay 3/16", a delay that
// starts on a dotted eighth): the card still names the value, as it would had the value moved,
// or the note length said looks dropped.
ChangeResult addedAsSaid (ChangeResult added, const ChangeResult& then)
{
    if (const auto kept = valueAlreadyTitle (then.message); kept.isNotEmpty())
        added.title << " + " << kept;
    return added;
}

// Runs the request again after adding the part it needs.
ChangeResult addPartThenApply (const juce::var& document, const Change& change, const juce::String& partName,
                               const ChangeResult& failed, const ChangeServices& services)
{
    Change adding;
    adding.target = partName;
    const auto added = applyPlayerChange (document, adding, services);
    if (! added.changed())
        return failed;
    auto again = applyPlayerChange (added.patch, change, services);
    if (again.changed())
        return afterAdding (added, std::move (again));
    return again.message.contains (" already ") ? addedAsSaid (added, again) : failed;
}

// The first check a changed document fails; empty when it passes both.
juce::String checkResult (const juce::var& before, const juce::var& after)
{
    juce::StringArray oldRoutes;
    if (const auto* routes = documentArray (before, "modulations"))
        for (const auto& route : *routes)
            oldRoutes.add (route.getProperty ("from", {}).toString() + ">" + route.getProperty ("to", {}).toString());
    if (const auto* routes = documentArray (after, "modulations"))
        for (const auto& route : *routes)
        {
            const auto to = route.getProperty ("to", {}).toString();
            if (oldRoutes.contains (route.getProperty ("from", {}).toString() + ">" + to))
                continue;
            const auto moduleId = to.upToFirstOccurrenceOf (".", false, false);
            const auto setting = to.fromFirstOccurrenceOf (".", false, false);
            const auto module = findModule (after, moduleId);
            if (! module.isValid())
                continue;
            const auto type = objectType (module.module);
            const auto* kind = findModuleDesc (type, module.side);
            const auto* param = findParamDesc (type, setting, module.side);
            if (kind != nullptr && param != nullptr && ! isModulatableParam (*kind, *param, ModulationReach::knobsOnly))
                return type == "arp" ? juce::String ("The arpeggiator's settings are set in the Playing bar, where nothing can move them: set them there.")
                                     : "The " + toLowerCaseText (paramLabel (setting)) + " of " + displayName (moduleId)
                                           + " is set on its screen, not with a knob: nothing can move it.";
        }
    constexpr double octave = 1.000001;
    for (const auto& seq : modulesOfType (after, "seq"))
    {
        const auto old = findModule (before, objectId (seq.module));
        for (int n = 1; n <= 16; ++n)
        {
            const auto name = "step" + juce::String (n);
            const double v = paramValue (seq, name);
            if (std::abs (v) <= octave)
                continue;
            if (! old.isValid() || std::abs (paramValue (old, name)) <= octave)
                return stepRangeSentence;
        }
    }
    return {};
}

// The modulator or shape sequencer an "on" request with an ordinal names ("lfo 2 on the pan").
ModuleRef orderedModule (const juce::var& document, const juce::String& type, int ordinal)
{
    const auto wanted = findModule (document, type + juce::String (ordinal));
    if (wanted.isValid() && objectType (wanted.module) == type)
        return wanted;
    const auto list = modulesOfType (document, type);
    if (ordinal <= (int) list.size())
        return list[(size_t) ordinal - 1];
    return {};
}

// Points the module at every item's place as well as what it moves.
ChangeResult retargetToItems (const juce::var& document, const ModuleRef& module, const Change& change,
                             const ChangeServices& services)
{
    ChangeResult result;
    result.patch = document;
    for (size_t i = 0; i < change.items.size(); ++i)
    {
        const auto current = findModule (result.patch, objectId (module.module));
        auto step = retargetModulator (result.patch, current.isValid() ? current.module : module.module, change.items[i], true, services);
        if (! step.changed())
            return step.refused() ? step : refuse (cannotApplySentence);
        if (i == 0)
        {
            result = std::move (step);
            continue;
        }
        result.patch = step.patch;
        result.addPaths (step.changedPaths);
        result.notes.addArray (step.notes);
    }
    return result;
}

ChangeResult moveWithDimension (const juce::var& document, const juce::var& part, const Change& change,
                               const ChangeServices& services)
{
    auto result = moveInChain (document, part, change, services);
    if (result.changed() && change.parallel && change.kind == ChangeKind::add && objectType (part) == "chorus")
        dimensionTouch (result);
    return result;
}

// "More noise" on a voice whose own noise is a setting (a pipe's air) moves that setting: a noise
// source added beside it would be another sound, and "less" would have nothing to lower.
std::optional<ChangeResult> ownNoise (const juce::var& document, const Change& change, const ChangeServices& services)
{
    bool has = false;
    for (const auto& ref : allModules (document))
        has = has || findParamDesc (objectType (ref.module), "noise", ref.side) != nullptr;
    if (! has)
        return std::nullopt;
    auto request = change;
    request.target = {};
    request.items.clear();
    request.setting = "noise";
    return applyPlayerChange (document, request, services);
}

// "Vibrato depth 0.1", "tremolo amount 30 %": a modulator said by what it does has no depth of its
// own (an LFO has a rate and a shape); how deep it goes is the amount of its routes to what it
// moves, each set to the value said, its way kept. A module of it with a depth of its own keeps it.
std::optional<ChangeResult> depthOfAModulatorPart (const juce::var& document, const Change& change)
{
    if (change.kind != ChangeKind::set || change.valueKind != ValueKind::number || change.direction != 0
        || (change.setting != "depth" && change.setting != "amount") || change.items.size() != 1
        || (change.unit.isNotEmpty() && change.unit != "%"))
        return std::nullopt;
    const auto part = findPart (change.items.front().part);
    if (part.getProperty ("kind", {}).toString() != "modulator")
        return std::nullopt;
    const auto modulators = findModulatorsOn (document, part);
    for (const auto& ref : modulators)
        if (findParamDesc (objectType (ref.module), change.setting, ref.side) != nullptr)
            return std::nullopt;
    ChangeResult result;
    result.patch = copyDocument (document);
    juce::String refusal;
    const auto targets = chooseModulatorTarget (result.patch, part, change, refusal);
    const auto indices = eachOnce (modulationsFrom (result.patch, objectType (part),
                                                    existingModulatorTargets (result.patch, part, change, targets)));
    const auto* routes = documentArray (result.patch, "modulations");
    if (indices.empty() || routes == nullptr)
        return std::nullopt;
    const double amount = change.unit == "%" || change.number > 1.0 ? change.number / 100.0 : change.number;
    juce::String from;
    for (const auto index : indices)
    {
        const auto route = (*routes)[index];
        const double was = (double) route.getProperty ("amount", 0.0);
        setAmount (route, std::copysign (std::abs (amount), was));
        from = route.getProperty ("from", {}).toString();
        result.addPath (modulationKey (from, route.getProperty ("to", {}).toString()));
    }
    const auto label = partLabel (part.getProperty ("name", {}).toString());
    result.title = label + " depth " + juce::String (std::abs (amount));
    result.explanation = displayName (from) + " moves it by " + juce::String (std::abs (amount)) + " now.";
    return result;
}

// "Too much distortion" on a patch with no drive: the distortion heard is what folds or drives the
// wave inside another module (a wavetable's fold warp, a filter's input drive), and less of it
// is that turned down; a drive added to be lowered would add grit where less was asked.
std::optional<ChangeResult> ownDistortion (const juce::var& document, const Change& change, const ChangeServices& services)
{
    const auto lowered = [&] (const ModuleRef& ref, const char* setting) -> std::optional<ChangeResult>
    {
        auto request = change;
        request.target = {};
        ChangeItem item;
        item.text = normalizedWords (displayName (objectId (ref.module)));
        request.items = { item };
        request.setting = setting;
        if (auto lowered = applyPlayerChange (document, request, services); lowered.changed())
            return lowered;
        return std::nullopt;
    };
    for (const auto& ref : modulesOfType (document, "wavetable"))
        if (paramValueText (ref, "warp") == "fold" && paramValue (ref, "warp_amount") > 0.0)
            if (auto done = lowered (ref, "warp_amount"))
                return done;
    for (const auto& ref : modulesOfType (document, "filter"))
        if (paramValue (ref, "drive") > 0.0)
            if (auto done = lowered (ref, "drive"))
                return done;
    return std::nullopt;
}

// "Add a 1/16 delay": the effect added, then set to the note length said with it, as "delay 1/16"
// would set it.
ChangeResult addTimedEffect (const juce::var& working, const juce::var& part, const Change& change,
                             const ChangeServices& services)
{
    Change timed;
    timed.kind = ChangeKind::set;
    timed.setting = "division";
    timed.valueKind = ValueKind::division;
    timed.division = change.division;
    // Said in milliseconds or seconds, it is the time out of tempo.
    if (change.valueKind == ValueKind::number && change.setting == "time")
    {
        timed.setting = "time";
        timed.valueKind = ValueKind::number;
        timed.number = change.number;
        timed.unit = change.unit;
    }
    // "Put the delay on 1/8" where the patch has a delay, in the chain or on a send: the note
    // length is for that one, which keeps its level; a second delay is asked with "another".
    if (! change.another && ! change.parallel && ! change.chain)
    {
        auto existing = modulesOfType (working, objectType (part));
        std::stable_partition (existing.begin(), existing.end(), [] (const ModuleRef& ref) { return ref.send < 0; });
        if (! existing.empty())
        {
            ChangeItem there;
            there.text = normalizedWords (displayName (objectId (existing.front().module)));
            timed.items = { there };
            return applyPlayerChange (working, timed, services);
        }
    }
    auto plain = change;
    plain.valueKind = ValueKind::none;
    plain.division = {};
    // Named before it is added: the module goes into the very document it is given.
    const auto id = freeModuleId (working, objectType (part));
    auto added = addModule (working, part, plain);
    if (! added.changed() || ! findModule (added.patch, id).isValid())
        return added;
    ChangeItem item;
    item.text = normalizedWords (displayName (id));
    timed.items = { item };
    auto set = applyPlayerChange (added.patch, timed, services);
    if (! set.changed())
        return set.refused() && ! set.message.contains (" already ") ? set : addedAsSaid (added, set);
    return afterAdding (added, std::move (set));
}

// The rows of the table that name a part.
ChangeResult dispatchPart (const juce::var& working, const ChangeResult& base, const juce::var& part, const Change& change,
                          const ChangeServices& services)
{
    const auto kind = part.getProperty ("kind", {}).toString();
    const auto type = objectType (part);
    const bool exists = type.isNotEmpty() && hasModuleOfType (working, type);
    const bool adding = change.kind == ChangeKind::add;

    if (kind == "macro")
        return change.kind == ChangeKind::remove ? removeMacro (working, change) : makeMacro (working, change);
    if (change.invert && kind != "modulator")
        return refuse ("Only what moves a setting can be inverted: an envelope, an LFO, a ramp.");
    // "vibrato on": a modulator said by what it does is on when one does it, not when the patch
    // has a module of its kind doing something else (an LFO on the filter is no vibrato).
    const bool doesIt = kind == "modulator" && part.getProperty ("name", {}).toString() != type
                            ? ! findModulatorsOn (working, part).empty() : exists;
    if (change.turnOn && part.getProperty ("type", {}).isString() && doesIt)
        return refuse ("The " + toLowerCaseText (partLabel (change.target)) + " is already on.");
    if (change.alone && (kind == "modulator" || kind == "shapes" || kind == "source"))
        return addUnconnected (working, part, change);
    if (type == "noise" && ! exists && ! change.another && change.setting.isEmpty() && change.valueKind == ValueKind::none
        && (change.kind == ChangeKind::more || change.kind == ChangeKind::less))
        if (auto own = ownNoise (working, change, services))
            return *own;
    if (type == "drive" && ! exists && ! change.another && change.setting.isEmpty() && change.valueKind == ValueKind::none
        && change.kind == ChangeKind::less)
        if (auto own = ownDistortion (working, change, services))
            return *own;

    // "LFO 2 on the pan": the numbered instance moves that too. Without such an instance the
    // request goes on down the rows (a new one is added).
    const bool onTarget = adding && ! change.another && change.placement == 5 && ! change.items.empty();
    if (onTarget && change.ordinal >= 1 && (kind == "modulator" || kind == "shapes"))
    {
        if (const auto module = orderedModule (working, type, change.ordinal); module.isValid())
            return retargetToItems (working, module, change, services);
    }
    else if (onTarget && change.ordinal == 0 && kind == "shapes" && exists)
        return retargetToItems (working, modulesOfType (working, type).front(), change, services);

    if (change.kind == ChangeKind::move)
        return moveWithDimension (working, part, change, services);
    // "Put the filter at 1.2k": a number where a place would be, for a part the patch has, is
    // where to set it, as "set the filter to 1.2k" is; a second filter is not asked for this way.
    if (exists && adding && change.addOrMove && ! change.another && change.placement == 5 && change.setting.isEmpty()
        && change.items.size() == 1 && change.items.front().isEmpty())
        if (const auto set = commands::parseChange ("set the " + toLowerCaseText (partLabel (change.target)) + " to " + change.items.front().text);
            set && set->kind == ChangeKind::set && set->valueKind == ValueKind::number)
            if (auto setting = dispatchChange (working, *set, services); ! setting.refused())
                return setting;
    if ((! exists || change.another) && adding && change.parallel && kind == "insert")
        return addEffectOnSend (working, part, change);
    if (exists && ! change.another && adding
        && (change.parallel || change.chain || (change.addOrMove && change.placement != 0 && change.placement != 5)))
        return moveWithDimension (working, part, change, services);
    if (kind == "sync")
        return changeSync (working, part, change, services);
    if (kind == "fm")
        return changeFm (working, part, change);
    if (kind == "shapes")
        return changeShapeSequencer (working, part, change, services);
    // "More drift" where the voice drifts of itself and no modulator of the part does: the voice's
    // own setting of that name moves, as "less drift" lowers it; an LFO beside it would be a
    // second drift.
    if ((change.kind == ChangeKind::more || change.kind == ChangeKind::less) && kind == "modulator" && change.setting.isEmpty()
        && change.items.empty() && ! change.another && change.valueKind == ValueKind::none
        && voiceSettingDesc (change.target) != nullptr
        && (double) working.getProperty ("voice", {}).getProperty (juce::Identifier (change.target), 0.0) > 0.0
        && findModulatorsOn (working, part).empty())
    {
        auto onVoice = change;
        onVoice.setting = change.target;
        onVoice.target = {};
        return changeSetting (base, onVoice, services);
    }
    if (change.kind == ChangeKind::remove)
        return kind == "modulator" ? removeModulator (working, part, change) : removeSource (working, part, change);
    if (change.kind == ChangeKind::less)
        return lessModulation (working, part, change);
    // More of the EQ the patch has shapes that EQ; adding a second, flat one would change nothing.
    if (change.kind == ChangeKind::more && type == "eq" && ! change.another && change.setting.isEmpty())
        if (auto shaped = moreOfEq (working, part, change))
            return *shaped;
    if (kind == "modulator")
        return addOrChangeModulator (working, part, change, services);
    if (kind == "source")
        return addSource (working, part, change);
    if (kind == "player")
        return addPlayer (base, part, change);
    if (adding && (change.valueKind == ValueKind::division || (change.valueKind == ValueKind::number && change.setting == "time")))
        return addTimedEffect (working, part, change, services);
    return addModule (working, part, change);
}
} // namespace

ChangeResult dispatchChange (const juce::var& document, const Change& change)
{
    return dispatchChange (document, change, dispatcherServices());
}

namespace
{
ChangeResult dispatchAsSaid (const juce::var& document, const Change& change, const ChangeServices& services);
}

ChangeResult dispatchChange (const juce::var& document, const Change& change, const ChangeServices& services)
{
    // A synth player's Q is the filter's peak: on a filter, or with a filter and no EQ, "more Q"
    // is more resonance, not an EQ added for its bell width.
    const bool onAFilter = ! change.items.empty() && change.items.front().module == "filter";
    if (change.setting == "mid_q"
        && (onAFilter || (change.items.empty() && hasModuleOfType (document, "filter") && ! hasModuleOfType (document, "eq")
                          && ! hasModuleOfType (document, "peq"))))
    {
        auto peak = change;
        peak.setting = peak.words = "resonance";
        return dispatchChange (document, peak, services);
    }
    auto result = dispatchAsSaid (document, change, services);
    // "Add some highs", "take out some low end": a setting that is an amount, with no part named,
    // is turned up or down by an add or take-out verb as by "more" or "less" where the verb's own
    // reading (switch it on, take it away) finds nothing to do. Taking out goes down only toward
    // a value that means off; the first refusal stands when the step finds nothing either, and
    // where the step would bring in a part that plays the notes (swing is an arpeggiator's): the
    // refusal says where that setting lives.
    const auto provider = findPart (providerOf (change.setting));
    const bool bringsAPlayer = provider.isObject() && provider.getProperty ("kind", {}).toString() != "insert"
                               && ! patchHasPart (document, provider);
    if (result.refused() && change.setting.isNotEmpty() && ! change.quality && change.target.isEmpty() && ! bringsAPlayer
        && change.items.empty() && change.valueKind == ValueKind::none
        && (change.kind == ChangeKind::add
            || (change.kind == ChangeKind::remove && ! settingsSection ("off").getProperty (juce::Identifier (change.setting), {}).isVoid())))
    {
        auto step = change;
        step.kind = change.kind == ChangeKind::add ? ChangeKind::more : ChangeKind::less;
        step.drop = false;
        if (auto stepped = dispatchAsSaid (document, step, services); ! stepped.refused())
            return stepped;
    }
    return result;
}

namespace
{
ChangeResult dispatchAsSaid (const juce::var& document, const Change& change, const ChangeServices& services)
{
    // "remove the octave layer": no setting can be taken out, the oscillator that plays an octave
    // away can. "Drop the second saw an octave" names the oscillator that goes down: a step of it.
    if (change.kind == ChangeKind::remove && change.setting == "octave" && ! change.quality
        && (change.items.empty()
            || (change.items.front().module.isEmpty() && ! (change.drop && ! resolveTargets (document, change.items.front()).empty()))))
        return removeOctaveLayer (document, change);
    if (auto depth = depthOfAModulatorPart (document, change))
        return *depth;
    const bool eligible = mayAddMissingPart (change);
    // A setting the patch has in its own way wins over adding a part that has it under that name.
    if (eligible && ! hasModuleOfType (document, "compressor"))
        if (auto fm = setFmRatio (document, change))
            return *fm;
    std::optional<ChangeResult> early;
    if (eligible && change.items.empty() && change.setting.isNotEmpty())
    {
        const auto part = findPart (providerOf (change.setting));
        if (part.isObject() && ! hasModuleOfType (document, objectType (part)) && firstHome (change.setting) == objectType (part))
            early = refuse ("Nothing in this patch has " + withArticle (findSettingWord (change.setting)) + ".");
    }
    auto result = early.has_value() ? *early : applyPlayerChange (document, change, services);
    // "Retrigger the envelope" on a legato sound: a switch nothing here has, said in a word that
    // is also a value this patch takes (the voice mode that restarts every note), is that value.
    if (result.refused() && change.kind == ChangeKind::set && change.setting.isNotEmpty()
        && change.valueKind == ValueKind::none && languageSection (change.words).getArray() != nullptr)
    {
        Change asValue = change;
        asValue.setting = {};
        asValue.words = {};
        asValue.items.clear();
        asValue.valueKind = ValueKind::named;
        asValue.value = change.words;
        if (auto byValue = applyPlayerChange (document, asValue, services); ! byValue.refused())
            return byValue;
    }
    if (! result.refused() || ! eligible)
        return result;

    const auto missing = findMissingPart (document, change);
    if (missing.isEmpty())
        return result;
    if (change.complaint && ! change.items.empty())
    {
        const auto& first = change.items.front();
        if (first.module.isNotEmpty() && first.ordinal >= 1)
            return refuse ("There is no " + displayName (first.module + juce::String (first.ordinal)) + " in this patch.");
        return result;
    }
    const auto part = findPart (missing);
    // A Parametric EQ already shaping the region is that EQ, with something to lower.
    if (objectType (part) == "eq" && hasModuleOfType (document, "peq"))
        if (auto band = stepBandOfPeq (document, change))
            return *band;
    // "less low end" where no EQ shapes the lows: the lows are there all the same, and the
    // quality the part names for the setting ("less_as") takes them down its own way.
    if (change.kind == ChangeKind::less && change.setting.isNotEmpty())
        if (const auto as = part.getProperty ("less_as", {}).getProperty (juce::Identifier (change.setting), {}); as.isString())
            if (const auto quality = findQuality (as.toString()); quality.isObject())
                return applyQuality (document, quality, change, services);
    if (const auto lowered = nothingToLower (part, change); lowered.isNotEmpty())
    {
        // "Filter envelope faster" where the envelopes shape only the volume: the part missing is
        // the one said, an envelope on the filter, not every envelope.
        auto said = labelInSentence (missing);
        if (! change.items.empty() && change.items.front().part == missing && change.items.front().text.contains (" ")
            && hasModuleOfType (document, objectType (part)))
            said = toLowerCaseText (change.items.front().text);
        return refuse ("There is no " + said + " in this patch: " + lowered);
    }
    if (objectType (part) == "eq")
        if (auto cut = cutOfHighPass (document, change))
            return *cut;
    if (objectType (part) == "eq" && hasModuleOfType (document, "peq"))
        if (auto band = cutBandOfPeq (document, change))
            return *band;
    if (objectType (part) == "eq" && hasModuleOfType (document, "peq"))
        return refuse ("The EQ of this patch is a Parametric EQ: shape its bands in the graph, or say \"add an EQ\" for a simple one.");
    if (change.aspect == "speed" && part.getProperty ("kind", {}).toString() == "modulator")
        if (auto moved = speedOfMover (document, part, change, services))
            return *moved;
    auto added = addPartThenApply (document, change, missing, result, services);
    if (objectType (part) == "eq" && change.kind == ChangeKind::less && change.setting == "high_gain" && added.changed())
        shelfUnderLowPass (document, added);
    return added;
}
} // namespace

ChangeResult applyPlayerChange (const juce::var& document, const Change& change, const ChangeServices& services)
{
    ChangeResult result;
    {
        const ChangeDepthGuard guard;
        if (guard.tooDeep())
            result = refuse (cannotApplySentence);
        else
        {
            auto edited = applyEditChange (document, change, services);
            if (ChangeDepthGuard::overflowed())
                result = refuse (cannotApplySentence);
            else if (! edited.changed())
                result = std::move (edited);
            else if (const auto failed = checkResult (document, edited.patch); failed.isNotEmpty())
                result = refuse (failed);
            else
                result = std::move (edited);
        }
    }
    if (isDocumentObject (result.patch))
        resolveSpokenValues (result.patch);
    return result;
}

namespace
{
// "velocity shouldn't change the volume so much" where no route takes velocity to a level: what
// makes soft notes quieter is the velocity setting of the envelope on the level.
bool lessVelocityOnLevel (const juce::var& document, const Change& change)
{
    if (change.kind != ChangeKind::less || change.words != "velocity" || change.items.empty()
        || change.items.front().setting != "level" || change.items.front().module.isNotEmpty())
        return false;
    if (const auto* routes = documentArray (document, "modulations"))
        for (const auto& route : *routes)
            if (route.getProperty ("from", {}).toString() == "velocity"
                && route.getProperty ("to", {}).toString().fromFirstOccurrenceOf (".", false, false) == "level")
                return false;
    return true;
}

Change levelEnvelopeVelocity (const Change& route)
{
    Change lower;
    lower.kind = ChangeKind::less;
    lower.setting = "velocity";
    lower.words = "velocity";
    lower.strength = route.strength;
    ChangeItem envelope;
    envelope.module = "env";
    envelope.envelopeTarget = "vca";
    envelope.text = "amp envelope";
    lower.items.push_back (envelope);
    return lower;
}
} // namespace

ChangeResult applyEditChange (const juce::var& document, const Change& change, const ChangeServices& services)
{
    const auto working = copyDocument (document);
    if (! isDocumentObject (working))
        return refuse (cannotApplySentence);
    ChangeResult base;
    base.patch = working;

    if (change.kind == ChangeKind::vary)
        return varySettings (working, change);
    if (change.quality)
    {
        const auto quality = findQuality (change.target);
        return quality.isVoid() ? refuse (cannotApplySentence) : applyQuality (working, quality, change, services);
    }
    if (change.kind == ChangeKind::swap)
        return swapEffects (working, change, services);
    if (change.kind == ChangeKind::replace)
        return replaceModule (working, change, services);
    if (change.target.isEmpty())
        return changeSetting (base, change, services);
    if (change.target == "route")
        return lessVelocityOnLevel (working, change) ? changeSetting (base, levelEnvelopeVelocity (change), services)
                                                     : assignMacro (working, change);
    if (change.target.startsWith ("missing:"))
    {
        const auto index = change.target.fromFirstOccurrenceOf (":", false, false);
        const auto* entries = languageData()["missing"]["parts"].getArray();
        juce::var entry;
        if (entries != nullptr && detail::isDigitsOnly (index) && detail::digitsValue (index) < entries->size())
            entry = (*entries)[detail::digitsValue (index)];
        if (const auto already = alreadyThereSentence (working, entry.getProperty ("in_patch", {})); already.isNotEmpty())
            return refuse (already);
        return refuse (entry.getProperty ("message", {}).toString());
    }
    const auto part = findPart (change.target);
    if (! part.isObject())
        return refuse (cannotApplySentence);
    return dispatchPart (working, base, part, change, services);
}

const ChangeServices& dispatcherServices()
{
    static const ChangeServices real = []
    {
        ChangeServices services;
        services.parse = [] (const juce::String& text) { return parseChange (text); };
        services.apply = [] (const juce::var& document, const Change& change, const ChangeServices& given)
        { return dispatchChange (document, change, given); };
        services.measureLevel = [] (const juce::var& before, const juce::var& after, double louder)
        { return offlineLevelMeter().levelHeadroom (before, after, louder); };
        services.checkQuality = [] (const juce::var& before, const juce::String& quality) { return renderedQualityCheck (before, quality); };
        return services;
    }();
    return real;
}
} // namespace kt::changes
