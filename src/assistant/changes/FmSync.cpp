/*
 * Adds, scales, retunes and removes frequency modulation between oscillators, and sets up, deepens
 * or removes hard sync. changeFm chooses between addFm, scaleFm and removeFm by the kind of
 * request and by which carriers already have FM; setFmRatio retunes existing modulators through
 * eachFmPair and tuneAbove. changeSync finds a follower and a leader, adding an oscillator through
 * the services when no pair fits. The functions returning an optional give nothing when the
 * request is not theirs, and a refusal when it is but cannot be met. changeFm and changeSync edit
 * the document they are given, while the ratio and sweep functions work on a copy.
 */
#include "assistant/changes/FmSync.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/Macros.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/RemoveSources.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/PatchEdits.h"

#include <cmath>
#include <functional>
#include <optional>

namespace kt::changes
{
namespace
{
// Nearest whole number, halves to the even neighbour.
double roundHalfEven (double value)
{
    const auto low = std::floor (value);
    const auto diff = value - low;
    // A tie goes up only from an odd number: 2.5 gives 2 and 3.5 gives 4. The test is against
    // zero, not one, because fmod of a negative odd number is -1; so -2.5 gives -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod (low, 2.0) != 0.0))
        return low + 1.0;
    return low;
}

// The oscillator's static tuning in semitones: octave, semitones, cents and its pitch offset.
double tuningOf (const ModuleRef& osc)
{
    // For example, one octave, 7 semitones and 50 cents with no pitch offset make 19.5.
    return 12.0 * paramValue (osc, "octave") + paramValue (osc, "semi") + paramValue (osc, "fine") / 100.0
           + paramValue (osc, "pitch");
}

// Tunes the oscillator `semitones` above the note in octaves, semitones (0 to 11) and cents
// (rounded, halves to even); its pitch offset stays and counts. Names the settings it changed.
juce::StringArray tuneAbove (const ModuleRef& osc, double semitones, const juce::String& reason)
{
    // The pitch offset is taken out first, because tuningOf adds it back. A ratio of 3.5 is 21.688
    // semitones: octave 1, 9 semitones and 69 cents. Rounding down keeps the semitones from going
    // negative below the note: a ratio of 0.75 is -4.98, which becomes octave -1, 7 semitones and
    // 2 cents.
    const double x = semitones - paramValue (osc, "pitch");
    const double octave = std::floor (x / 12.0);
    const double rest = x - 12.0 * octave;
    double semi = std::floor (rest);
    double fine = roundHalfEven (100.0 * (rest - semi));
    // Rounding can fill up the cents: 6.996 semitones first gives 6 and 100 cents, which is
    // carried over to 7 and 0.
    if (fine >= 100.0)
    {
        semi += 1.0;
        fine -= 100.0;
    }
    juce::StringArray changed;
    // Values that already match are not written or named, so a caller that collects these names
    // can tell from an empty list that nothing moved.
    for (const auto& [name, value] : { std::pair { "octave", octave }, std::pair { "semi", semi }, std::pair { "fine", fine } })
        if (std::abs (paramValue (osc, name) - value) > 1e-9)
        {
            setModuleParam (osc.module, name, (int) value, reason);
            changed.add (name);
        }
    return changed;
}

// One new sine oscillator and one envelope serve all the carriers. The carriers were collected
// before the new oscillator existed, so it is not among them and does not modulate itself.
ChangeResult addFm (ChangeResult result, const juce::var& part, const std::vector<ModuleRef>& carriers)
{
    auto& patch = result.patch;
    const auto ratioValue = part.getProperty ("ratio", {});
    // A missing, non-numeric or non-positive ratio falls back to 3.5, since the logarithm below
    // needs a number above zero.
    const double ratio = isNumber (ratioValue) && (double) ratioValue > 0.0 ? (double) ratioValue : 3.5;
    const auto oscId = freeModuleId (patch, "osc");
    const auto osc = makeModuleVar (oscId, "osc");
    setModuleParam (osc, "wave", "sine", "A pure sine: the overtones come from the modulation alone.");
    tuneAbove (ModuleRef { osc }, 12.0 * std::log2 (ratio), "At " + shortNumber (ratio) + " times the frequency of the note.");
    editableArray (patch, "modules")->add (osc);
    result.addPath (oscId);

    const auto envId = freeModuleId (patch, "env");
    const auto env = makeModuleVar (envId, "env");
    setModuleParam (env, "attack", 0, {});
    setModuleParam (env, "decay", 450, {});
    setModuleParam (env, "sustain", 0.25, {});
    setModuleParam (env, "release", 400, {});
    editableArray (patch, "modules")->add (env);

    bool anyHarsh = false;
    for (const auto& carrier : carriers)
    {
        const auto id = objectId (carrier.module);
        const auto wave = paramValueText (carrier, "wave");
        // A saw or square is already rich in overtones, so it gets a depth of 0.4 instead of 1.
        // Wavetable carriers are not tested for this and get the full depth.
        const bool harsh = objectType (carrier.module) == "osc" && (wave == "saw" || wave == "square");
        anyHarsh = anyHarsh || harsh;
        addConnection (patch, oscId, id, "fm");
        setModuleParam (carrier.module, "fm_depth", harsh ? 0.4 : 1.0, "How much the modulator bends the wave of this oscillator.");
        result.addPath (id + ".fm_depth");
        double amount = harsh ? 0.8 : 1.5;
        // When the setting's description has scale 1, the envelope amount is a quarter of the
        // setting's span instead, for soft and harsh waves alike.
        if (const auto* d = findParamDesc (objectType (carrier.module), "fm_depth", 0); d != nullptr && d->scale == 1)
            amount = d->span() * 0.25;
        auto* route = new juce::DynamicObject();
        route->setProperty ("from", envId);
        route->setProperty ("to", id + ".fm_depth");
        route->setProperty ("amount", amount);
        route->setProperty ("why", "The strike is brighter than the tail.");
        editableArray (patch, "modulations")->add (juce::var (route));
        result.addPath (modulationKey (envId, id + ".fm_depth"));
    }
    // Lowered once per output, however many carriers were modulated: -3 dB becomes -5 dB.
    for (const auto& output : modulesOfType (patch, "output"))
    {
        setModuleParam (output.module, "level", paramValue (output, "level") - 2.0, "2 dB lower: FM makes the peaks taller.");
        result.addPath (objectId (output.module) + ".level");
    }
    result.title = "Added " + labelInSentence (part.getProperty ("label", {}).toString());
    result.explanation = part.getProperty ("why", {}).toString();
    if (anyHarsh)
        result.notes.add ("On a saw or a square, FM turns harsh quickly: kept light. For a pure bell: \"make osc 1 a sine\".");
    return result;
}

ChangeResult scaleFm (ChangeResult result, const std::vector<ModuleRef>& fmCarriers, bool more, double strength)
{
    // The strength is an exponent, so a strength of 2 equals two steps of 1: 2.25 times the depth
    // for more, a quarter of it for less.
    const double factor = std::pow (more ? 1.5 : 0.5, strength);
    for (const auto& carrier : fmCarriers)
    {
        const auto id = objectId (carrier.module);
        const double old = paramValue (carrier, "fm_depth");
        // Going up, the larger of a fixed step and the factor wins, because multiplying alone
        // would leave a depth of 0 at 0. At strength 1, 0 goes to 0.5, 0.6 to 1.1 and 2 to 3; 8
        // would give 12 and stops at 10.
        const double next = more ? std::min (10.0, std::max (old + 0.5 * strength, old * factor)) : old * factor;
        if (std::isfinite (next) && std::abs (next - old) > 1e-9)
        {
            setModuleParam (carrier.module, "fm_depth", next, {});
            result.addPath (id + ".fm_depth");
        }
        // Routes into the depth are scaled by the same factor, so the movement stays in proportion
        // to the base depth. Their sign is kept, an amount of 0 stays 0, and the range is -10 to
        // 10.
        if (const auto* routes = documentArray (result.patch, "modulations"))
            for (const auto& route : *routes)
            {
                if (route.getProperty ("to", {}).toString() != id + ".fm_depth")
                    continue;
                const auto amount = route.getProperty ("amount", {});
                const double a = isNumber (amount) ? (double) amount : 0.0;
                const double n = juce::jlimit (-10.0, 10.0, a * factor);
                if (std::isfinite (n) && std::abs (n - a) >= 1e-9)
                {
                    setAmount (route, n);
                    result.addPath (modulationKey (route.getProperty ("from", {}).toString(), id + ".fm_depth"));
                }
            }
    }
    // No changed path means every depth and route was already at its limit or at zero, so the step
    // had no effect.
    if (result.changedPaths.isEmpty())
        return refuse (more ? "The FM already goes as far as it can." : "The FM is already off: \"remove fm\" takes its cables away.");
    result.title = more ? "More FM" : "Less FM";
    result.explanation = more ? "Deeper frequency modulation: more overtones, brighter and more metallic."
                              : "Less frequency modulation: fewer overtones, a rounder tone.";
    return result;
}

ChangeResult removeFm (ChangeResult result, const std::vector<ModuleRef>& fmCarriers)
{
    if (fmCarriers.empty())
        return refuse ("This patch has no FM to remove.");
    // Taken before any cable or route goes, so that removeMacros is given the macros that were in
    // use beforehand.
    const auto macros = usedMacros (result.patch);
    juce::StringArray modulators;
    for (const auto& carrier : fmCarriers)
    {
        const auto id = objectId (carrier.module);
        if (auto* cables = editableArray (result.patch, "connections"))
            for (int i = cables->size() - 1; i >= 0; --i)
                if ((*cables)[i].getProperty ("to", {}).toString() == id + ".fm")
                {
                    // A modulator can feed several carriers, as the one from addFm does, so its
                    // name is kept once. The list grows over all carriers and goes to removeMacros
                    // after the last one.
                    modulators.addIfNotAlreadyThere ((*cables)[i].getProperty ("from", {}).toString());
                    cables->remove (i);
                }
        removeFmInto (result.patch, carrier.module, modulators);
        result.addPath (id + ".fm_depth");
    }
    removeMacros (result, modulators, macros, "which only drove the FM");
    result.title = "No FM";
    result.explanation = "No frequency modulation: the overtones it added are gone, the tone is that of the waves alone.";
    return result;
}
} // namespace

ChangeResult changeFm (const juce::var& document, const juce::var& part, const Change& change)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    result.patch = document;
    // Oscillators and wavetables can both be carriers, but only those that findConnectedModules
    // returns; one left unconnected gets no FM.
    auto carriers = findConnectedModules (document, "osc");
    for (auto& ref : findConnectedModules (document, "wavetable"))
        carriers.push_back (ref);
    if (carriers.empty())
        return refuse ("FM needs an oscillator to modulate, and this patch has none: \"add an oscillator\" first.");
    std::vector<ModuleRef> fmCarriers;
    for (const auto& ref : carriers)
        if (hasFm (document, ref.module))
            fmCarriers.push_back (ref);

    // Removing and lessening are settled first. Any other kind of request ends below: it starts FM
    // when there is none or another modulator is asked for, and otherwise deepens what is there.
    if (change.kind == ChangeKind::remove)
        return removeFm (result, fmCarriers);
    if (change.kind == ChangeKind::less)
    {
        if (fmCarriers.empty())
            return refuse ("This patch has no FM to turn down.");
        return scaleFm (result, fmCarriers, false, change.strength);
    }
    if (fmCarriers.empty() || change.another)
        return addFm (result, part, carriers);
    return scaleFm (result, fmCarriers, true, change.strength);
}

namespace
{
// Calls `visit` with each oscillator that drives another's FM input and that carrier; false when
// no oscillator does.
bool eachFmPair (const juce::var& patch, const std::function<void (const ModuleRef& carrier, const ModuleRef& modulator)>& visit)
{
    bool found = false;
    for (const auto* type : { "osc", "wavetable" })
        for (const auto& carrier : modulesOfType (patch, type))
            for (const auto index : connectionsInto (patch, objectId (carrier.module) + ".fm"))
            {
                // The positions were collected before this loop, so visit may change settings but
                // must not add or remove cables.
                const auto from = documentElement (patch, "connections", index).getProperty ("from", {}).toString();
                const auto modulator = findModule (patch, from);
                // Wavetables count as carriers here but not as modulators, so a cable from one is
                // passed over and does not count as found.
                if (! modulator.isValid() || objectType (modulator.module) != "osc")
                    continue;
                // Set before the visit, so a pair that visit leaves alone still counts. The
                // callers need this to tell "no FM here" from "nothing to change".
                found = true;
                visit (carrier, modulator);
            }
    return found;
}

// The ratio a player steps to when no number is said: the next whole ratio up or down (a bell's 3.5
// goes to 4 or 3); under 1 the steps are halvings, down to the lowest ratio, 0.1.
double nextRatio (double ratio, int way)
{
    // Tunings are stored in whole cents, so a ratio rarely reads back exactly. A ratio of 5 comes
    // back as about 4.9991; without the slack, the next step up would be 5 again instead of 6.
    constexpr double slack = 1.0e-3;
    // Below 1 the step goes to the next power of two: 0.3 goes to 0.5, and 0.5 to 1. From 1
    // upwards it goes to the next whole number: 3.5 goes to 4.
    if (way > 0)
        return ratio < 1.0 - slack ? std::min (1.0, std::exp2 (std::floor (std::log2 (ratio) + slack) + 1.0))
                                   : std::floor (ratio + slack) + 1.0;
    if (ratio > 1.0 + slack)
        return std::ceil (ratio - slack) - 1.0;
    // Reached at 1 or below: 1 goes to 0.5 and 0.3 to 0.25. From 0.125 the next halving would be
    // 0.0625, so the result is held at 0.1.
    return std::max (0.1, std::exp2 (std::ceil (std::log2 (ratio) - slack) - 1.0));
}

// Each oscillator that drives another's FM input, tuned to the next ratio over its carrier.
// Nothing when no oscillator does (the request is a compressor's).
std::optional<ChangeResult> stepFmRatio (const juce::var& document, int way)
{
    ChangeResult result;
    result.patch = copyDocument (document);
    juce::StringArray ratios;
    const bool found = eachFmPair (result.patch, [&] (const ModuleRef& carrier, const ModuleRef& modulator)
    {
        // The ratio comes from the distance between the two tunings, not from the modulator alone.
        // With the carrier at 12 semitones and the modulator at 33.69, the distance of 21.69 is a
        // ratio of about 3.5.
        const double now = std::exp2 ((tuningOf (modulator) - tuningOf (carrier)) / 12.0);
        const double ratio = nextRatio (now, way);
        // A step past 32, or one too small to matter, leaves this pair as it is. If that holds for
        // every pair, no path is recorded and the request is refused below.
        if (ratio > 32.0 || std::abs (ratio - now) < 1.0e-3 * now)
            return;
        const auto reason = "At " + shortNumber (ratio) + " times the frequency of " + displayName (objectId (carrier.module)) + ".";
        for (const auto& name : tuneAbove (modulator, tuningOf (carrier) + 12.0 * std::log2 (ratio), reason))
            result.addPath (objectId (modulator.module) + "." + name);
        ratios.addIfNotAlreadyThere (shortNumber (ratio));
    });
    if (! found)
        return std::nullopt;
    if (result.changedPaths.isEmpty())
        return refuse (way > 0 ? juce::String ("The FM ratio is already as high as it goes: 32.")
                               : juce::String ("The FM ratio is already as low as it goes: 0.1."));
    const auto list = ratios.joinIntoString (" and ");
    result.title = "FM ratio " + list;
    result.explanation = "The modulator is tuned to " + list + " times the frequency of the note it bends.";
    return result;
}
} // namespace

std::optional<ChangeResult> setFmRatio (const juce::var& document, const Change& change)
{
    // The word "ratio" is taken as FM's when no part is named or when "fm" is the single part
    // named; otherwise the request is left to the caller.
    const bool named = change.items.empty() || (change.items.size() == 1 && change.items.front().part == "fm");
    if (document.getDynamicObject() == nullptr || change.setting != "ratio" || ! named)
        return std::nullopt;
    const bool stepped = (change.kind == ChangeKind::more || change.kind == ChangeKind::less) && change.valueKind == ValueKind::none;
    if (stepped)
        return stepFmRatio (document, change.kind == ChangeKind::more ? 1 : -1);
    if (change.kind != ChangeKind::set || change.valueKind != ValueKind::number || change.direction != 0)
        return std::nullopt;
    ChangeResult result;
    result.patch = copyDocument (document);
    const double ratio = change.number;
    // The range is not refused at once: a patch without an oscillator driving FM must first give
    // nothing, even for a ratio of 100. Inside the visit, the range test comes first, so a tuning
    // worked out from zero or a negative ratio is not used.
    const bool inRange = ratio >= 0.1 && ratio <= 32.0;
    const bool found = eachFmPair (result.patch, [&] (const ModuleRef& carrier, const ModuleRef& modulator)
    {
        const double wanted = tuningOf (carrier) + 12.0 * std::log2 (ratio);
        // The tolerance of 0.005 semitones is half a cent, the most that rounding to whole cents
        // can leave.
        if (! inRange || std::abs (tuningOf (modulator) - wanted) < 0.005)
            return; // already there, however its tuning is split
        const auto reason = "At " + shortNumber (ratio) + " times the frequency of " + displayName (objectId (carrier.module)) + ".";
        for (const auto& name : tuneAbove (modulator, wanted, reason))
            result.addPath (objectId (modulator.module) + "." + name);
    });
    if (! found)
        return std::nullopt;
    if (! inRange)
        return refuse ("An FM ratio runs from 0.1 to 32: the modulator's frequency over the note's.");
    result.title = "FM ratio " + shortNumber (change.number);
    if (result.changedPaths.isEmpty())
        return refuse ("The FM ratio is already " + shortNumber (change.number) + ".");
    result.explanation = "The modulator is tuned to " + shortNumber (change.number) + " times the frequency of the note it bends.";
    return result;
}

// Finds a leader for the candidate, which would be the synced one. An oscillator at octave 0 and
// semitone 0 is preferred, since the leader sets the pitch that is heard; fine tuning and pitch
// offset are not looked at. Failing that, the first that was not ruled out is taken.
std::optional<ModuleRef> findSyncPartner (const juce::var& document, const std::vector<ModuleRef>& oscillators,
                                          const ModuleRef& candidate)
{
    const auto candidateId = objectId (candidate.module);
    const auto* cables = documentArray (document, "connections");
    std::optional<ModuleRef> firstRemaining;
    for (const auto& o : oscillators)
    {
        const auto id = objectId (o.module);
        if (id == candidateId)
            continue;
        bool skip = false;
        if (cables != nullptr)
            for (const auto& cable : *cables)
            {
                const auto from = cable.getProperty ("from", {}).toString();
                const auto to = cable.getProperty ("to", {}).toString();
                // Rules out an oscillator that modulates another by FM, and one the candidate
                // already feeds directly, on whatever input, because syncing back to it would
                // close a loop.
                if ((from == id && to.endsWith (".fm")) || (from == candidateId && endpointModule (to) == id))
                    skip = true;
            }
        if (skip)
            continue;
        if (paramValue (o, "octave") == 0.0 && paramValue (o, "semi") == 0.0)
            return o;
        if (! firstRemaining)
            firstRemaining = o;
    }
    return firstRemaining;
}

namespace
{
// The sweep of every synced oscillator's pitch by an envelope, LFO or ramp, 30 % deeper (or
// shallower) a step; nothing when no oscillator is synced yet.
std::optional<ChangeResult> syncSweep (const juce::var& document, const Change& change)
{
    juce::StringArray synced;
    if (const auto* cables = documentArray (document, "connections"))
        for (const auto& cable : *cables)
            if (const auto to = cable.getProperty ("to", {}).toString(); to.endsWith (".sync"))
                synced.addIfNotAlreadyThere (endpointModule (to));
    // Nothing rather than a refusal, so that changeSync goes on to set up the sync itself.
    if (synced.isEmpty())
        return std::nullopt;
    ChangeResult result;
    result.patch = copyDocument (document);
    const double step = 1.0 + 0.3 * juce::jlimit (0.25, 2.0, change.strength);
    // Less divides by what more multiplies by, so one step of each cancels out apart from
    // rounding. At strength 1, an amount of 12 goes to 15.6 and back to 12.
    const double factor = change.kind == ChangeKind::more ? step : 1.0 / step;
    constexpr double widestSweep = 48.0; // four octaves above the master: past that the tone only aliases
    juce::StringArray movers;
    if (const auto* routes = documentArray (result.patch, "modulations"))
        for (const auto& route : *routes)
        {
            const auto from = route.getProperty ("from", {}).toString();
            const auto to = route.getProperty ("to", {}).toString();
            const auto type = objectType (findModule (document, from).module);
            if (! synced.contains (endpointModule (to)) || ! to.endsWith (".pitch") || (type != "env" && type != "lfo" && type != "ramp"))
                continue;
            const double now = (double) route.getProperty ("amount", 0.0);
            // Rounded to hundredths and held within 48 either way: 40 would become 52 and stops at
            // 48. A downward sweep keeps its negative sign.
            const double next = juce::jlimit (-widestSweep, widestSweep, std::round (now * factor * 100.0) / 100.0);
            // Noted before the test for a change, so that a sweep already at its limit is reported
            // as such and not as missing.
            movers.addIfNotAlreadyThere (displayName (from));
            if (next == now)
                continue;
            setAmount (route, next);
            result.addPath (modulationKey (from, to));
        }
    if (movers.isEmpty())
        return refuse ("Nothing sweeps the pitch of " + displayName (synced[0]) + ": say \"add an envelope on "
                       + synced[0] + " pitch\" to make the sync sweep.");
    if (result.changedPaths.isEmpty())
        return refuse ("The sync sweep already goes as far as it can.");
    result.title = change.kind == ChangeKind::more ? "Deeper sync sweep" : "Shallower sync sweep";
    result.explanation = movers.joinIntoString (" and ") + " sweeps the synced pitch "
                         + (change.kind == ChangeKind::more ? "further, for a harder tear." : "less far, for a gentler tone.");
    return result;
}
} // namespace

ChangeResult changeSync (const juce::var& document, const juce::var& part, const Change& change,
                         const ChangeServices& services)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    result.patch = document;
    if (change.kind == ChangeKind::remove)
    {
        if (auto* cables = editableArray (result.patch, "connections"))
            for (int i = cables->size() - 1; i >= 0; --i)
            {
                const auto to = (*cables)[i].getProperty ("to", {}).toString();
                if (! to.endsWith (".sync"))
                    continue;
                // The names have to be read before the cable is removed. The notes also serve as
                // the sign, after the loop, that at least one cable was found.
                result.notes.add (displayName (endpointModule (to)) + " no longer follows "
                                  + displayName ((*cables)[i].getProperty ("from", {}).toString()));
                cables->remove (i);
            }
        if (result.notes.isEmpty())
            return refuse ("No oscillator is synced in this patch.");
        result.title = "Removed sync";
        result.explanation = "Each oscillator runs at its own pitch again.";
        return result;
    }

    // "More sync", "more sync sweep" on an oscillator already synced: what sync makes of the tone
    // is how far the synced oscillator's pitch sweeps above its master, so its sweep goes deeper.
    if (change.kind == ChangeKind::more || change.kind == ChangeKind::less)
        if (auto deeper = syncSweep (document, change))
            return *deeper;

    auto oscillators = modulesOfType (document, "osc");
    if (oscillators.empty())
        return refuse ("Sync needs two oscillators of the classic kind: \"add an oscillator\" first.");

    std::optional<ModuleRef> follower, leader;
    // The follower must be a connected oscillator, while its leader may be any oscillator in the
    // patch. The search runs from the last to the first, so with two plain, unlinked oscillators
    // the second follows the first.
    const auto candidates = findConnectedModules (document, "osc");
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if (auto partner = findSyncPartner (document, oscillators, *it))
        {
            follower = *it;
            leader = partner;
            break;
        }

    if (! follower)
    {
        Change add;
        add.target = "osc";
        add.another = true;
        // Adding goes through the services like a request of its own, so its refusal is passed on
        // unchanged.
        const auto added = applyFirst (result.patch, add, services);
        if (added.refused())
            return added;
        if (! added.patch.isObject())
            return refuse ("Sync needs two oscillators of the classic kind.");
        result.patch = added.patch;
        result.addPaths (added.changedPaths);
        result.notes.add (oscillators.size() == 1 ? "A second oscillator was added, to be synced to the first."
                                                  : "An oscillator was added, to be synced to the one that plays the note.");
        // The oscillators are looked up again in the returned patch, because the earlier refs
        // belong to the document as it was before the addition. The last one is taken as the new
        // one, and the larger count below confirms that one was really added.
        const auto grown = modulesOfType (result.patch, "osc");
        if (! grown.empty())
            setModuleParam (grown.back().module, "fine", 0, {});
        if (grown.size() > oscillators.size())
        {
            follower = grown.back();
            leader = findSyncPartner (result.patch, grown, *follower);
        }
        if (! follower || ! leader)
            return refuse ("Sync needs two oscillators of the classic kind.");
    }

    const auto followerId = objectId (follower->module);
    // A follower restarts with one leader, so sync cables already going into it are cleared before
    // the new one is added.
    if (auto* cables = editableArray (result.patch, "connections"))
        for (int i = cables->size() - 1; i >= 0; --i)
            if ((*cables)[i].getProperty ("to", {}).toString() == followerId + ".sync")
                cables->remove (i);
    addConnection (result.patch, objectId (leader->module), followerId, "sync");
    result.addPath (followerId + ".sync");
    result.notes.add (displayName (followerId) + " restarts with each cycle of " + displayName (objectId (leader->module)));
    // Synced at the same pitch, an oscillator restarts where its own cycle ends anyway, and the
    // tone hardly changes. A follower that already has an octave or semitone offset keeps it.
    if (paramValue (*follower, "semi") == 0.0 && paramValue (*follower, "octave") == 0.0)
    {
        setModuleParam (follower->module, "semi", 7, "A fifth above the note: synced, it brightens the tone without changing the note.");
        result.addPath (followerId + ".semi");
    }

    bool pitchMoved = false;
    if (const auto* routes = documentArray (result.patch, "modulations"))
        for (const auto& route : *routes)
            pitchMoved = pitchMoved || route.getProperty ("to", {}).toString() == followerId + ".pitch";
    // The sweep is an extra: with no services, an unparsed command or a refusal, the sync still
    // stands without it. It is skipped when something already moves the follower's pitch, so an
    // existing movement is not doubled.
    if (! pitchMoved && services.parse && services.apply)
        if (const auto request = services.parse ("add an envelope on " + followerId + " pitch"))
        {
            const auto swept = services.apply (result.patch, *request, services);
            if (! swept.refused() && swept.patch.isObject())
            {
                // The patch may now be a different object, so follower and leader must not be used
                // for edits after this point.
                result.patch = swept.patch;
                result.addPaths (swept.changedPaths);
            }
        }
    result.title = "Hard sync";
    result.explanation = part.getProperty ("why", {}).toString();
    return result;
}
} // namespace kt::changes
