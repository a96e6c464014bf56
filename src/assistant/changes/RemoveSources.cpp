/*
 * Takes modules out of a patch, or turns a source's level to zero, and repairs what the removal
 * leaves behind. A request first gathers candidates, narrows them by wave, filter mode or name,
 * and picks among them by ordinal; a source removal that would leave no wired source is refused
 * before the first edit. The edits then go to result.patch: modules out, cables bridged, dead FM
 * and ring inputs dealt with. A silence check follows, and last come sweeps that compare the patch
 * with a copy which must be taken before anything is edited. Removing an octave layer runs this
 * whole path once for each layer, each run starting from the patch the last one returned.
 */
#include "assistant/changes/RemoveSources.h"
#include "assistant/changes/ChangeWords.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/Macros.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/RouteEdits.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "patch/DisplayNames.h"
#include "patch/PatchEdits.h"
#include "patch/UnicodeText.h"

#include <algorithm>

namespace kt::changes
{
namespace
{
// The module types counted when deciding whether a source would be left. A wired source of a type
// absent here is not counted, so removing another source beside it could be refused as if it were
// the last.
const char* const sourceKinds[] = { "osc", "wavetable", "noise", "sample", "string", "pipe" };

// Depends on the wording of the parser's warning: the document is written out as text, parsed
// again, and called silent when a warning contains this phrase. If that wording changes, the test
// stops matching and removeSource no longer refuses to silence a patch.
bool isSilent (const juce::var& document)
{
    const auto parse = parsePatch (toJsonText (document));
    for (const auto& warning : parse.warnings)
        if (warning.contains ("the patch is silent"))
            return true;
    return false;
}

// The index must come from connectionsFrom on the same, unchanged document: the array is used
// without a null check, and a removal shifts the positions.
juce::String cableTo (const juce::var& document, int index)
{
    return (*documentArray (document, "connections"))[index].getProperty ("to", {}).toString();
}

// FM counts as open when the oscillator's own depth is above zero or when a modulation route
// points at it, whatever the amount of that route. A depth of 0 with an envelope routed to
// "osc1.fm_depth" is therefore open.
bool fmOpened (const juce::var& document, const juce::String& oscillatorId)
{
    const auto ref = findModule (document, oscillatorId);
    if (paramValue (ref, "fm_depth") > 0.0)
        return true;
    if (const auto* routes = documentArray (document, "modulations"))
        for (const auto& route : *routes)
            if (route.getProperty ("to", {}).toString() == oscillatorId + ".fm_depth")
                return true;
    return false;
}

// The filter mode a named kind of filter stands for ("low pass", "high cut filter"), empty when
// the words name no mode.
juce::String modeAsked (const juce::var& part, const Change& change)
{
    // juce::Identifier must not be built from an empty string, so a request without a variant
    // leaves before the lookup.
    if (change.variant.isEmpty())
        return {};
    return part.getProperty ("variants", {}).getProperty (juce::Identifier (change.variant), {}).getProperty ("mode", {}).toString();
}

juce::String filterKindText (const ModuleRef& ref)
{
    const auto mode = paramValueText (ref, "mode");
    if (mode.startsWith ("hp"))
        return "a high pass, which cuts the lows";
    if (mode.startsWith ("lp"))
        return "a low pass, which cuts the highs";
    return "a filter of another kind";
}

// The oscillator wave a value word stands for ("sawtooth" is the saw); empty for none.
juce::String waveOfValue (const juce::String& value)
{
    // The same word may have entries for other types or parameters, so the first one that sets the
    // "wave" of an "osc" is taken.
    if (const auto* entries = commands::languageSection (value).getArray())
        for (const auto& e : *entries)
            if (e.getProperty ("type", {}).toString() == "osc" && e.getProperty ("param", {}).toString() == "wave")
                return e.getProperty ("value", {}).toString();
    return {};
}

juce::StringArray namesOf (const std::vector<ModuleRef>& refs)
{
    juce::StringArray names;
    for (const auto& ref : refs)
        names.add (displayName (objectId (ref.module)));
    return names;
}

bool reachedByCable (const juce::var& document, const juce::String& endpoint)
{
    return ! connectionsInto (document, endpoint).empty();
}
// Which of the candidates the ordinal names: the numbered one (by id for a source named after its
// kind, else by place), all of them (the last oscillator only), or the last. False when the
// number goes past the candidates.
bool chooseByOrdinal (const juce::var& document, const juce::var& part, const std::vector<ModuleRef>& candidates, int n,
                      std::vector<ModuleRef>& chosen)
{
    // The candidates must not be empty, since back() is called on them below; removeSource has
    // refused by then if they are. An n of 1 or more is a number said, 0 takes all candidates
    // except with two or more oscillators, and a negative n takes the last.
    const auto name = part.getProperty ("name", {}).toString();
    const auto type = objectType (part);
    if (n >= 1)
    {
        if (part.getProperty ("kind", {}).toString() == "source" && name == type)
        {
            // The id wins over the place. With osc1 and osc3 in the patch, 3 finds osc3 by id
            // although there are two candidates, while 2 finds no osc2 and falls back to the
            // second candidate, which is osc3 as well.
            const auto byId = findModule (document, name + juce::String (n));
            if (byId.isValid() && objectType (byId.module) == type)
            {
                chosen.push_back (byId);
                return true;
            }
        }
        if ((size_t) n > candidates.size())
            return false;
        chosen.push_back (candidates[(size_t) n - 1]);
    }
    else if (n == 0 && ! (name == "osc" && candidates.size() >= 2))
        chosen = candidates;
    else
        chosen.push_back (candidates.back());
    return true;
}
} // namespace

// Bridges the main input only. With a into x and x into b, removing x leaves a into b; two feeders
// and two targets give four cables. Signals on named inputs such as "x.mod" are not passed on, as
// they were never the sound going through.
void removeWithSoleFeeders (ChangeResult& result, const juce::String& moduleId)
{
    auto& patch = result.patch;
    // All three lists are filled from the cables before the module goes, because afterwards
    // nothing tells what it was connected to.
    juce::StringArray feeders, targets, namedFeeders;
    if (const auto* cables = documentArray (patch, "connections"))
        for (const auto& cable : *cables)
        {
            const auto from = cable.getProperty ("from", {}).toString();
            const auto to = cable.getProperty ("to", {}).toString();
            // An exact match is the main input. The prefix test for named inputs includes the dot,
            // so that "ring1" does not also claim the cables into "ring10.mod".
            if (to == moduleId)
                feeders.add (from);
            else if (to.startsWith (moduleId + "."))
                namedFeeders.addIfNotAlreadyThere (from);
        }
    for (const auto index : connectionsFrom (patch, moduleId))
        targets.add (cableTo (patch, index));

    kt::removeModule (patch, moduleId);
    for (const auto& feeder : feeders)
        for (const auto& target : targets)
            addConnection (patch, feeder, target, "in");
    // Tested after the bridging, so the new cables are already in the patch when it is decided
    // whether a named feeder still serves something.
    for (const auto& feeder : namedFeeders)
        if (findModule (patch, feeder).isValid() && ! isUsedAsSource (patch, feeder))
        {
            kt::removeModule (patch, feeder);
            result.notes.add ("Removed " + displayName (feeder) + ", which only fed it");
        }
}

void removeFmInto (const juce::var& document, const juce::var& oscillator, juce::StringArray& modulatorIds)
{
    const auto id = objectId (oscillator);
    // A juce::var holding an object shares it when copied, so removing through this non-const
    // handle changes the caller's document. The loop runs from the end because each removal shifts
    // the routes after it.
    auto handle = document;
    if (const auto* routes = documentArray (document, "modulations"))
        for (int i = routes->size() - 1; i >= 0; --i)
            if ((*routes)[i].getProperty ("to", {}).toString() == id + ".fm_depth")
            {
                // The source is noted before its route goes; the caller uses these ids to find
                // macros left with nothing to move.
                modulatorIds.addIfNotAlreadyThere ((*routes)[i].getProperty ("from", {}).toString());
                kt::removeModulation (handle, i);
            }
    // With the routes gone, a depth set on the oscillator itself would still hold FM open, so it
    // is set to zero too.
    const auto ref = findModule (document, id);
    if (ref.isValid() && paramValue (ref, "fm_depth") != 0.0)
        setModuleParam (ref.module, "fm_depth", 0.0, "No frequency modulation.");
}

void removeOrphans (ChangeResult& result, const juce::var& untouched, bool keepWheelMacros)
{
    auto& patch = result.patch;
    // Macros that moved something before the removal. One that was already idle is not in this
    // list and is left alone by the last loop.
    const auto macrosBefore = usedMacros (untouched);

    // One removal can strand another module, so the sweep repeats until a pass removes nothing,
    // four passes at most. If one LFO served only a second LFO that has just gone, the first goes
    // in the same pass when it stands earlier in the list, otherwise in the next.
    for (int pass = 0; pass < 4; ++pass)
    {
        bool removed = false;
        // Cables come before modules in each pass: once a dead FM cable is out, the oscillator
        // that fed it can be found unused by the module loop just below.
        if (auto* cables = editableArray (patch, "connections"))
            for (int i = cables->size() - 1; i >= 0; --i)
            {
                const auto cable = (*cables)[i];
                const auto to = cable.getProperty ("to", {}).toString();
                if (! to.endsWith (".fm"))
                    continue;
                // Drops the three characters of ".fm": "osc2.fm" becomes "osc2".
                const auto oscillatorId = to.dropLastCharacters (3);
                // The oscillator has to exist both before and after, or there is no change in its
                // FM to compare.
                if (! findModule (patch, oscillatorId).isValid() || ! findModule (untouched, oscillatorId).isValid())
                    continue;
                // Takes only cables whose FM this removal closed. A cable into an input that was
                // closed from the start was not this request's doing and stays.
                if (fmOpened (patch, oscillatorId) || ! fmOpened (untouched, oscillatorId))
                    continue;
                result.notes.add ("Removed the cable from " + displayName (cable.getProperty ("from", {}).toString())
                                  + " into the FM input of " + displayName (oscillatorId) + ": nothing opens it any more");
                cables->remove (i);
                removed = true;
            }

        if (const auto* modules = documentArray (patch, "modules"))
            for (int i = modules->size() - 1; i >= 0; --i)
            {
                const auto module = (*modules)[i];
                const auto type = objectType (module);
                const auto* desc = findVoiceModuleDesc (type);
                // Types without a voice module description are passed over, as are those whose
                // role is neither modulator nor source; an arp stays even when nothing uses it.
                if (desc == nullptr || type == "arp" || (desc->role != "modulator" && desc->role != "source"))
                    continue;
                const auto id = objectId (module);
                // Used before and unused now is the test, so a module that was already idle in the
                // patch is kept.
                if (isUsedAsSource (untouched, id) && ! isUsedAsSource (patch, id))
                {
                    kt::removeModule (patch, id);
                    result.notes.add ("Removed " + displayName (id) + ", which only served what was removed");
                    removed = true;
                }
            }
        if (! removed)
            break;
    }

    // Runs after the passes, because a module removed there may have been the last thing a macro
    // moved.
    if (const auto* macros = documentArray (patch, "macros"))
        for (int i = macros->size() - 1; i >= 0; --i)
        {
            const auto macro = (*macros)[i];
            if (macrosBefore.contains (objectId (macro)) && ! isUsedAsSource (patch, objectId (macro)))
            {
                if (keepWheelMacros && (bool) macro.getProperty ("wheel", false))
                {
                    result.notes.add ("Kept the " + macro.getProperty ("name", {}).toString()
                                      + " macro on the mod wheel: it moves nothing now");
                    continue;
                }
                result.notes.add ("Removed the " + macro.getProperty ("name", {}).toString()
                                  + " macro, which only moved what was removed");
                kt::removeMacro (patch, i);
            }
        }
}

namespace
{
// A send whose last effect went plays its input back dry at the send level, a louder copy of
// the sound: a send with nothing on it goes too. So does one left with only a level or tone
// shaper (a compressor or an EQ that served the echo or room removed): it too would play a dry
// copy on top of the sound. Only sends this removal touched: a parallel compression send made so
// stays.
void removeEmptySends (ChangeResult& result, const juce::StringArray& emptied)
{
    auto* sends = result.patch.getProperty ("sends", {}).getArray();
    if (sends == nullptr)
        return;
    static const juce::StringArray shapers { "compressor", "eq", "peq" };
    // Backwards, so that removing a send does not shift the ones still to be looked at.
    for (int i = sends->size(); --i >= 0;)
    {
        if (! emptied.contains (objectId ((*sends)[i])))
            continue;
        const auto* effects = (*sends)[i].getProperty ("fx", {}).getArray();
        juce::StringArray left;
        // Starts true so that a send with an empty or absent effect list counts as having nothing
        // worth keeping. One effect outside the shapers turns it false for good: an EQ alone lets
        // the send go, an EQ beside a delay keeps it.
        bool onlyShapers = true;
        if (effects != nullptr)
            for (const auto& fx : *effects)
            {
                onlyShapers = onlyShapers && shapers.contains (objectType (fx));
                left.add (displayName (objectId (fx)));
            }
        if (! onlyShapers)
            continue;
        result.notes.add ("Removed the send " + displayName (objectId ((*sends)[i]))
                          + (left.isEmpty() ? juce::String (", which had nothing left on it")
                                            : ", which had only " + listInWords (left) + " left on it (a dry copy on top of the sound)"));
        sends->remove (i);
    }
}
} // namespace

ChangeResult removeSource (const juce::var& document, const juce::var& part, const Change& change)
{
    if (document.getDynamicObject() == nullptr) // also an array, which isObject() accepts
        return refuse ({});
    ChangeResult result;
    result.patch = document;
    // Assigning a juce::var shares the underlying object, so edits to result.patch would show in a
    // plain second reference too. The later sweep needs the state before the edits, hence a
    // separate copy made here.
    const auto untouched = copyDocument (document);
    const bool wasSilent = isSilent (untouched);

    const auto name = part.getProperty ("name", {}).toString();
    const auto type = part.getProperty ("type", {}).toString();
    const bool isSource = part.getProperty ("kind", {}).toString() == "source";
    const auto label = labelInSentence (name);

    // Sources are looked up by the part's name, other parts by module type; a request for an "eq"
    // falls back to "peq" modules when there is no plain one.
    auto candidates = isSource ? findSources (document, name) : modulesOfType (document, type);
    if (candidates.empty() && type == "eq")
        candidates = modulesOfType (document, "peq");
    if (candidates.empty())
        return refuse ("There is no " + label + " in this patch.");
    // "remove the saw": only the oscillators that play a saw, never the last one whatever it plays.
    if (change.valueKind == ValueKind::named && isSource)
    {
        // Said in the plural ("the saws"), the wave is each oscillator playing it, however one
        // of them is called.
        if (change.every)
            std::erase_if (candidates, [&change] (const ModuleRef& ref) { return paramValueText (ref, "wave") != waveOfValue (change.value); });
        else
            keepThosePlaying (document, candidates, change.value);
        if (candidates.empty())
            return refuse ("There is no " + change.value + " in this patch.");
    }

    // "remove the high cut filter" where the filter is a high pass: the kind of filter said is the
    // kind taken out, so a low pass asked for never takes the high pass that is there instead.
    if (const auto asked = modeAsked (part, change); type == "filter" && asked.length() >= 2)
    {
        // Kept before the narrowing, so that the refusal can still say which filter is there and
        // what kind it is.
        const auto first = candidates.front();
        // Only the first two letters of the mode are compared, so a low pass request accepts each
        // mode beginning with "lp". An asked mode shorter than that skips this step.
        candidates.erase (std::remove_if (candidates.begin(), candidates.end(), [&asked] (const ModuleRef& ref)
                                          { return ! paramValueText (ref, "mode").startsWith (asked.substring (0, 2)); }),
                          candidates.end());
        if (candidates.empty())
            return refuse ("There is no " + change.variant.replace ("highcut", "high cut").replace ("lowcut", "low cut") + " in this patch: " + displayName (objectId (first.module)) + " is "
                           + filterKindText (first) + ". Say \"remove the filter\" to take it out.");
    }

    // "Mute the saws" where an oscillator is called Saws: the module said by its own name is the
    // one, never the last of its kind.
    if (! change.items.empty() && change.items.front().module == type)
        if (const auto named = findModule (document, change.items.front().text.replaceCharacter (' ', '_')); named.isValid())
        {
            const auto id = objectId (named.module);
            // Narrows the existing candidates instead of taking the named module directly, so a
            // module already ruled out by its wave or mode is not brought back; the request is
            // then refused.
            candidates.erase (std::remove_if (candidates.begin(), candidates.end(), [&id] (const ModuleRef& ref)
                                              { return objectId (ref.module) != id; }),
                              candidates.end());
            if (candidates.empty())
                return refuse ("There is no " + label + " called " + displayName (id) + " in this patch.");
        }

    // "Every" takes precedence over a number in the request.
    std::vector<ModuleRef> chosen;
    if (change.every)
        chosen = candidates;
    else if (! chooseByOrdinal (document, part, candidates, change.ordinal, chosen))
        return refuse ("This patch has only " + valueParts ((int) candidates.size(), label) + ".");

    const auto chosenName = [&] (const juce::String& many)
    { return chosen.size() == 1 ? displayName (objectId (chosen.front().module)) : many; };

    if (isSource)
    {
        // Compares the chosen sources that have outgoing cables with all connected sources. With
        // two wired oscillators, choosing one gives 1 against 2 and goes on; choosing both gives 2
        // against 2 and is refused. Choosing only unwired sources gives 0 and is not stopped here.
        // This check covers muting as well.
        int wired = 0;
        for (const auto& ref : chosen)
            if (! connectionsFrom (document, objectId (ref.module)).empty())
                ++wired;
        int allWired = 0;
        for (const auto* kind : sourceKinds)
            allWired += (int) findConnectedModules (document, kind).size();
        // "Mute the saws" where every oscillator plays one: said so, rather than one of them taken.
        if (wired > 0 && allWired <= wired && change.every && change.valueKind == ValueKind::named)
            return refuse ("Every " + label + " in this sound plays a " + change.value + " (" + listInWords (namesOf (chosen))
                           + "): without them there would be nothing to hear. Say which one, for example \""
                           + (change.mute ? "mute " : "remove ") + toLowerCaseText (displayName (objectId (chosen.back().module))) + "\".");
        if (wired > 0 && allWired <= wired)
            return refuse ("Without " + chosenName ("them") + " this sound would have no source left: nothing to hear.");
    }

    // Muting applies to sources only; a mute request for another part goes on to the removal
    // below. This branch returns early because the modules and cables stay, leaving nothing to
    // clean up.
    if (change.mute && isSource)
    {
        for (const auto& ref : chosen)
        {
            // A source without a level parameter, or one already at zero, is skipped. If that
            // leaves no changed path, the request is refused as already silent.
            if (findParamDesc (objectType (ref.module), "level", ref.side) == nullptr || paramValue (ref, "level") <= 0.0)
                continue;
            setModuleParam (ref.module, "level", 0.0, {});
            result.addPath (objectId (ref.module) + ".level");
            result.notes.add ("Muted " + displayName (objectId (ref.module)));
        }
        if (result.changedPaths.isEmpty())
            return refuse (chosenName ("It") + " is already silent.");
        result.title = "Muted " + label;
        result.explanation = "Its level is at zero: it stays in the patch with its cables. Turn its level back up to hear it again.";
        return result;
    }

    // Gathered before the removal, while the cables still exist: the FM and ring inputs the chosen
    // sources fed, and the macros in use. They show afterwards which inputs lost their signal.
    juce::StringArray macrosBefore, endpoints;
    if (isSource)
    {
        macrosBefore = usedMacros (document);
        if (const auto* cables = documentArray (document, "connections"))
            for (const auto& ref : chosen)
                for (const auto& cable : *cables)
                {
                    const auto to = cable.getProperty ("to", {}).toString();
                    if (cable.getProperty ("from", {}).toString() == objectId (ref.module)
                        && (to.endsWith (".fm") || to.endsWith (".mod")))
                        endpoints.addIfNotAlreadyThere (to);
                }
    }

    // Sends are remembered by id, since their positions may change before the empty ones are
    // removed at the end.
    juce::StringArray sendsTouched;
    for (const auto& ref : chosen)
        if (ref.send >= 0)
            sendsTouched.add (objectId (documentElement (result.patch, "sends", ref.send)));
    for (const auto& ref : chosen)
    {
        const auto id = objectId (ref.module);
        result.notes.add ("Removed " + displayName (id));
        // Bridging is for voice modules that pass sound through. Sources have no sound to pass on,
        // and modules on another side are simply taken from where they sit.
        if (ref.side == 0 && ! isSource)
            removeWithSoleFeeders (result, id);
        else
            kt::removeModule (result.patch, id);
    }

    juce::StringArray modulatorIds;
    for (const auto& endpoint : endpoints)
    {
        // Another source may still feed the same input, in which case its FM or ring modulation
        // goes on working and is left as it is.
        if (reachedByCable (result.patch, endpoint))
            continue;
        // The owner may have been among the removed modules itself, so it is looked up again in
        // the edited patch.
        const auto owner = findModule (result.patch, endpointModule (endpoint));
        if (! owner.isValid())
            continue;
        if (endpoint.endsWith (".fm"))
            removeFmInto (result.patch, owner.module, modulatorIds);
        else if (objectType (owner.module) == "ring")
        {
            // For example, with osc1 into ring1, osc2 into "ring1.mod" and ring1 into filter1,
            // removing osc2 takes ring1 out as well and cables osc1 straight into filter1.
            const auto ringId = objectId (owner.module);
            result.notes.add ("Removed " + displayName (ringId)
                              + ", which had no second signal left to multiply: what went into it goes straight on");
            removeWithSoleFeeders (result, ringId);
        }
    }
    // Looks at the macros that drove the FM just removed; macrosBefore tells those in use earlier
    // from those that already moved nothing.
    if (! endpoints.isEmpty())
        removeMacros (result, modulatorIds, macrosBefore, "which only moved what was removed");

    // Catches what counting wired sources cannot, such as a removal that breaks the path to the
    // output. A patch that was silent beforehand is exempt, or nothing could be removed from it.
    if (! wasSilent && isSilent (result.patch))
    {
        const bool one = chosen.size() == 1;
        return refuse ("Without " + (one ? displayName (objectId (chosen.front().module)) : "its " + label + "s")
                       + " this sound would have nothing left to hear: " + (one ? "it is" : "they are")
                       + " what makes the note.");
    }

    // keepWheelMacros stays at its default of false here, so a macro on the mod wheel goes too if
    // it moved only what was removed.
    removeOrphans (result, untouched);
    removeEmptySends (result, sendsTouched);
    result.title = "Removed " + label;
    result.explanation = juce::String ("Taken out of the patch")
                         + (isSource ? ", with its cables." : ": the sound goes straight on.") + " Undo puts it back.";
    return result;
}

ChangeResult removeOctaveLayer (const juce::var& document, const Change& change)
{
    const auto oscillators = findSources (document, "osc");
    // Pitch in semitones from the octave and semi settings alone: octave 1 with semi 0 and octave
    // 0 with semi 12 both give 12.
    const auto semitones = [] (const ModuleRef& ref) { return 12.0 * paramValue (ref, "octave") + paramValue (ref, "semi"); };
    // The loudest oscillator is the reference and is never a layer itself; on equal levels the
    // first one keeps the place.
    size_t main = 0;
    for (size_t i = 1; i < oscillators.size(); ++i)
        if (paramValue (oscillators[i], "level") > paramValue (oscillators[main], "level"))
            main = i;
    std::vector<int> layers;
    for (size_t i = 0; i < oscillators.size(); ++i)
    {
        // The lower bound excludes oscillators in unison, which are zero octaves apart. 12 and 24
        // semitones pass; 19 rounds to two octaves, misses 24 by 5 and does not.
        const double apart = std::abs (semitones (oscillators[i]) - semitones (oscillators[main]));
        if (i != main && apart > 11.5 && std::abs (apart - 12.0 * std::round (apart / 12.0)) < 0.5)
            layers.push_back ((int) i + 1);
    }
    if (layers.empty())
        return refuse ("No oscillator in this patch plays an octave apart from the others: there is no octave layer to take out.");

    // Each layer by its place among the oscillators, the last first, so that the places of the
    // others stay as they were.
    ChangeResult result;
    result.patch = document;
    for (auto place = layers.rbegin(); place != layers.rend(); ++place)
    {
        Change one (change);
        // The place counts from 1, as removeSource expects. The value kind is cleared so that a
        // wave named in the request does not narrow the candidates and shift those places.
        one.ordinal = *place;
        one.valueKind = ValueKind::none;
        // The source checks run again for each layer, and a refusal for one of them becomes the
        // answer to the whole request.
        auto removed = removeSource (result.patch, findPart ("osc"), one);
        if (removed.refused())
            return removed;
        // The newest result carries the current patch, so the paths and notes of the earlier
        // rounds are added to it before it replaces them.
        removed.addPaths (result.changedPaths);
        removed.notes.addArray (result.notes);
        result = removed;
    }
    result.title = "Removed the octave layer";
    return result;
}
} // namespace kt::changes
