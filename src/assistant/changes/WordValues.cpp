/*
 * Turns one word of a request into changed settings of the patch. The word's vocabulary entries
 * pair a module type and a setting with the value to write; they are matched first against the
 * modules the request names, else against what the patch has. The targets found this way share one
 * value text, which a second pass over the entries checks against the current voice mode or turns
 * into a filter slope. Only then are settings written, and the first one that really changes
 * supplies the title and explanation. A refusal is returned only while nothing has been written.
 */
#include "assistant/changes/WordValues.h"

#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/SettingValues.h"
#include "assistant/commands/LanguageData.h"
#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"

#include <algorithm>

namespace kt::changes
{
namespace
{
// Whether the mode's first two letters are a filter kind that can be joined with a slope. Any
// other mode has no slope part to replace.
bool hasSlopeKind (const juce::String& mode)
{
    const auto kind = mode.substring (0, 2);
    return kind == "lp" || kind == "hp" || kind == "bp";
}

// A module, part or value counts as named even when it resolves to nothing, so the caller refuses
// instead of changing some other module. Free text counts only when it resolves to a target;
// otherwise the request is read as naming nothing.
bool namesSomething (const juce::var& document, const ChangeItem& item)
{
    return item.module.isNotEmpty() || item.part.isNotEmpty() || item.value.isNotEmpty()
           || (item.text.isNotEmpty() && ! resolveTargets (document, item).empty());
}
} // namespace

juce::String nothingCanBeSentence (const juce::String& word)
{
    return "Nothing in this patch can be " + withArticle (word) + ".";
}

ChangeResult changeModeSetting (ChangeResult working, const Change& change)
{
    // A reference into the result, so each write below lands in the patch that is returned.
    auto& document = working.patch;
    const auto word = change.value;
    const auto entries = languageSection (word);
    const auto* list = entries.getArray();
    // Stands in when the word has no entries: the loops then run zero times and the empty target
    // list leads to a refusal. It is declared out here because list may point to it until the end.
    const juce::Array<juce::var> none;
    if (list == nullptr)
        list = &none;

    std::vector<SettingTarget> targets;
    juce::String valueText;
    const ChangeItem item = change.items.empty() ? ChangeItem {} : change.items.front();
    if (namesSomething (document, item))
    {
        const auto modules = resolveTargets (document, item);
        if (modules.empty())
        {
            // Called for the sentence it puts in refusal; the modules themselves are already known
            // to be none.
            juce::String refusal;
            findNamedModules (document, item, refusal);
            return refuse (refusal);
        }
        // For each named module the first entry of its type decides the setting. Modules whose
        // type has no entry are passed over, and the request is refused only when that leaves no
        // target.
        for (const auto& ref : modules)
            for (const auto& entry : *list)
                if (entry.getProperty ("type", {}).toString() == ref.module.getProperty ("type", {}).toString())
                {
                    targets.emplace_back (ref, entry.getProperty ("param", {}).toString());
                    valueText = entry.getProperty ("value", {}).toString();
                    break;
                }
        if (targets.empty())
            return refuse (displayName (modules.front().module.getProperty ("id", {}).toString()) + " cannot be "
                           + withArticle (word) + ".");
    }
    else
    {
        // "less legato", "turn off legato": a voice mode asked away goes to the mode its entry
        // names as the way out, and only from that mode.
        const bool leaving = change.direction < 0 || ! change.onOrMax;
        // The order of the entries is their priority: the search stops at the first one that
        // yields a target, so the targets all belong to one entry. An oscillator entry takes every
        // main oscillator, while other module types take just the first module.
        for (const auto& entry : *list)
        {
            const auto type = entry.getProperty ("type", {}).toString();
            const auto param = entry.getProperty ("param", {}).toString();
            if (type == "voice" && leaving && entry.hasProperty ("off"))
            {
                const auto target = voiceSettingTarget (param);
                const auto from = entry.getProperty ("value", {}).toString();
                // Already away from it ("less legato" on a mono bass): nothing to do, said as what
                // the voice already is, beside any other step of the request that did change.
                if (const auto mode = settingValue (document, target).toString(); mode != from)
                    return refuse ("It is already " + mode + ": every note restarts its attack.");
                targets.push_back (target);
                // From here on the value is the way-out mode, so the second pass reads only
                // entries whose value is that mode, not the rules of the mode being left.
                valueText = entry.getProperty ("off", {}).toString();
                break;
            }
            if (type == "voice")
                targets.push_back (voiceSettingTarget (param));
            else if (type == "osc")
                for (const auto& ref : findModulesByRole (document, "osc", "main"))
                    targets.emplace_back (ref, param);
            else if (const auto modules = modulesOfType (document, type); ! modules.empty())
                targets.emplace_back (modules.front(), param);
            if (! targets.empty())
            {
                valueText = entry.getProperty ("value", {}).toString();
                break;
            }
        }
        if (targets.empty())
            return refuse (nothingCanBeSentence (word));
        // "set the wave to saw" on a saw and a pulse: no oscillator was named and one already
        // plays it, so the other is not the one meant.
        const auto playing = std::find_if (targets.begin(), targets.end(), [&] (const SettingTarget& t)
                                           { return t.kind != SettingKind::voice && settingValue (document, t).toString() == valueText; });
        // With a saw and a pulse, "saw" is refused here. With two saws there is no other, and the
        // request ends in the "already" refusal below; with two pulses nothing plays it yet, and
        // both are changed.
        if (targets.size() >= 2 && playing != targets.end())
        {
            const auto other = std::find_if (targets.begin(), targets.end(), [&] (const SettingTarget& t)
                                             { return settingValue (document, t).toString() != valueText; });
            if (other != targets.end())
            {
                const auto playingName = displayName (playing->module.getProperty ("id", {}).toString());
                const auto otherName = displayName (other->module.getProperty ("id", {}).toString());
                return refuse (playingName + " already plays " + withArticle (word) + ": to change " + otherName + " too, say \"make "
                               + toLowerCaseText (otherName) + " " + withArticle (word) + "\".");
            }
        }
    }

    juce::String slope;
    for (const auto& entry : *list)
    {
        if (entry.getProperty ("value", {}).toString() != valueText)
            continue;
        if (entry.getProperty ("type", {}).toString() == "voice" && targets.front().kind == SettingKind::voice)
        {
            const auto mode = settingValue (document, targets.front()).toString();
            // Under kept_by is a mode that already gives what the word asks for; under only_from
            // is the one mode the word can lead away from. Either rule refuses before the voice is
            // touched.
            const auto keptBy = entry.getProperty ("kept_by", {});
            const auto onlyFrom = entry.getProperty ("only_from", {});
            if (keptBy.isString() && keptBy.toString() == mode)
                return refuse ("Already one note at a time (" + mode + ": tied notes slide). To restart the attack on every note, type \"turn off "
                               + mode + "\".");
            if (onlyFrom.isString() && onlyFrom.toString() != mode)
                return refuse ("It is not " + onlyFrom.toString() + ": every note already restarts its attack.");
        }
        if (entry.hasProperty ("slope"))
            slope = entry.getProperty ("slope", {}).toString();
    }

    const SettingTarget* first = nullptr;
    juce::String firstText;
    // Tells the two slope refusals apart: it stays true only while each target's mode has a kind
    // that takes a slope.
    bool everyHasKind = true;
    for (const auto& target : targets)
    {
        const auto current = settingValue (document, target).toString();
        juce::String next = valueText;
        if (slope.isNotEmpty())
        {
            everyHasKind = everyHasKind && hasSlopeKind (current);
            // The kind is kept and the rest replaced: with a slope of 24, "lp12" becomes "lp24". A
            // mode without such a kind gives an empty text, which the next check skips.
            next = hasSlopeKind (current) ? current.substring (0, 2) + slope : juce::String();
        }
        // A target that cannot take the value or already has it is skipped without a refusal, so
        // the others can still change.
        if (target.desc == nullptr || next.isEmpty() || ! target.desc->choices.contains (next) || current == next)
            continue;
        writeSettingValue (document, target, next);
        working.addPath (settingPath (document, target));
        giveChordVoices (working, target, next);
        if (first == nullptr)
        {
            // The pointer stays valid because targets is not altered after this loop starts.
            first = &target;
            firstText = next;
        }
    }

    if (first == nullptr)
    {
        // Both branches above return when they find no target, so front() exists here. A voice
        // mode is named bare ("already mono"), other words with an article.
        if (slope.isEmpty())
            return refuse ("It is already " + (targets.front().kind == SettingKind::voice ? word : withArticle (word)) + ".");
        if (everyHasKind)
            return refuse ("The filter already has a " + slope + " dB slope.");
        return refuse ("A notch or vocal filter has no slope to change: say a kind, for example \"low pass\".");
    }

    if (first->kind == SettingKind::voice)
        working.title = choiceLabel (valueText == "poly" ? juce::String ("polyphonic") : valueText);
    else
        working.title = labelledValue (settingLabel (*first), formatSettingValue (*first, firstText));
    working.explanation = explainSetting (*first, valueText);
    return working;
}
} // namespace kt::changes
