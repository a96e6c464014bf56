/*
 * Answers a request for a modulator by editing the patch in one of three ways: adding a new one,
 * moving existing routes further, or turning them the other way. addOrChangeModulator settles the
 * targets first, after adding a filter where brightness was asked for and the patch has neither
 * filter nor FM to give it, then looks for routes of the same kind into those targets and picks
 * the path. Parts are data: amounts, settings and reasons come from their properties, and a
 * missing one falls through to the next source. Refusals travel back as a ChangeResult, so later
 * steps have to check for them.
 */
#include "assistant/changes/Modulators.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/ModulatorTargets.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/TempoDivisions.h"
#include "patch/UnicodeText.h"

#include <cmath>

namespace kt::changes
{
namespace
{
juce::String lower (const juce::String& text) { return toLowerCaseText (text); }

juce::String targetLabel (const ParamRef& target)
{
    return displayName (objectId (target.module)) + " " + lower (paramLabel (target.param));
}

// Besides the three settings, the word itself must stand alone between spaces in the text:
// "timbres" does not match, and upper and lower case count.
bool mentionsTimbre (const ChangeItem& item)
{
    if (item.setting == "wave" || item.setting == "shape" || item.setting == "timbre")
        return true;
    return juce::StringArray::fromTokens (item.text, " ", {}).contains ("timbre");
}

// A missing or non-numeric property reads as 0.0, so callers can calculate with a part's data
// directly. Where 0 would do harm, as for the factor in deepen, the caller tests for it.
double number (const juce::var& value) { return isNumber (value) ? (double) value : 0.0; }

// Negates the amount of every route at the indices (each once) and lists its key.
void invertRoutes (ChangeResult& result, const std::vector<int>& indices)
{
    // Precondition: the indices were taken from this patch's modulations, so the array exists and
    // holds them. Neither is tested here.
    const auto* routes = documentArray (result.patch, "modulations");
    // An index listed twice would be negated twice and end where it began: 0.3 to -0.3 and back to
    // 0.3.
    for (const auto index : eachOnce (indices))
    {
        // A copied juce::var still refers to the same object, so setting the amount through this
        // local changes the route inside the patch.
        const auto route = (*routes)[index];
        setAmount (route, -number (route.getProperty ("amount", {})));
        result.addPath (modulationKey (route.getProperty ("from", {}).toString(), route.getProperty ("to", {}).toString()));
    }
}

// Keeps an "invert" that names nothing away from amplifier gains: a negative amount there closes
// the amplifier where the modulator used to open it. The module's type must be "vca", so a ".gain"
// on another type does not count.
bool isVcaGainRoute (const juce::var& document, const juce::String& to)
{
    return to.endsWith (".gain") && objectType (findModule (document, endpointModule (to)).module) == "vca";
}

// "Invert the LFO" with nothing named: the one modulator of the kind that moves something.
ChangeResult invertEveryRoute (ChangeResult result, const juce::var& part, const Change& change)
{
    const auto& patch = result.patch;
    const auto name = part.getProperty ("name", {}).toString();
    const auto type = part.getProperty ("type", {}).toString();
    const auto modules = modulesOfType (patch, type);
    const auto* routes = documentArray (patch, "modulations");
    // One entry for each route that qualifies, as source id and route index. A source with three
    // routes gives three entries, hence the candidates gathered without repeats below.
    std::vector<std::pair<juce::String, int>> pairs;
    if (routes != nullptr)
        for (int i = 0; i < routes->size(); ++i)
            for (const auto& ref : modules)
            {
                const auto route = (*routes)[i];
                if (route.getProperty ("from", {}).toString() == objectId (ref.module) && isNumber (route.getProperty ("amount", {}))
                    && ! isVcaGainRoute (patch, route.getProperty ("to", {}).toString()))
                    pairs.emplace_back (objectId (ref.module), i);
            }
    const auto noneSentence = "There is no " + labelInSentence (name) + " to invert in this patch.";
    if (pairs.empty())
        return refuse (noneSentence);
    juce::StringArray candidates;
    for (const auto& pair : pairs)
        candidates.addIfNotAlreadyThere (pair.first);

    juce::String chosen;
    // With an ordinal the player has chosen, so several candidates are no obstacle; without one,
    // more than one candidate has to be asked about.
    if (change.ordinal != 0)
    {
        // The ordinal counts the patch's modules of this type, including those that move nothing,
        // and a negative one means the last. With three LFOs, 2 picks the second, which is then
        // accepted only if it is among the candidates; the count does not skip ahead to the next
        // one that has a route.
        const int position = change.ordinal < 0 ? (int) modules.size() : change.ordinal;
        if (position >= 1 && position <= (int) modules.size() && candidates.contains (objectId (modules[(size_t) position - 1].module)))
            chosen = objectId (modules[(size_t) position - 1].module);
        else
            return refuse (noneSentence);
    }
    else if (candidates.size() > 1)
        return refuse ("Say which one to invert: for example \"invert " + lower (displayName (candidates[0])) + "\".");
    else
        chosen = candidates[0];

    // The chosen source's collected routes flip together, so their directions relative to each
    // other stay as they were.
    std::vector<int> indices;
    for (const auto& pair : pairs)
        if (pair.first == chosen)
            indices.push_back (pair.second);
    invertRoutes (result, indices);
    result.title = "Inverted " + labelInSentence (name);
    result.explanation = displayName (chosen) + " now moves what it moves the other way, by the same amount: what went up goes down.";
    return result;
}

// The new modulator's route amount for one target, before the request's strength.
struct RouteAmount
{
    double amount = 0.0;
    juce::String reason;
};

// Looks for the amount in a fixed order: the part's high-pass rule, its rule for time settings,
// its rule for this target, its own amount when the target is the default setting, then the
// language tables, and last a quarter of the parameter's span. The first source with a numeric
// amount wins. The reason is chosen separately afterwards, from the same rules or as a sentence
// built from the final number.
RouteAmount routeAmount (const juce::var& part, const ParamRef& target, const juce::String& modulatorType,
                         const juce::String& defaultSetting, const juce::var& onTarget, const juce::var& onTime,
                         double strength)
{
    const auto p = target.param;
    const auto type = objectType (target.module);
    const auto* q = findParamDesc (type, p, 0);
    // Stays void unless the target is the cutoff of a filter in an "hp" mode. Reading a property
    // of a void var gives the default back, so the checks below simply pass over it.
    juce::var highpass;
    if (p == "cutoff" && paramValueText (target, "mode").startsWith ("hp"))
        highpass = part.getProperty ("on_highpass", {});

    // Without a parameter description there is no range to limit against, and the amount goes
    // through unchanged.
    auto limited = [q] (double a) { return q != nullptr ? paramSpan (*q, SpanMode::limited, a) : a; };
    double a;
    if (isNumber (highpass.getProperty ("amount", {})))
        a = (double) highpass.getProperty ("amount", {});
    else if (q != nullptr && isNumber (onTime.getProperty ("amount", {})))
    {
        a = (double) onTime.getProperty ("amount", {});
        // When the scale is not 1, the listed amount gives only the direction and the size becomes
        // a quarter of the range: a listed -3 on a range from 0 to 8 becomes -2.
        if (q->scale != 1)
            a = (a < 0.0 ? -1.0 : 1.0) * ((double) q->max - (double) q->min) / 4.0;
    }
    else if (! isNumber (onTarget.getProperty ("amount", {})))
    {
        // "tune" shares the amounts of "pitch", so a part whose default setting is pitch uses its
        // own amount on a tuned resonator too. The reason below compares the real name, so "tune"
        // gets the built sentence there.
        const auto s = p == "tune" ? juce::String ("pitch") : p;
        if (s == defaultSetting)
            a = limited (number (part.getProperty ("amount", {})));
        else
        {
            const auto settings = languageData()["settings"];
            // Envelopes have a table of their own that is tried first, with the general one as
            // fallback. For other modulators both lookups read the general table.
            auto found = kindParamValue (settings[modulatorType == "env" ? "env_amounts" : "amounts"], type, s);
            if (! isNumber (found))
                found = kindParamValue (settings["amounts"], type, s);
            if (isNumber (found))
                a = limited ((double) found);
            else
                a = q != nullptr ? q->span() * 0.25 : 0.1;
        }
    }
    else
        a = limited ((double) onTarget.getProperty ("amount", {}));
    // A strength of 0 or below leaves the amount alone; 0.5 halves it. This comes before the text
    // is made, so a built sentence states the amount really written.
    if (strength > 0.0)
        a *= strength;

    juce::String shown, unit;
    if (q == nullptr)
        shown = shortNumber (std::abs (a));
    else if (q->kind != Frequency && (q->unit == "st" || q->unit == "ct"))
    {
        // Semitones and cents are shown as they are, without a sign, because the listener can
        // judge them directly.
        shown = shortNumber (std::abs (a));
        unit = " " + q->unit;
    }
    else
    {
        // Other ranges are told as a share of the span: an amount of -0.25 on a span of 1 reads
        // "25 % of its range". The floor of 1e-6 keeps an empty span from dividing by zero.
        shown = shortNumber (std::round (std::abs (a) / std::max (1e-6, q->span()) * 100.0));
        unit = " % of its range";
    }

    RouteAmount out;
    out.amount = a;
    // The first rule that carries a text reason supplies it and ends the method, so the part's
    // general reason and the built sentence are used only when the three rules are silent.
    for (const auto& source : { highpass, onTime, onTarget })
        if (source.getProperty ("amount_why", {}).isString())
        {
            out.reason = source.getProperty ("amount_why", {}).toString();
            return out;
        }
    if (p == defaultSetting)
        out.reason = part.getProperty ("amount_why", {}).toString();
    else
        out.reason = "Moves " + displayName (objectId (target.module)) + " " + lower (paramLabel (p)) + " by " + shown + unit
                     + (modulatorType == "lfo" ? " each way." : " on each note.");
    return out;
}
} // namespace

// Precondition: existing is not empty and its indices lie within the patch's modulations, since
// the first one is read at once to name the source. Repeated indices are allowed and count once;
// otherwise the factor would be applied twice.
ChangeResult deepen (ChangeResult result, const juce::var& part, const std::vector<int>& existing)
{
    const auto* routes = documentArray (result.patch, "modulations");
    const auto firstFrom = (*routes)[existing.front()].getProperty ("from", {}).toString();
    // A part without a usable multiplier would set every route to 0 (or NaN) for "more".
    const double factor = number (part.getProperty ("factor", {}));
    const bool usableFactor = std::isfinite (factor) && factor != 0.0;
    const double limit = number (part.getProperty ("limit", {}));
    // The result may arrive with paths already in it, from a filter added first. Comparing counts
    // therefore tells whether a route changed here, which testing for an empty list would not.
    const auto pathsBefore = result.changedPaths.size();
    for (const auto index : eachOnce (existing))
    {
        const auto route = (*routes)[index];
        if (! usableFactor)
            break;
        const double a = number (route.getProperty ("amount", {}));
        double n = factor * a;
        // Growth stops at the limit, but a route already past it is not pulled back. With factor
        // 1.5 and limit 0.5, 0.4 would reach 0.6 and stops at 0.5, -0.4 stops at -0.5, and 0.7
        // stays at 0.7.
        if (std::abs (n) > std::abs (a) && std::abs (n) > limit)
            n = std::copysign (std::max (limit, std::abs (a)), n);
        // A route held by the limit, or one with amount 0, comes out unchanged and is not listed;
        // if no route passes this test, the request is refused below.
        if (std::isfinite (n) && std::abs (n - a) >= 1e-9)
        {
            setAmount (route, n);
            result.addPath (modulationKey (route.getProperty ("from", {}).toString(), route.getProperty ("to", {}).toString()));
        }
    }
    if (result.changedPaths.size() == pathsBefore)
    {
        // An envelope at its full depth still sweeps further in time: its decay is the way on.
        if (objectType (findModule (result.patch, firstFrom).module) == "env")
            return refuse ("It already moves as far as it goes: for a longer sweep, say \"longer "
                           + lower (displayName (firstFrom)) + "\".");
        return refuse ("It already moves as far as it goes.");
    }
    result.title = "More " + labelInSentence (part.getProperty ("name", {}).toString());
    result.explanation = displayName (firstFrom) + " already moved it: it moves further now.";
    return result;
}

namespace
{
// The settings of the part's variant the request named ("a slow LFO"), as a settings list.
const juce::Array<juce::var>* variantSettings (const juce::var& part, const Change& change)
{
    // Null means there is nothing to apply: no variant was asked for, or the part has no list
    // under that name. Callers test for it.
    if (change.variant.isEmpty())
        return nullptr;
    return detail::memberNamed (part.getProperty ("variants", {}), change.variant).getArray();
}

// What sets a modulator's speed: its note value when it runs in time with the tempo, else its rate.
juce::String timingParam (const ModuleRef& ref)
{
    // Only the setting in force is returned. Changing the rate of a modulator that follows the
    // tempo would leave its speed as it is.
    return paramValueText (ref, "sync") == "true" ? "division" : "rate";
}

// "slow filter movement" where an LFO already moves the filter: one faster than the variant
// asks slows to it as well as moving further.
void slowToVariant (ChangeResult& result, const juce::var& part, const Change& change, const juce::String& source)
{
    const auto* settings = variantSettings (part, change);
    const auto ref = findModule (result.patch, source);
    // Runs after deepen, so a refusal from there must be left untouched, its sentence included.
    if (result.refused() || settings == nullptr || ! ref.module.isObject())
        return;
    const auto param = timingParam (ref);
    for (const auto& s : *settings)
    {
        // A variant that lists only a rate leaves a modulator running in tempo alone, because its
        // timing setting is the division.
        if (s.getProperty ("name", {}).toString() != param)
            continue;
        const auto wanted = s.getProperty ("value", {});
        // Slower means more beats for a division and a smaller number for a rate: 4 beats against
        // 1 is slower, as is a rate of 0.5 against 2. A modulator already as slow as the variant
        // keeps its speed.
        const bool slower = param == "division" ? divisionBeats (divisionIndex (wanted.toString())) > divisionBeats (divisionIndex (paramValueText (ref, param)))
                                                : isNumber (wanted) && (double) wanted < paramValue (ref, param);
        if (! slower)
            return;
        setModuleParam (ref.module, param, wanted, s.getProperty ("why", {}).toString());
        result.addPath (source + "." + param);
        // Replaces the sentence deepen wrote, which mentions only the depth.
        result.explanation = displayName (source) + " already moved it: it moves further now, and slower.";
    }
}

// A new modulator with the part's settings, shaped to the situation, routed to every target.
ChangeResult addNewModulator (ChangeResult result, const juce::var& part, const Change& change, const std::vector<ParamRef>& targets,
                              const juce::String& defaultSetting)
{
    const auto name = part.getProperty ("name", {}).toString();
    const auto type = objectType (part);
    const auto id = freeModuleId (result.patch, type);
    const auto module = makeModuleVar (id, type);
    // Settings go on in layers, and a later layer overwrites the same name from an earlier one:
    // the part's own, those for the target, those for time settings or short sounds, and last the
    // variant's rate.
    applyModuleSettings (result, module, part.getProperty ("settings", {}), {});
    // The targets must not be empty. The first one alone selects this rule, and the rule then
    // serves each of them. The "?" stands in for an empty name because a juce::Identifier may not
    // be empty.
    const auto onTarget = part.getProperty ("on_target", {}).getProperty (juce::Identifier (targets.front().param.isEmpty() ? "?" : targets.front().param), {});
    applyModuleSettings (result, module, onTarget.getProperty ("settings", {}), {});

    // The time rule needs two things: no numeric amount in the target's own rule, and time
    // settings throughout the targets. One cutoff among them switches it off for the whole
    // request.
    bool onTimeRule = ! isNumber (onTarget.getProperty ("amount", {}));
    for (const auto& t : targets)
        onTimeRule = onTimeRule && isTimeParam (t);
    const auto onTime = onTimeRule ? part.getProperty ("on_time", {}) : juce::var();
    if (onTimeRule)
        applyModuleSettings (result, module, onTime.getProperty ("settings", {}), {});
    else if (const auto onShort = part.getProperty ("on_short", {}); onShort.isObject())
    {
        // The short-sound settings apply when the patch has at least one envelope on the level and
        // each such envelope is short: sustain at most 0.05 and decay at most this bound. With a
        // bound of 300, a decay of 200 with no sustain passes, while a second envelope with a
        // decay of 400 rules the settings out.
        const double under = number (onShort.getProperty ("under_ms", {}));
        bool sawLevelEnvelope = false, allShort = true;
        for (const auto& env : modulesOfType (result.patch, "env"))
        {
            if (! findLevelRoute (result.patch, objectId (env.module)))
                continue;
            if (paramValue (env, "sustain") > 0.05 || paramValue (env, "decay") > under)
            {
                allShort = false;
                break;
            }
            sawLevelEnvelope = true;
        }
        if (allShort && sawLevelEnvelope)
            applyModuleSettings (result, module, onShort.getProperty ("settings", {}), {});
    }
    // "a slow LFO": the variant's speed over the part's (a new one runs free: its rate).
    if (const auto* settings = variantSettings (part, change))
        for (const auto& s : *settings)
            if (s.getProperty ("name", {}).toString() == "rate")
            {
                setModuleParam (module, "rate", s.getProperty ("value", {}), s.getProperty ("why", {}).toString());
                result.addPath (id + ".rate");
            }
    // The module enters the patch before its routes, so each route's "from" names a module that is
    // already there.
    editableArray (result.patch, "modules")->add (module);

    juce::StringArray titleLabels, titleParams;
    for (const auto& t : targets)
    {
        const auto x = t.module;
        const auto p = t.param;
        const auto targetMode = part.getProperty ("target_mode", {});
        if (targetMode.isObject() && p == defaultSetting)
        {
            const auto param = targetMode.getProperty ("param", {}).toString();
            const auto value = targetMode.getProperty ("value", {});
            // A low pass of another slope is already heard as brightness: it stays as it is.
            bool kept = false;
            if (const auto* keptModes = targetMode.getProperty ("kept", {}).getArray())
                kept = keptModes->contains (juce::var (paramValueText (t, param)));
            // A mode that already matches is not written again, so the setting keeps its present
            // reason and is not reported as changed.
            if (param.isNotEmpty() && ! kept && paramValueText (t, param) != value.toString())
            {
                setModuleParam (x, param, value, targetMode.getProperty ("why", {}).toString());
                result.addPath (objectId (x) + "." + param);
            }
        }
        // Only a low pass opened beyond "above" is brought to "set". With 8000 and 4000 as those
        // values, a cutoff of 12000 goes to 4000 and one of 6000 stays. The mode step has to come
        // first: this test and the high-pass test in routeAmount both read the mode as it is now.
        const auto openLimit = part.getProperty ("open_limit", {});
        if (openLimit.isObject() && p == "cutoff" && paramValue (t, "cutoff") > number (openLimit.getProperty ("above", {}))
            && paramValueText (t, "mode").startsWith ("lp"))
        {
            setModuleParam (x, "cutoff", openLimit.getProperty ("set", {}), openLimit.getProperty ("why", {}).toString());
            result.addPath (paramKey (t));
        }

        const auto amount = routeAmount (part, t, type, defaultSetting, onTarget, onTime, change.strength);
        auto* route = new juce::DynamicObject();
        route->setProperty ("from", id);
        route->setProperty ("to", paramKey (t));
        route->setProperty ("amount", amount.amount);
        route->setProperty ("why", amount.reason);
        editableArray (result.patch, "modulations")->add (juce::var (route));
        result.addPath (modulationKey (id, paramKey (t)));
        titleLabels.addIfNotAlreadyThere (targetLabel (t));
        titleParams.addIfNotAlreadyThere (p);
    }

    // Several modules moved at the same parameter share one label: the pitch of two oscillators is
    // titled once, after "the", instead of naming both oscillators.
    if (titleLabels.size() > 1 && titleParams.size() == 1)
        titleLabels = juce::StringArray ("the " + lower (paramLabel (titleParams[0])));
    result.title = "Added " + labelInSentence (name) + (titleLabels.isEmpty() ? juce::String() : " on " + titleLabels.joinIntoString (", "));
    result.explanation = part.getProperty ("why", {}).toString();
    return result;
}

} // namespace

// A parameter without a description counts as not being a time setting.
bool isTimeParam (const ParamRef& target)
{
    const auto* desc = findParamDesc (objectType (target.module), target.param, 0);
    return desc != nullptr && desc->logOffset > 0.0f;
}

bool matchesLfoPreset (const juce::var& document, const juce::var& part, int routeIndex)
{
    if (objectType (part) != "lfo" || part.getProperty ("target", {}).toString() != "osc*.pitch")
        return true;
    juce::var route;
    if (const auto* routes = documentArray (document, "modulations"); routes != nullptr && routeIndex >= 0 && routeIndex < routes->size())
        route = (*routes)[routeIndex];
    const auto source = findModule (document, route.getProperty ("from", {}).toString());
    const auto shape = paramValueText (source, "shape");
    // Steady means running free at a rate below 3. One that follows the tempo is not steady,
    // whatever its rate says.
    const bool steady = paramValueText (source, "sync") != "true" && paramValue (source, "rate") < 3.0;
    const auto id = objectId (part);
    if (id == "human")
        return shape == "random";
    if (id == "wow")
        return steady || shape == "random";
    // What remains is the faster kind. A sine running free at 6 matches here and one at 0.5 does
    // not, so asking for this preset beside a slow drift adds a second LFO instead of deepening
    // the drift.
    return ! steady && shape != "random";
}

ChangeResult addOrChangeModulator (const juce::var& document, const juce::var& part, const Change& change,
                                   const ChangeServices& services)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    result.patch = document;
    const auto name = part.getProperty ("name", {}).toString();
    const auto type = objectType (part);
    const auto target = part.getProperty ("target", {}).toString();
    // "osc*.pitch" gives "pitch". A target without a dot gives an empty name, so a named parameter
    // does not match it as the default.
    const auto defaultSetting = target.containsChar ('.') ? target.fromFirstOccurrenceOf (".", false, false) : juce::String();
    // In other placements the item stays empty, and the tests below then treat the request as one
    // that names no place.
    const ChangeItem item = change.placement == 5 && ! change.items.empty() ? change.items.front() : ChangeItem {};

    const bool brightness = namesMissingFilter (result.patch, item)
                            || (change.items.empty() && target.startsWith ("filter.") && ! hasModuleOfType (result.patch, "filter"));
    // An inversion skips this: a filter added now would have no route to turn round.
    if (brightness && ! change.invert)
    {
        if (findFmCarriers (result.patch).empty())
        {
            Change addFilter;
            addFilter.target = "filter";
            const auto added = applyFirst (result.patch, addFilter, services);
            if (added.refused())
                return added;
            if (! added.patch.isObject())
                return refuse (cannotApplySentence);
            // The patch with the filter has to be in place before the targets are chosen, or the
            // new filter could not be among them.
            result.patch = added.patch;
            result.addPaths (added.changedPaths);
            result.notes.add ("No filter in this patch: one was added first.");
        }
        else
            result.notes.add ("No filter in this patch: its brightness comes from the FM depth.");
    }

    juce::String refusal;
    const auto targets = chooseModulatorTarget (result.patch, part, change, refusal);

    // Comes before the refusal for empty targets, because an inversion that names nothing may
    // still find its modulator on some setting other than the default.
    if (change.invert && item.setting.isEmpty() && item.module.isEmpty() && ! change.another
        && modulationsFrom (result.patch, type, targets).empty())
        return invertEveryRoute (result, part, change);

    if (targets.empty())
        return refuse (refusal.isNotEmpty() ? refusal : "There is nothing for " + withArticle (labelInSentence (name)) + " to move.");

    juce::StringArray labels;
    for (const auto& t : targets)
        labels.add (targetLabel (t));
    if (mentionsTimbre (item))
        result.notes.add ("The timbre moves through " + labels.joinIntoString (", ") + ".");

    // "Another" goes straight past the existing routes, so a second modulator is added even where
    // one already moves the target.
    if (! change.another)
    {
        std::vector<int> existing;
        // The search covers more places than the new route would go to, and the preset test then
        // drops LFOs of a different character on the same pitch.
        for (const auto index : modulationsFrom (result.patch, type, existingModulatorTargets (result.patch, part, change, targets)))
            if (matchesLfoPreset (result.patch, part, index))
                existing.push_back (index);
        if (! existing.empty())
        {
            const auto already = part.getProperty ("already", {});
            // "add vibrato" on a sound that has it says so; "more vibrato" deepens it.
            if (already.isString() && change.kind != ChangeKind::more && targets.front().param == defaultSetting)
                return refuse (already.toString());
            const auto* routes = documentArray (result.patch, "modulations");
            const auto firstFrom = (*routes)[existing.front()].getProperty ("from", {}).toString();
            if (change.invert)
            {
                invertRoutes (result, existing);
                result.title = "Inverted " + labelInSentence (name);
                result.explanation = displayName (firstFrom) + " now moves it the other way, by the same amount: what went up goes down.";
                return result;
            }
            // Depth first, then speed: slowToVariant relies on seeing whether deepen refused, and
            // its explanation has to be the last one written.
            auto deeper = deepen (result, part, existing);
            slowToVariant (deeper, part, change, firstFrom);
            return deeper;
        }
    }

    if (change.invert)
        return refuse ("There is no " + labelInSentence (name) + " to invert in this patch.");

    return addNewModulator (result, part, change, targets, defaultSetting);
}
} // namespace kt::changes
