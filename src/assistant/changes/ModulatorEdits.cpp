#include "assistant/changes/ModulatorEdits.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/ModulatorTargets.h"
#include "assistant/changes/Modulators.h"
#include "assistant/changes/RemoveSources.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "patch/PatchEdits.h"
#include "patch/UnicodeText.h"

#include <cmath>

namespace kt::changes
{
namespace
{
juce::String lower (const juce::String& text) { return toLowerCaseText (text); }
double number (const juce::var& value) { return isNumber (value) ? (double) value : 0.0; }

juce::var modulatorPart (const juce::String& type)
{
    const auto word = type == "shapes" ? juce::String ("lfo") : type;
    const auto named = findPart (word);
    if (named.isObject() && named.getProperty ("kind", {}).toString() == "modulator")
        return named;
    if (const auto* parts = languageData()["parts"].getArray())
        for (const auto& entry : *parts)
            if (entry.getProperty ("kind", {}).toString() == "modulator" && objectType (entry) == type)
                return entry;
    return {};
}

bool shapesTheVolume (const juce::var& document, const juce::String& id, const juce::String& type)
{
    if (type == "env")
        return findLevelRoute (document, id);
    const auto* routes = documentArray (document, "modulations");
    if (routes == nullptr)
        return false;
    for (const auto& route : *routes)
    {
        const auto to = route.getProperty ("to", {}).toString();
        if (route.getProperty ("from", {}).toString() != id || ! to.endsWith (".gain"))
            continue;
        const auto vca = findModule (document, endpointModule (to));
        if (! vca.isValid() || objectType (vca.module) != "vca" || paramValue (vca, "gain") > 0.01)
            continue;
        bool onlyThis = true;
        for (const auto& other : *routes)
            if (other.getProperty ("to", {}).toString() == to && other.getProperty ("from", {}).toString() != id)
                onlyThis = false;
        if (onlyThis)
            return true;
    }
    return false;
}

bool isVcaGainRoute (const juce::var& document, const juce::String& to)
{
    return to.endsWith (".gain") && objectType (findModule (document, endpointModule (to)).module) == "vca";
}

juce::String targetLabel (const juce::String& target)
{
    return displayName (endpointModule (target)) + " " + lower (paramLabel (target.fromFirstOccurrenceOf (".", false, false)));
}

ChangeResult lessOfModule (const juce::var& document, const juce::var& part, const Change& change, ChangeResult result);

// Why there is no modulator of the part's kind on its targets to take down. A patch with modules
// of that kind has them elsewhere ("less filter envelope" where envelopes shape only the volume):
// the sentence says that none moves the target, and what does move it.
juce::String noneMovesIt (const juce::var& document, const juce::var& part, const std::vector<ParamRef>& targets)
{
    const auto label = labelInSentence (part.getProperty ("name", {}).toString());
    if (modulesOfType (document, objectType (part)).empty())
        return "There is no " + label + " in this patch.";
    if (targets.empty())
    {
        const auto kind = part.getProperty ("target", {}).toString().upToFirstOccurrenceOf (".", false, false);
        return "There is no " + (kind == "osc*" ? juce::String ("oscillator") : moduleWords (kind)) + " in this patch for "
               + withArticle (label) + " to move.";
    }
    juce::StringArray movers;
    if (const auto* routes = documentArray (document, "modulations"))
        for (const auto& route : *routes)
        {
            const auto from = route.getProperty ("from", {}).toString();
            for (const auto& target : targets)
                if (paramKey (target) == route.getProperty ("to", {}).toString() && findModule (document, from).isValid())
                    movers.addIfNotAlreadyThere (displayName (from));
        }
    const auto onEveryOscillator = part.getProperty ("target", {}).toString().startsWith ("osc*");
    const auto sentence = "No " + label + " moves " + (onEveryOscillator ? juce::String ("the pitch") : targetLabel (paramKey (targets.front())))
                          + " in this patch";
    if (movers.isEmpty())
        return sentence + ".";
    return sentence + ": " + joinNames (movers, " and ") + (movers.size() == 1 ? " moves it." : " move it.");
}

ChangeResult lessOfModulator (const juce::var& document, const juce::var& part, const Change& change, ChangeResult result)
{
    const auto name = part.getProperty ("name", {}).toString();
    juce::String scratch;
    const auto targets = existingModulatorTargets (document, part, change, chooseModulatorTarget (document, part, change, scratch));
    auto indices = modulationsFrom (document, objectType (part), targets);
    // "less lfo", "turn the modulation down": the LFO said by its own kind, with nothing named for
    // it to move, is every LFO the patch has, whatever each one moves (a vibrato, a pulse-width
    // sweep), not only one on the filter.
    if (indices.empty() && part.getProperty ("name", {}).toString() == "lfo" && (change.placement != 5 || change.items.empty()))
        indices = modulationsFrom (document, objectType (part));
    // No LFO on the pitch, but a chorus, whose moving delay wobbles the pitch: that chorus is the
    // vibrato the player hears (an organ's chorus-vibrato), and less of it is less vibrato.
    if (indices.empty() && change.kind == ChangeKind::less)
        if (const auto* heard = part.getProperty ("played_by", {}).getArray())
            for (const auto& kind : *heard)
                if (const auto other = findPart (kind.toString()); other.isObject() && hasModuleOfType (document, objectType (other)))
                {
                    auto less = lessOfModule (document, other, change, result);
                    if (! less.refused())
                        less.notes.add ("Nothing else moves the pitch here: the " + labelInSentence (kind.toString()) + " is the vibrato you hear");
                    return less;
                }
    if (indices.empty())
        return refuse (noneMovesIt (document, part, targets));

    // A part without a usable divisor would write infinities or NaN into the routes.
    const double factor = number (part.getProperty ("factor", {}));
    const bool usableFactor = std::isfinite (factor) && factor != 0.0;
    const auto* routes = documentArray (document, "modulations");
    bool anyNonZero = false;
    for (const auto index : eachOnce (indices))
    {
        const auto route = (*routes)[index];
        const double a = number (route.getProperty ("amount", {}));
        anyNonZero = anyNonZero || a != 0.0;
        if (! usableFactor)
            continue;
        const double n = a / factor;
        const double tolerance = std::abs (a) > 1.0 ? 1e-9 * std::abs (a) : 1e-9;
        if (std::isfinite (n) && std::abs (n - a) >= tolerance)
        {
            setAmount (route, n);
            result.addPath (modulationKey (route.getProperty ("from", {}).toString(), route.getProperty ("to", {}).toString()));
        }
    }
    if (result.changedPaths.isEmpty())
    {
        if (usableFactor && ! anyNonZero)
            return refuse (displayName ((*routes)[indices.front()].getProperty ("from", {}).toString())
                           + " already moves it by nothing: it cannot move less. \"remove the " + labelInSentence (name)
                           + "\" takes it out.");
        return refuse (partLabel (name) + " plays notes: its amount is not a depth. Change its steps instead.");
    }
    result.explanation = displayName ((*routes)[indices.front()].getProperty ("from", {}).toString()) + " moves it less now.";
    return result;
}

// Less of an EQ is less of what it does: every band that is on has its gain taken halfway back to
// flat; more of it takes each such gain half as far again from flat, within the band's range.
// Cuts have no gain and stay; a flat EQ leaves only a band to name, either way.
ChangeResult scaleEqBands (const ModuleRef& m, double factor, ChangeResult result)
{
    const auto type = objectType (m.module);
    const auto id = objectId (m.module);
    bool shaped = false;
    if (const auto* desc = findModuleDesc (type, m.side))
        for (const auto& p : desc->params)
        {
            if (! p.id.endsWith ("gain") && ! p.id.startsWith ("gain"))
                continue;
            const auto band = p.id.retainCharacters ("0123456789");
            if (band.isNotEmpty() && paramValueText (m, "on" + band) != "true")
                continue;
            const double w = paramValue (m, p.id);
            if (std::abs (w) < 0.05)
                continue;
            shaped = true;
            const double v = juce::jlimit ((double) p.min, (double) p.max, factor * w);
            if (std::abs (v - w) < 1e-9)
                continue;
            setModuleParam (m.module, p.id, v, {});
            result.addPath (id + "." + p.id);
        }
    if (result.changedPaths.isEmpty())
    {
        if (shaped)
            return refuse (displayName (id) + " already boosts and cuts as far as it goes: say which band to change, for example \"less highs\" or \"more lows\".");
        return refuse (displayName (id) + " is already flat: say which band to change, for example \"more highs\" or \"less lows\".");
    }
    result.explanation = displayName (id) + (factor < 1.0 ? ": its band gains are halfway back to flat." : ": its boosts and cuts go half as far again.");
    return result;
}

// The EQ a request for more or less EQ shapes: a simple one first, else the parametric one, the
// last or the numbered one where the request says which.
ModuleRef eqOfPatch (const juce::var& document, const Change& change)
{
    auto candidates = modulesOfType (document, "eq");
    if (candidates.empty())
        candidates = modulesOfType (document, "peq");
    if (candidates.empty())
        return {};
    if (change.ordinal < 0)
        return candidates.back();
    if (change.ordinal > 0)
        return candidates[std::min ((size_t) change.ordinal, candidates.size()) - 1];
    return candidates.front();
}

ChangeResult lessOfModule (const juce::var& document, const juce::var& part, const Change& change, ChangeResult result)
{
    const auto name = part.getProperty ("name", {}).toString();
    const auto label = labelInSentence (name);
    if (objectType (part) == "eq")
    {
        const auto eq = eqOfPatch (document, change);
        return eq.isValid() ? scaleEqBands (eq, 0.5, result) : refuse ("There is no " + label + " in this patch.");
    }
    auto candidates = part.getProperty ("kind", {}).toString() == "source" ? findSources (document, name)
                                                                          : modulesOfType (document, objectType (part));
    if (candidates.empty())
        return refuse ("There is no " + label + " in this patch.");
    keepTheOneNamed (document, candidates, change);
    // "less of the square oscillator": the one that plays the square, not the first one.
    if (change.valueKind == ValueKind::named && part.getProperty ("kind", {}).toString() == "source")
    {
        keepThosePlaying (document, candidates, change.value);
        if (candidates.empty())
            return refuse ("There is no " + change.value + " in this patch.");
    }
    ModuleRef m = candidates.front();
    if (change.ordinal < 0)
        m = candidates.back();
    else if (change.ordinal > 0)
        m = candidates[std::min ((size_t) change.ordinal, candidates.size()) - 1];
    const auto id = objectId (m.module);
    if (const auto t = objectType (m.module); t == "eq" || t == "peq")
        return scaleEqBands (m, 0.5, result);

    const auto* push = part.getProperty ("push", {}).getArray();
    if (push == nullptr)
        return refuse ("Click " + displayName (id) + " in the graph and turn its knobs: \"less\" is not clear for " + withArticle (label) + ".");

    // "a bit less" goes part of a step and "much less" further: the intensity words said with it
    // scale the step.
    const double share = juce::jlimit (0.1, 2.0, change.strength);
    for (const auto& entry : *push)
    {
        const auto s = entry.getProperty ("name", {}).toString();
        // A fully wet effect on a send stays so: dry sound let through its mix would double the
        // sound the main chain already plays. The send's level below turns it down instead.
        if (s.isEmpty() || (s == "mix" && m.send >= 0 && paramValue (m, s) >= 0.99))
            continue;
        const auto* q = findParamDesc (objectType (m.module), s, m.side);
        const double w = paramValue (m, s);
        const auto factor = entry.getProperty ("factor", {});
        if (isNumber (factor) && (double) factor == 0.0)
            continue; // a divisor of 0 would send the setting to the top of its range
        double d = isNumber (factor) ? w / (double) factor - w : -number (entry.getProperty ("by", {}));
        // A fixed step is lost where the setting is already far up (4 dB off a clipper driven by
        // 26 dB still clips as hard): "less_ratio" is the most of the value one step leaves.
        if (const auto ratio = entry.getProperty ("less_ratio", {}); isNumber (ratio))
            d = std::min (d, ((double) ratio - 1.0) * w);
        d *= share;
        const double t = w + d;
        double v = t;
        if (q != nullptr)
            v = d < 0.0 ? std::max (t, (double) q->min) : std::min (t, (double) q->max);
        if (s == "level" && d < 0.0)
            v = std::max (v, 0.6 * w);
        if (std::isfinite (v) && std::abs (v - w) >= 1e-9)
        {
            setModuleParam (m.module, s, v, {});
            result.addPath (id + "." + s);
        }
    }
    if (m.send >= 0)
        if (const auto* sends = documentArray (document, "sends"); sends != nullptr && m.send < sends->size())
        {
            const auto send = (*sends)[m.send];
            const auto level = send.getProperty ("level_db", {});
            send.getDynamicObject()->setProperty ("level_db", isNumber (level) ? std::max ((double) level - 3.0 * share, -60.0) : -3.0);
            result.addPath ("send." + objectId (send) + ".level_db");
        }
    if (result.changedPaths.isEmpty())
        return refuse (displayName (id) + " is already as low as it goes: \"remove the " + label + "\" takes it out.");
    result.explanation = displayName (id) + " is turned down. To take it out completely: \"remove the " + label + "\".";
    // "less key click" on a sample the patch calls Click: the title names the part the player named.
    const auto idWords = commands::tokenize (id);
    for (const auto& item : change.items)
        if (idWords.size() == 1 && commands::tokenize (item.text).contains (idWords[0]))
            result.title = "Less " + toLowerCaseText (displayName (id));
    // "less square" where two oscillators play: the part is the one playing the wave said, and
    // "oscillator" would not tell the player which one came down.
    if (change.valueKind == ValueKind::named && part.getProperty ("kind", {}).toString() == "source")
        result.title = "Less " + toLowerCaseText (change.value);
    return result;
}

void takeOut (ChangeResult& result, const juce::String& id, const juce::var& untouched)
{
    unrouteFromVcaGain (result.patch, id);
    result.notes.add ("Removed " + displayName (id) + ", with what it moved");
    removeOrphans (result, untouched, true);
}

// The kind of setting a route's parameter is: a pitch is also moved as a tune or a fine tune, a
// level as a gain, so that a vibrato on a string's tune is still a vibrato.
juce::String settingSense (const juce::String& param)
{
    if (param == "pitch" || param == "tune" || param == "fine" || param == "semi")
        return "pitch";
    if (param == "level" || param == "gain")
        return "level";
    return param;
}

// Every route of the modulator goes to a kind of setting other than the one the part moves
// (its "target", "osc*.pitch" for a vibrato), and it has at least one route. Only the movements
// of pitch, level and pan are that narrow: a wobble or a ramp is any such movement, whatever it
// moves ("stop the wobble" on a lead whose one LFO sweeps its vowel takes that LFO out).
bool movesOnlyOtherSettings (const juce::var& document, const ModuleRef& modulator, const juce::var& part)
{
    const auto sense = settingSense (part.getProperty ("target", {}).toString().fromLastOccurrenceOf (".", false, false));
    const auto* routes = documentArray (document, "modulations");
    if ((sense != "pitch" && sense != "level" && sense != "pan") || routes == nullptr)
        return false;
    bool any = false;
    for (const auto& route : *routes)
    {
        if (route.getProperty ("from", {}).toString() != objectId (modulator.module))
            continue;
        any = true;
        if (settingSense (route.getProperty ("to", {}).toString().fromLastOccurrenceOf (".", false, false)) == sense)
            return false;
    }
    return any;
}
} // namespace

void unrouteFromVcaGain (const juce::var& document, const juce::String& moduleId)
{
    juce::StringArray amplifiers;
    if (const auto* routes = documentArray (document, "modulations"))
        for (const auto& route : *routes)
        {
            const auto to = route.getProperty ("to", {}).toString();
            if (route.getProperty ("from", {}).toString() == moduleId && to.endsWith (".gain"))
                amplifiers.add (endpointModule (to));
        }
    auto handle = document;
    kt::removeModule (handle, moduleId);
    for (const auto& x : amplifiers)
    {
        const auto vca = findModule (document, x);
        if (! vca.isValid() || objectType (vca.module) != "vca")
            continue;
        bool stillMoved = false;
        if (const auto* routes = documentArray (document, "modulations"))
            for (const auto& route : *routes)
                stillMoved = stillMoved || route.getProperty ("to", {}).toString() == x + ".gain";
        if (! stillMoved)
            setModuleParam (vca.module, "gain", 1.0, {});
    }
}

ChangeResult retargetModulator (const juce::var& document, const juce::var& module, const ChangeItem& item, bool also,
                                const ChangeServices& services)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    const auto id = objectId (module);
    const auto type = objectType (module);
    const auto part = modulatorPart (type);
    if (! part.isObject())
        return refuse (displayName (id) + " does not move settings.");
    if (! also && shapesTheVolume (document, id, type))
        return refuse (displayName (id) + " shapes the volume of each note: moved elsewhere, there would be nothing to hear.");

    juce::StringArray oldTargets;
    auto handle = document;
    if (const auto* routes = documentArray (document, "modulations"))
        for (int i = routes->size() - 1; i >= 0; --i)
            if ((*routes)[i].getProperty ("from", {}).toString() == id)
            {
                oldTargets.add ((*routes)[i].getProperty ("to", {}).toString());
                if (! also)
                    kt::removeModulation (handle, i);
            }

    const auto idsBefore = moduleIds (document);
    Change request;
    request.target = part.getProperty ("name", {}).toString();
    request.placement = 5;
    request.another = true;
    request.items = { item };
    auto added = addOrChangeModulator (document, part, request, services);
    if (added.refused())
        return added;

    juce::String newId;
    for (const auto& ref : modulesOfType (added.patch, objectType (part)))
        if (! idsBefore.contains (objectId (ref.module)))
            newId = objectId (ref.module);
    if (newId.isEmpty())
        return refuse ("Could not move " + displayName (id) + ".");

    juce::StringArray newTargets;
    if (const auto* routes = documentArray (added.patch, "modulations"))
        for (const auto& route : *routes)
            if (route.getProperty ("from", {}).toString() == newId)
            {
                route.getDynamicObject()->setProperty ("from", id);
                const auto amount = route.getProperty ("amount", {});
                if (type == "shapes" && isNumber (amount))
                    setAmount (route, 2.0 * (double) amount);
                newTargets.add (route.getProperty ("to", {}).toString());
            }
    auto addedHandle = added.patch;
    kt::removeModule (addedHandle, newId);

    bool someNew = false;
    for (const auto& t : newTargets)
        someNew = someNew || ! oldTargets.contains (t);
    if (someNew)
    {
        if (also)
        {
            juce::StringArray kept;
            for (const auto& t : newTargets)
                if (! oldTargets.contains (t))
                    kept.add (t);
            newTargets = kept;
        }
    }
    else if (also || newTargets.size() == oldTargets.size())
        return refuse (displayName (id) + " already moves that.");

    ChangeResult result;
    result.patch = added.patch;
    for (const auto& path : added.changedPaths)
        if (! path.startsWith (newId) && ! path.startsWith ("mod." + newId + ">"))
            result.addPath (path);
    juce::StringArray labels;
    for (const auto& t : newTargets)
    {
        result.addPath (modulationKey (id, t));
        labels.add (targetLabel (t));
    }
    const auto list = labels.joinIntoString (", ");
    result.title = displayName (id) + " on " + list;
    if (also)
        result.explanation = displayName (id) + " also moves " + list + ".";
    else if (! oldTargets.isEmpty())
        result.explanation = displayName (id) + " now moves " + list + " instead of what it moved before.";
    else
        result.explanation = displayName (id) + " now moves " + list + ".";
    result.notes = added.notes;
    return result;
}

ChangeResult lessModulation (const juce::var& document, const juce::var& part, const Change& change)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    result.patch = document;
    result.title = "Less " + labelInSentence (part.getProperty ("name", {}).toString());
    if (part.getProperty ("kind", {}).toString() == "modulator")
        return lessOfModulator (document, part, change, result);
    return lessOfModule (document, part, change, result);
}

std::optional<ChangeResult> moreOfEq (const juce::var& document, const juce::var& part, const Change& change)
{
    const auto eq = eqOfPatch (document, change);
    if (! eq.isValid())
        return std::nullopt;
    ChangeResult result;
    result.patch = document;
    result.title = "More " + labelInSentence (part.getProperty ("name", {}).toString());
    return scaleEqBands (eq, 1.5, result);
}

ChangeResult removeModulator (const juce::var& document, const juce::var& part, const Change& change)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    result.patch = document;
    const auto untouched = copyDocument (document);
    const auto name = part.getProperty ("name", {}).toString();
    const auto label = labelInSentence (name);
    result.title = "Removed " + label;
    result.explanation = "Taken out of the patch. Undo puts it back.";
    const auto modules = modulesOfType (document, objectType (part));
    const auto noneSentence = "There is no " + label + " in this patch.";

    if ((bool) part.getProperty ("whole", false) && (change.placement != 5 || change.items.empty()))
    {
        ModuleRef m;
        if (change.ordinal > 0)
        {
            if ((int) modules.size() < change.ordinal)
                return refuse (modules.empty() ? noneSentence
                                               : "This patch has only " + valueParts ((int) modules.size(), label) + ".");
            m = modules[(size_t) change.ordinal - 1];
        }
        else if (change.ordinal < 0)
        {
            if (modules.empty())
                return refuse (noneSentence);
            m = modules.back();
        }
        else if (modules.size() == 1)
            m = modules.front();

        if (m.isValid())
        {
            const auto id = objectId (m.module);
            if (findLevelRoute (document, id))
                return refuse (displayName (id) + " shapes the volume of each note: without it there would be nothing to hear.");
            kt::removeModule (result.patch, id);
            result.notes.add ("Removed " + displayName (id) + ", with what it moved");
            removeOrphans (result, untouched, true);
            return result;
        }
    }

    // "stop the sweep" where the ramp is called Sweep: the module named is the one taken out.
    if (change.items.size() == 1)
        if (const auto named = findModule (document, change.items.front().text.replaceCharacter (' ', '_'));
            named.isValid() && objectType (named.module) == objectType (part))
        {
            const auto id = objectId (named.module);
            if (findLevelRoute (document, id))
                return refuse (displayName (id) + " shapes the volume of each note: without it there would be nothing to hear.");
            takeOut (result, id, untouched);
            return result;
        }

    juce::String scratch;
    const auto targets = existingModulatorTargets (document, part, change, chooseModulatorTarget (document, part, change, scratch));
    auto indices = modulationsFrom (document, objectType (part), targets);
    if (! indices.empty())
    {
        std::sort (indices.begin(), indices.end());
        indices.erase (std::unique (indices.begin(), indices.end()), indices.end());
        juce::StringArray sources;
        const auto* routes = documentArray (document, "modulations");
        for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        {
            sources.addIfNotAlreadyThere ((*routes)[*it].getProperty ("from", {}).toString());
            kt::removeModulation (result.patch, *it);
        }
        // The modulator is called by the word said, shortened ("wob" for the wobble, "vib" for
        // the vibrato): all it moves is that movement, so it goes whole.
        juce::StringArray said { name };
        for (const auto& item : change.items)
            said.add (item.text);
        const auto kind = objectType (part);
        const auto calledBy = [&said, &kind] (const juce::String& id)
        {
            // Not an id that is the kind's own word ("lfo"): "the lfo on the cutoff" is that route.
            for (const auto& word : said)
                if (id.length() >= 3 && ! id.startsWith (kind) && word.length() > id.length() && word.startsWith (id))
                    return true;
            return false;
        };
        for (const auto& id : sources)
        {
            if (! isUsedAsSource (result.patch, id))
            {
                kt::removeModule (result.patch, id);
                result.notes.add ("Removed " + displayName (id));
            }
            else if (calledBy (id))
            {
                kt::removeModule (result.patch, id);
                result.notes.add ("Removed " + displayName (id) + ", with what it moved");
            }
            else
                result.notes.add ("Kept " + displayName (id) + " (it moves other settings)");
        }
        removeOrphans (result, untouched, true);
        return result;
    }
    if (! change.items.empty())
        return refuse ("There is no " + label + " in this patch that moves it.");

    const auto partId = part.getProperty ("id", {}).toString();
    if (partId == "pump")
    {
        if (const auto* routes = documentArray (document, "modulations"))
            for (const auto& route : *routes)
            {
                const auto source = findModule (document, route.getProperty ("from", {}).toString());
                if (objectType (source.module) == "shapes" && isVcaGainRoute (document, route.getProperty ("to", {}).toString()))
                {
                    takeOut (result, objectId (source.module), untouched);
                    return result;
                }
            }
    }
    if (partId.isNotEmpty())
        for (const auto& id : moduleIds (document))
        {
            const auto rest = id.substring (partId.length());
            if (id.startsWith (partId) && (rest.isEmpty() || rest.containsOnly ("0123456789")) && findModule (document, id).isValid())
            {
                takeOut (result, id, untouched);
                return result;
            }
        }
    // The one module of the kind, moving a setting other than the kind's usual one, is still the
    // one asked for: saying there is none would be untrue. A part said by what it does ("no
    // vibrato") is that movement only: an LFO that flickers a pulse's width is no vibrato, and
    // taking it out would take away the sound's own motion.
    const bool saidByWhatItDoes = name != objectType (part);
    if (change.items.empty() && modules.size() == 1 && ! findLevelRoute (document, objectId (modules.front().module))
        && ! (saidByWhatItDoes && findModulatorsOn (document, part).empty() && movesOnlyOtherSettings (document, modules.front(), part)))
    {
        takeOut (result, objectId (modules.front().module), untouched);
        return result;
    }
    return refuse (noneSentence);
}
} // namespace kt::changes
