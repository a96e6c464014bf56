#include "assistant/pipeline/StepBack.h"
#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/SettingTargets.h"
#include "assistant/changes/SettingValues.h"
#include "assistant/commands/DocumentQueries.h"

#include <cmath>
#include <optional>

namespace kt
{
namespace
{
using changes::SettingKind;
using changes::SettingTarget;

int sendIndexOf (const juce::var& document, const juce::String& id)
{
    if (const auto* sends = document.getProperty ("sends", {}).getArray())
        for (int i = 0; i < sends->size(); ++i)
            if (sends->getReference (i).getProperty ("id", {}).toString() == id)
                return i;
    return -1;
}

// The place a changed-path key names in the document; nothing when the document has no such place.
std::optional<SettingTarget> targetOf (const juce::var& document, const juce::String& path)
{
    SettingTarget t;
    if (path.startsWith ("voice."))
        return changes::voiceSettingTarget (path.fromFirstOccurrenceOf (".", false, false));
    if (path.startsWith ("send.") && path.endsWith (".level_db"))
    {
        t.kind = SettingKind::sendLevel;
        t.name = "send_level";
        t.sendIndex = sendIndexOf (document, path.fromFirstOccurrenceOf (".", false, false).upToLastOccurrenceOf (".", false, false));
        t.desc = changes::voiceSettingDesc ("send_level");
        if (t.sendIndex < 0)
            return std::nullopt;
        return t;
    }
    if (! path.containsChar ('.'))
    {
        t.kind = SettingKind::topLevel;
        t.name = path;
        t.desc = changes::voiceSettingDesc (path);
        return t;
    }
    const auto ref = commands::findModule (document, path.upToFirstOccurrenceOf (".", false, false));
    if (! ref.isValid())
        return std::nullopt;
    return SettingTarget (ref, path.fromFirstOccurrenceOf (".", false, false));
}

std::optional<double> numberOf (const juce::var& value)
{
    if (value.isDouble() || value.isInt() || value.isInt64())
        return (double) value;
    return std::nullopt;
}

// Where the setting stood before the change: its value in `start`, or, for a module the change
// added, its kind's default (its mix or level: nothing).
std::optional<double> startValue (const juce::var& start, const juce::String& path, const SettingTarget& now)
{
    if (now.kind == SettingKind::moduleParam)
    {
        const auto ref = commands::findModule (start, path.upToFirstOccurrenceOf (".", false, false));
        if (! ref.isValid())
        {
            // Before it was added the sound had none of it: its wet mix or level started at
            // nothing, not at the kind's default (which can sit above what was added).
            if (now.name == "mix" || now.name == "level")
                return 0.0;
            return now.desc != nullptr ? std::optional<double> ((double) now.desc->defaultValue) : std::nullopt;
        }
        return numberOf (changes::settingValue (start, SettingTarget (ref, now.name)));
    }
    if (now.kind == SettingKind::sendLevel)
    {
        auto then = now;
        then.sendIndex = sendIndexOf (start, path.fromFirstOccurrenceOf (".", false, false).upToLastOccurrenceOf (".", false, false));
        if (then.sendIndex < 0)
            return std::nullopt;
        return numberOf (changes::settingValue (start, then));
    }
    return numberOf (changes::settingValue (start, now));
}

double halfway (const ParamDesc& desc, double from, double to)
{
    // A frequency's halfway is the one the ear hears halfway: the middle in octaves.
    double mid = desc.kind == Frequency && from > 0.0 && to > 0.0 ? std::sqrt (from * to) : 0.5 * (from + to);
    if (desc.whole)
        mid = std::round (mid);
    return juce::jlimit ((double) desc.min, (double) desc.max, mid);
}

bool moveRouteBack (const juce::var& start, juce::var& patch, const juce::String& path)
{
    const auto* routes = patch.getProperty ("modulations", {}).getArray();
    if (routes == nullptr)
        return false;
    for (const auto& m : *routes)
    {
        if (commands::modulationKey (m.getProperty ("from", {}).toString(), m.getProperty ("to", {}).toString()) != path)
            continue;
        const auto now = numberOf (m.getProperty ("amount", {}));
        if (! now)
            return false;
        double then = 0.0;
        if (const auto* old = start.getProperty ("modulations", {}).getArray())
            for (const auto& o : *old)
                if (o.getProperty ("from", {}) == m.getProperty ("from", {}) && o.getProperty ("to", {}) == m.getProperty ("to", {}))
                    then = numberOf (o.getProperty ("amount", {})).value_or (0.0);
        const double mid = std::round (500.0 * (*now + then)) / 1000.0;
        if (std::abs (mid - *now) <= 0.000001)
            return false;
        changes::setAmount (m, mid);
        return true;
    }
    return false;
}
} // namespace

changes::ChangeResult halfwayBack (const juce::var& start, const juce::var& document, const juce::StringArray& paths)
{
    changes::ChangeResult result;
    result.patch = changes::copyDocument (document);
    for (const auto& path : paths)
    {
        if (path.startsWith ("mod."))
        {
            if (moveRouteBack (start, result.patch, path))
                result.addPath (path);
            continue;
        }
        const auto target = targetOf (result.patch, path);
        if (! target || target->desc == nullptr || (target->desc->kind != Number && target->desc->kind != Frequency))
            continue;
        const auto now = numberOf (changes::settingValue (result.patch, *target));
        const auto then = startValue (start, path, *target);
        if (! now || ! then)
            continue;
        double mid = halfway (*target->desc, *now, *then);
        if (target->kind == SettingKind::topLevel && target->name == "master_gain_db")
            mid = std::round (mid * 10.0) / 10.0;
        const double tolerance = std::abs (*now) > 1.0 ? std::abs (*now) * 0.000001 : 0.000001;
        if (std::abs (mid - *now) <= tolerance)
            continue;
        changes::writeSettingValue (result.patch, *target, mid);
        result.addPath (path);
    }
    if (result.changedPaths.isEmpty())
        return changes::refuse ("Nothing the last change moved can go halfway back: say \"undo\" to take all of it back.");
    result.title = "Halfway back";
    result.explanation = changes::joinSentences ("Half of the last change is taken back, never past where the sound started.",
                                                 changes::describeChanges (document, result.patch, result.changedPaths));
    return result;
}
} // namespace kt

//==============================================================================
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/FollowUps.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "patch/Patch.h"

namespace kt
{
namespace
{
// "too long", "that's too bright now": the words the complaint says after "too"; empty for any other text.
juce::StringArray complaintWords (const juce::String& request)
{
    auto words = commands::tokenize (request);
    static const juce::StringArray openers { "yeah", "that", "thats", "it", "its", "s", "is", "now", "way", "just", "much",
                                             "far", "a", "bit", "little", "getting", "sounds", "got" };
    const auto* interjections = languageData().getProperty ("follow_up_openers", {}).getArray();
    while (! words.isEmpty() && (openers.contains (words[0]) || (interjections != nullptr && interjections->contains (juce::var (words[0])))))
        words.remove (0);
    static const juce::StringArray closers { "now", "please", "again", "still" };
    while (! words.isEmpty() && closers.contains (words[words.size() - 1]))
        words.remove (words.size() - 1);
    if (words.size() < 2 || words[0] != "too")
        return {};
    words.remove (0);
    return words;
}

// The quality a complaint asks for: "too long" asks for shorter.
juce::String complaintQuality (const juce::StringArray& complaint)
{
    if (complaint.isEmpty())
        return {};
    const auto change = commands::parseChange ("too " + complaint.joinIntoString (" "));
    return change && change->quality ? change->target : juce::String();
}

// "Too slow" after "slower attack", "too fast" after "faster lfo": the complaint's word is the one
// the last request made a comparative of, whatever that request moved.
bool namesTheLastComparative (const juce::StringArray& complaint, const juce::String& lastRequest)
{
    if (complaint.size() != 1)
        return false;
    const auto& word = complaint[0];
    const auto said = commands::tokenize (lastRequest);
    const auto stem = word.endsWith ("y") ? word.dropLastCharacters (1) + "i" : word;
    if (said.contains (word + "er") || said.contains (word + "r") || said.contains (stem + "er"))
        return true;
    const int more = said.indexOf ("more");
    return more >= 0 && more + 1 < said.size() && said[more + 1] == word;
}
} // namespace

std::optional<bool> Cascade::stepBack (const juce::String& request, bool tooMuch)
{
    const auto record = host->lastCommand();
    const auto quality = record.quality.isNotEmpty() ? record.quality
                                                     : (lastChange && lastChange->quality ? lastChange->target : juce::String());
    if (! tooMuch)
    {
        // Only a complaint about the very way the last change went: "too long" after "longer
        // tail", "too boomy" after "more body"; "too long" after "brighter" is a change of its own.
        const auto complaint = complaintWords (request);
        const auto opposite = commands::oppositeQuality (complaintQuality (complaint));
        if ((opposite.isEmpty() || (quality != opposite && ! commands::tokenize (lastRequest).contains (opposite)))
            && ! namesTheLastComparative (complaint, lastRequest))
            return std::nullopt;
    }
    if (severalChanges || lastChangePaths.isEmpty() || ! changes::isDocumentObject (lastChangeBefore)
        || host->historyPosition() != lastChangePosition || toJsonText (host->patch()) != lastChangeAfter)
        return std::nullopt;
    // A quality without an opposite ("more aggressive") still has a way back: half of what it
    // moved, which is what "too much" and "back off" after it ask for.
    const auto before = host->patch();
    const auto start = lastChangeBefore;
    const auto paths = lastChangePaths;
    // Nothing of it can go halfway (a module added with its defaults, a switch): the change's own
    // "less" reading answers instead.
    if (halfwayBack (start, before, paths).refused())
        return std::nullopt;
    const auto kept = lastChange;
    const auto clause = runEdit ([start, paths] (const juce::var& document) { return halfwayBack (start, document, paths); });
    if (clause == ClauseResult::changed)
    {
        // "More" goes on from the same change; "too much" again goes on toward the same start.
        pendingChange = kept;
        rememberLastChange (lastRequest, before);
        lastChangeBefore = start;
        lastChangePaths = paths;
        result.handled = true;
    }
    return true;
}
} // namespace kt
