/*
 * Works out which modules or settings of a patch a request means, and what part each plays in the
 * sound. resolveTargets turns an item's words into modules, and findNamedModules adds the sentence
 * for a miss. The role queries follow two lists of the document: "connections" carry the sound
 * from module to module, and "modulations" tell which envelope or LFO moves which setting. Many
 * results come back as lists in patch order, which matters because an ordinal such as "the second"
 * counts along them.
 */
#include "assistant/changes/ModuleQueries.h"

#include "assistant/changes/Cables.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/changes/ModulatorTargets.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"
#include "patch/DisplayNames.h"

#include <algorithm>
#include <set>

namespace kt::changes
{
namespace
{
juce::String idOf (const juce::var& module)
{
    return module.getProperty ("id", {}).toString();
}

juce::String typeOf (const juce::var& module)
{
    return module.getProperty ("type", {}).toString();
}

// The module id of an endpoint or modulation target: the text before the first ".".
juce::String moduleOfTarget (const juce::String& target)
{
    // Text without a dot comes back whole, so a bare module id works as well.
    return target.upToFirstOccurrenceOf (".", false, false);
}

// An ordinal of 0 means none was said and keeps the list; a negative one takes the last. Otherwise
// an id made of kind and number wins over the position: with osc1 and osc3 in the list, 3 finds
// osc3 by its id, and 2 finds it as the second entry. A number that fits neither gives an empty
// list, which callers treat as not found.
std::vector<ModuleRef> byOrdinal (std::vector<ModuleRef> list, const ChangeItem& item)
{
    if (item.ordinal == 0 || list.empty())
        return list;
    if (item.ordinal < 0)
        return { list.back() };
    if (item.module.isNotEmpty())
        for (const auto& ref : list)
            if (idOf (ref.module) == item.module + juce::String (item.ordinal))
                return { ref };
    if ((size_t) item.ordinal <= list.size())
        return { list[(size_t) item.ordinal - 1] };
    return {};
}

std::vector<ModuleRef> byPart (const juce::var& document, const juce::String& partName)
{
    const auto part = findPart (partName);
    const auto kind = part.getProperty ("kind", {}).toString();
    const auto type = part.getProperty ("type", {}).toString();
    std::vector<ModuleRef> list;
    if (kind == "modulator")
    {
        list = findModulatorsOn (document, part);
        // A part marked "whole" falls back to the modules of its type, even though none of them
        // moves the part's default targets.
        if (list.empty() && static_cast<bool> (part.getProperty ("whole", false)))
            list = modulesOfType (document, type);
    }
    else if (kind == "source")
        list = findSources (document, partName);
    else
        list = modulesOfType (document, type);
    return list;
}

// One route into a module of the type is enough, whichever of its settings it moves.
bool modulatesType (const juce::var& document, const juce::String& fromId, const juce::String& type)
{
    if (const auto* routes = documentArray (document, "modulations"))
        for (const auto& route : *routes)
            if (route.getProperty ("from", {}).toString() == fromId)
                if (typeOf (findModule (document, moduleOfTarget (route.getProperty ("to", {}).toString())).module) == type)
                    return true;
    return false;
}

bool movesPitch (const juce::var& document, const juce::String& fromId)
{
    if (const auto* routes = documentArray (document, "modulations"))
        for (const auto& route : *routes)
            if (route.getProperty ("from", {}).toString() == fromId
                && route.getProperty ("to", {}).toString().endsWith (".pitch"))
                return true;
    return false;
}
} // namespace

// Tries the ways of naming a module in order and stops at the first the item uses: a module's own
// name, a kind, a value such as a wave, a part. A later way is not tried when an earlier one finds
// nothing, so an empty result means the item as said has no match.
std::vector<ModuleRef> resolveTargets (const juce::var& document, const ChangeItem& item)
{
    const auto words = normalizedWords (item.text);
    ModuleRef named;
    if (words.isNotEmpty())
    {
        for (const auto& ref : allModules (document))
        {
            const auto id = idOf (ref.module);
            // The text has to equal the whole id, with underscores read as spaces, or the whole
            // display name. The first module in the patch wins a tie.
            if (normalizedWords (id.replaceCharacter ('_', ' ')) == words
                || normalizedWords (displayName (id)) == words)
            {
                named = ref;
                break;
            }
        }
        // "The second saw" where the first is called Saw: the ordinal counts the modules of that
        // kind ("saw2", else the second of them), not the one whose name was said with it.
        if (named.isValid() && item.ordinal == 0)
            return { named };
    }
    // Reached with an ordinal beside a name and nothing else in the item. For "saw" and 2, a
    // module of the same type with the id "saw2" is taken first, and failing that the second
    // module of that type. A negative ordinal skips the id test and gets the last one.
    if (named.isValid() && item.module.isEmpty() && item.value.isEmpty() && item.part.isEmpty())
    {
        const auto type = typeOf (named.module);
        for (const auto& ref : modulesOfType (document, type))
            if (item.ordinal > 0 && idOf (ref.module) == idOf (named.module) + juce::String (item.ordinal))
                return { ref };
        return byOrdinal (modulesOfType (document, type), item);
    }
    if (item.module.isNotEmpty())
    {
        // An envelope said with its target is looked up by what it moves, not by its id.
        auto list = item.module == "env" && item.envelopeTarget.isNotEmpty()
                        ? findModulesByRole (document, "env", item.envelopeTarget)
                        : modulesOfType (document, item.module);
        // "peq" modules stand in only when the patch has no "eq" at all, so the two kinds are
        // never counted together by an ordinal.
        if (list.empty() && item.module == "eq")
            list = modulesOfType (document, "peq");
        return byOrdinal (std::move (list), item);
    }
    if (item.value.isNotEmpty())
    {
        // "The sine" is the first kind in the value's list that plays it: the oscillator that is a
        // sine, not also the vibrato's sine wave beside it.
        std::vector<ModuleRef> list;
        if (const auto* entries = languageSection (item.value).getArray())
            for (const auto& entry : *entries)
            {
                for (auto& ref : modulesOfType (document, entry.getProperty ("type", {}).toString()))
                    if (paramValueText (ref, entry.getProperty ("param", {}).toString())
                        == entry.getProperty ("value", {}).toString())
                        list.push_back (std::move (ref));
                // Ends at the first entry with a match, so an ordinal counts modules of a single
                // kind.
                if (! list.empty())
                    break;
            }
        return byOrdinal (std::move (list), item);
    }
    if (item.part.isNotEmpty())
        return byOrdinal (byPart (document, item.part), item);
    return {};
}

// Drops candidates in place and may leave none. Because the text is set along with the value, a
// module that carries the word as its name is found first and is then the only one kept.
void keepThosePlaying (const juce::var& document, std::vector<ModuleRef>& candidates, const juce::String& value)
{
    ChangeItem played;
    played.text = played.value = value;
    const auto playing = resolveTargets (document, played);
    std::erase_if (candidates, [&playing] (const ModuleRef& c) {
        return std::none_of (playing.begin(), playing.end(),
                             [&c] (const ModuleRef& p) { return p.module.getProperty ("id", {}) == c.module.getProperty ("id", {}); });
    });
}

void keepTheOneNamed (const juce::var& document, std::vector<ModuleRef>& candidates, const Change& change)
{
    for (const auto& item : change.items)
    {
        if (item.text.isEmpty())
            continue;
        ChangeItem byName;
        // Only the text is filled in, so resolveTargets can answer by name alone: the one module
        // so called, or nothing.
        byName.text = item.text;
        const auto named = resolveTargets (document, byName);
        if (named.size() != 1)
            continue;
        // One of the kind the candidates are not, because of where it is wired (the carrier
        // into a ring modulator is no source of its own), is still the one the player named.
        for (const auto& c : candidates)
            if (idOf (c.module) == idOf (named.front().module) || typeOf (c.module) == typeOf (named.front().module))
            {
                // The named module replaces the whole list even if it was not in it; sharing a
                // type with one candidate is enough. The first item that fits ends the search.
                candidates = { named.front() };
                return;
            }
    }
}

// Returns the first match and leaves refusal as it was. Only on a miss is the sentence written and
// an empty reference returned.
ModuleRef findNamedModules (const juce::var& document, const ChangeItem& item, juce::String& refusal)
{
    const auto found = resolveTargets (document, item);
    if (! found.empty())
        return found.front();

    // A miss can mean that the number was too high, not that the kind is absent. Asking for the
    // third filter where there are two therefore states how many the patch has.
    if (item.module.isNotEmpty())
    {
        const auto count = (int) modulesOfType (document, item.module).size();
        refusal = count > 0 ? "This patch has only " + valueParts (count, moduleWords (item.module)) + "."
                            : "There is no " + moduleWords (item.module) + " in this patch.";
    }
    else if (item.value.isNotEmpty())
        refusal = "There is no " + item.value + " in this patch.";
    else if (item.part.isNotEmpty())
        refusal = "There is no " + labelInSentence (item.part) + " in this patch.";
    else
        refusal = "Nothing in this patch goes by that name.";

    // Replaces the sentence above: with two envelopes on other settings, a missing pitch envelope
    // would otherwise be answered with the number of envelopes, which says nothing about the
    // pitch. With an ordinal the count does answer the request, so it stays.
    if (item.module == "env" && item.envelopeTarget.isNotEmpty() && item.ordinal == 0)
        refusal = "There is no " + (item.envelopeTarget == "vca" ? juce::String ("volume") : item.envelopeTarget)
                  + " envelope in this patch.";
    return {};
}

// Draws on connected modules. A word that names none of the listed kinds is answered with the
// oscillators.
std::vector<ModuleRef> findSources (const juce::var& document, const juce::String& kindWord)
{
    if (kindWord == "sub")
        return findSubOscillators (document);
    // A sample player playing one of the noise recordings (a vinyl crackle, a tape hiss) is the
    // noise the player hears, where the patch has no noise generator.
    if (kindWord == "noise")
    {
        if (auto noises = findConnectedModules (document, "noise"); ! noises.empty())
            return noises;
        auto samples = findConnectedModules (document, "sample");
        std::erase_if (samples, [] (const ModuleRef& s) { return ! paramValueText (s, "sound").startsWith ("Noise "); });
        return samples;
    }
    for (const char* kind : { "noise", "wavetable", "sample", "string", "pipe" })
        if (kindWord == kind)
            return findConnectedModules (document, kindWord);
    return findConnectedModules (document, "osc");
}

// Judges each oscillator against the others, since nothing in the patch marks a sub. An id
// beginning with "sub" settles it at once, and an FM input rules it out otherwise. After that the
// wave decides, by whether another oscillator plays above it.
std::vector<ModuleRef> findSubOscillators (const juce::var& document)
{
    const auto candidates = findConnectedModules (document, "osc");
    std::vector<ModuleRef> subs;
    for (const auto& x : candidates)
    {
        const auto id = idOf (x.module);
        const auto wave = moduleParam (x.module, "wave").toString();
        const auto octave = paramValue (x, "octave");
        // The first flag needs a higher octave and enough level. The second accepts the same
        // octave too, ignores level, and needs a wave other than sine or triangle.
        bool higher = false, richerAtOrAbove = false;
        for (const auto& y : candidates)
        {
            if (idOf (y.module) == id)
                continue;
            const auto otherOctave = paramValue (y, "octave");
            const auto otherWave = moduleParam (y.module, "wave").toString();
            // A faint layer above (a bell partial 12 dB or more under it) makes no sub of the
            // oscillator that carries the sound.
            higher = higher || (otherOctave > octave && paramValue (y, "level") > paramValue (x, "level") / 4.0 + 1.0e-9);
            // A quarter of the level is the bound: under an oscillator at 0.8, a layer at 0.2 does
            // not count as higher and one at 0.3 does. The tiny extra term keeps rounding from
            // tipping the exact quarter.
            richerAtOrAbove = richerAtOrAbove || (otherOctave >= octave && otherWave != "sine" && otherWave != "triangle");
        }
        // An oscillator modulated by FM is richer than its wave name says, so a "sine" here would
        // be misleading.
        const bool fmFed = ! connectionsInto (document, id + ".fm").empty();
        // With a higher oscillator present, a sine, triangle or square below it is the sub, while
        // a saw an octave under another saw is not. With none higher, only a sine beside a richer
        // wave qualifies: a sine and a saw both at octave 0 make the sine the sub.
        bool isSub;
        if (id.startsWith ("sub"))
            isSub = true;
        else if (fmFed)
            isSub = false;
        else if (higher)
            isSub = wave == "sine" || wave == "triangle" || wave == "square";
        else
            isSub = wave == "sine" && richerAtOrAbove;
        if (isSub)
            subs.push_back (x);
    }
    return subs;
}

// addOrChangeModulator takes an empty result to mean that FM cannot supply the brightness, and
// adds a filter. Only connected modules are considered, oscillators before wavetables.
std::vector<ParamRef> findFmCarriers (const juce::var& document)
{
    std::vector<ParamRef> out;
    for (const char* kind : { "osc", "wavetable" })
        for (const auto& ref : findConnectedModules (document, kind))
            if (hasFm (document, ref.module))
                out.push_back ({ ref, "fm_depth" });
    return out;
}

std::vector<ParamRef> findPitchFollowingOscillators (const juce::var& document)
{
    auto list = findConnectedModules (document, "osc");
    for (auto& ref : findConnectedModules (document, "wavetable"))
        list.push_back (std::move (ref));
    // Remembers the ids already in the list. It prevents repeats, and it also ends the search when
    // oscillators modulate each other in a circle.
    std::set<juce::String> listed;
    for (const auto& ref : list)
        listed.insert (idOf (ref.module));

    // An oscillator that modulates one heard (by FM) or restarts it (the master of a hard-synced
    // one) sets the pitch heard: it follows the note with it. So does a ring modulator's carrier:
    // the partials heard are the sum and difference of both pitches, and moving one alone pulls
    // them apart.
    const auto addModulatorsInto = [&] (const juce::String& endpoint)
    {
        for (const int cable : connectionsInto (document, endpoint))
        {
            const auto fromId = (*documentArray (document, "connections"))[cable].getProperty ("from", {}).toString();
            auto from = findModule (document, fromId);
            const auto type = typeOf (from.module);
            // The insert stands last in the condition, so an id is marked only once the module has
            // passed the other tests. A modulator with tracking off keeps a fixed pitch and is
            // left out.
            if (from.isValid() && (type == "osc" || type == "wavetable") && paramValueText (from, "track") != "false"
                && listed.insert (fromId).second)
                list.push_back (std::move (from));
        }
    };
    // Ring modulators go first, so that an oscillator found through one has its own FM and sync
    // inputs examined by the loop below.
    for (const auto& ring : findConnectedModules (document, "ring"))
        addModulatorsInto (idOf (ring.module) + ".mod");
    // Counts by index because the list grows while it is walked, which would invalidate iterators.
    // That growth is what follows a chain: if A feeds B and B feeds a heard C, C brings in B, and
    // B's turn then brings in A.
    for (size_t i = 0; i < list.size(); ++i)
        for (const char* input : { ".fm", ".sync" })
            addModulatorsInto (idOf (list[i].module) + input);

    std::vector<ParamRef> out;
    for (const auto& ref : list)
        out.push_back ({ ref, "pitch" });
    // Resonators that follow the note take part as well, but their setting is called "tune".
    for (const auto& ref : trackingResonators (document))
        out.push_back ({ ref, "tune" });
    return out;
}

std::vector<int> modulationsFrom (const juce::var& document, const juce::String& kind)
{
    std::vector<int> out;
    if (const auto* routes = documentArray (document, "modulations"))
        for (int i = 0; i < routes->size(); ++i)
            if (typeOf (findModule (document, (*routes)[i].getProperty ("from", {}).toString()).module) == kind)
                out.push_back (i);
    return out;
}

// The same index appears twice when two targets have the same key, so callers that change amounts
// pass the list through eachOnce.
std::vector<int> modulationsFrom (const juce::var& document, const juce::String& kind,
                                  const std::vector<ParamRef>& targets)
{
    std::vector<int> out;
    // May be null, but then the other overload finds no routes and the loop that reads it does not
    // run.
    const auto* routes = documentArray (document, "modulations");
    for (const auto i : modulationsFrom (document, kind))
    {
        const auto to = (*routes)[i].getProperty ("to", {}).toString();
        for (const auto& target : targets)
            if (paramKey (target) == to)
                out.push_back (i);
    }
    return out;
}

// Tells whether the modulator is what lets the sound through, not merely something that moves the
// level. The test is how quiet the target is by itself: at most 0.15. An envelope on a gain of 0
// counts; an LFO on a gain of 0.8 does not.
bool findLevelRoute (const juce::var& document, const juce::String& modulatorId)
{
    const auto* routes = documentArray (document, "modulations");
    if (routes == nullptr)
        return false;
    for (const auto& route : *routes)
    {
        const auto to = route.getProperty ("to", {}).toString();
        // A VCA that passes sound at its own gain (a tremolo's) is not silent without the route.
        if (const auto vca = findModule (document, moduleOfTarget (to));
            route.getProperty ("from", {}).toString() == modulatorId && to.endsWith (".gain") && typeOf (vca.module) == "vca"
            && paramValue (vca, "gain") <= 0.15)
            return true;
    }
    // Strings and pipes can be driven without an amplifier, through their bow or breath, and the
    // same bound of 0.15 applies to them.
    for (const auto& route : *routes)
    {
        if (route.getProperty ("from", {}).toString() != modulatorId)
            continue;
        const auto to = route.getProperty ("to", {}).toString();
        const auto target = findModule (document, moduleOfTarget (to));
        const auto type = typeOf (target.module);
        if ((type == "string" && to.endsWith (".bow") && paramValue (target, "bow") <= 0.15)
            || (type == "pipe" && to.endsWith (".breath") && paramValue (target, "breath") <= 0.15))
            return true;
    }
    return false;
}

namespace
{
// How many cables the module's sound passes before the output; a large number when it never gets there.
int cablesToOutput (const juce::var& document, const juce::String& moduleId)
{
    // Larger than a real count of cables, so a plain minimum sorts modules that never reach the
    // output behind those that do.
    constexpr int never = 1 << 20;
    const auto* cables = documentArray (document, "connections");
    if (cables == nullptr)
        return never;
    std::vector<juce::String> reached { moduleId };
    // Moves outward one cable at a time, so the first output met gives the shortest way: an
    // amplifier wired straight to the output returns 1. A shortest way cannot use more cables than
    // exist, so this many rounds are enough, and the bound also ends a feedback loop.
    for (int hops = 0; hops < (int) cables->size() + 1; ++hops)
    {
        std::vector<juce::String> next;
        for (const auto& id : reached)
        {
            if (typeOf (findModule (document, id).module) == "output")
                return hops;
            for (const auto& cable : *cables)
                if (cable.getProperty ("from", {}).toString() == id)
                    next.push_back (moduleOfTarget (cable.getProperty ("to", {}).toString()));
        }
        if (next.empty())
            break;
        reached = std::move (next);
    }
    return never;
}

// The level envelopes nearest the output: the one that shapes the whole note ("Aenv" on the
// last VCA), not the one of a partial's own VCA or a string's bow.
std::vector<ModuleRef> outputEnvelopes (const juce::var& document, std::vector<ModuleRef> levels)
{
    const auto* routes = documentArray (document, "modulations");
    std::vector<int> distance;
    int nearest = 1 << 20;
    for (const auto& ref : levels)
    {
        // An envelope with several routes counts by the one nearest the output, and its routes to
        // settings other than the level take part in that too.
        int d = 1 << 20;
        if (routes != nullptr)
            for (const auto& route : *routes)
                if (route.getProperty ("from", {}).toString() == idOf (ref.module))
                    d = std::min (d, cablesToOutput (document, moduleOfTarget (route.getProperty ("to", {}).toString())));
        distance.push_back (d);
        nearest = std::min (nearest, d);
    }
    std::vector<ModuleRef> out;
    // Ties are kept together. If no envelope reaches the output, they share the same large
    // distance and the whole list comes back instead of an empty one.
    for (size_t i = 0; i < levels.size(); ++i)
        if (distance[i] == nearest)
            out.push_back (std::move (levels[i]));
    return out;
}

// True when a VCA the envelope opens feeds a body that rings by itself (a membrane, a string):
// the envelope shapes the strike that excites it, not the ring the player hears.
bool excitesABody (const juce::var& document, const juce::String& envelopeId)
{
    static const juce::StringArray bodies { "resonator", "string", "pipe" };
    const auto* routes = documentArray (document, "modulations");
    const auto* cables = documentArray (document, "connections");
    if (routes == nullptr || cables == nullptr)
        return false;
    for (const auto& route : *routes)
    {
        const auto to = route.getProperty ("to", {}).toString();
        // Only gain routes are followed: an envelope that bows a string directly shapes the ring
        // itself and is not treated as a strike.
        if (route.getProperty ("from", {}).toString() != envelopeId || ! to.endsWith (".gain"))
            continue;
        std::vector<juce::String> reached { moduleOfTarget (to) };
        // Follows the cables as far as they lead, so a body behind a filter or a mixer is found
        // too. The number of rounds is bounded by the number of cables, which ends the walk in a
        // patch that feeds back.
        for (int hops = 0; hops < (int) cables->size() && ! reached.empty(); ++hops)
        {
            std::vector<juce::String> next;
            for (const auto& id : reached)
                for (const auto& cable : *cables)
                    if (cable.getProperty ("from", {}).toString() == id)
                    {
                        const auto into = moduleOfTarget (cable.getProperty ("to", {}).toString());
                        if (bodies.contains (typeOf (findModule (document, into).module)))
                            return true;
                        next.push_back (into);
                    }
            reached = std::move (next);
        }
    }
    return false;
}
} // namespace

std::vector<ModuleRef> findModulesByRole (const juce::var& document, const juce::String& kind,
                                          const juce::String& role)
{
    // Both "output" and "ring" start from the "vca" answer of this same method and narrow it, so a
    // change to what counts as a level envelope reaches all three roles.
    if (role == "output")
        return outputEnvelopes (document, findModulesByRole (document, kind, "vca"));
    // The level envelopes of what rings: a stick's envelope before a membrane is left alone, unless
    // it is the only one.
    if (role == "ring")
    {
        auto levels = findModulesByRole (document, kind, "vca");
        std::vector<ModuleRef> ringing;
        for (const auto& ref : levels)
            if (! excitesABody (document, idOf (ref.module)))
                ringing.push_back (ref);
        return ringing.empty() ? levels : ringing;
    }
    // "main" is what is left of the connected oscillators without the subs. If that leaves
    // nothing, the connected ones are returned whole, so a patch made only of subs still has a
    // main oscillator.
    if (kind == "osc" && role == "main")
    {
        const auto connected = findConnectedModules (document, "osc");
        std::set<juce::String> subIds;
        for (const auto& sub : findSubOscillators (document))
            subIds.insert (idOf (sub.module));
        std::vector<ModuleRef> main;
        for (const auto& ref : connected)
            if (subIds.count (idOf (ref.module)) == 0)
                main.push_back (ref);
        return main.empty() ? connected : main;
    }
    if (kind == "osc" && role == "sub")
        return findSubOscillators (document);

    auto list = modulesOfType (document, kind);
    // An empty role asks for the kind alone, connected or not.
    if (role.isEmpty())
        return list;
    std::vector<ModuleRef> out;
    for (auto& ref : list)
    {
        const auto id = idOf (ref.module);
        // A role that is none of the words tested here is read as a module type: "filter" keeps
        // the modules with a route into a filter.
        bool keep;
        if (role == "tracking")
            keep = paramValueText (ref, "track") == "true";
        else if (role == "volume" || role == "vca")
            keep = findLevelRoute (document, id);
        else if (role == "pitch")
            keep = movesPitch (document, id);
        else
            keep = modulatesType (document, id, role);
        if (keep)
            out.push_back (std::move (ref));
    }
    return out;
}

// The first appearance keeps its place: 3, 1, 3 gives 3, 1. Code that multiplies or negates an
// amount needs this, since a second pass over the same route would change it again.
std::vector<int> eachOnce (const std::vector<int>& indices)
{
    std::vector<int> out;
    for (const auto index : indices)
        if (std::find (out.begin(), out.end(), index) == out.end())
            out.push_back (index);
    return out;
}

// The last name is joined by lastJoin exactly as given, so it must bring its own spaces: A, B and
// C with " and " read "A, B and C". A single name comes back alone, and an empty list gives empty
// text.
juce::String joinNames (const juce::StringArray& names, const char* lastJoin)
{
    if (names.size() < 2)
        return names.joinIntoString (", ");
    juce::StringArray head (names);
    head.remove (head.size() - 1);
    return head.joinIntoString (", ") + lastJoin + names[names.size() - 1];
}

} // namespace kt::changes
