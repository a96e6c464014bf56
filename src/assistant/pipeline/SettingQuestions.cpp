#include "assistant/pipeline/SettingQuestions.h"

#include "assistant/changes/SettingTargets.h"
#include "assistant/changes/SettingValues.h"
#include "assistant/changes/ChangeWords.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"
#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"

namespace kt
{
namespace
{
// The words that ask where something stands, and say nothing of what: left out before the rest
// is read as the setting ("what's the cutoff at right now" is about "cutoff").
const juce::StringArray askingWords { "what", "whats", "s", "is", "the", "at", "right", "now", "currently", "current",
                                      "set", "to", "of", "how", "high", "low", "long", "much", "where", "which",
                                      "value", "it", "this", "its", "why", "so", "sound", "patch", "setting" };
const juce::StringArray openingWords { "what", "whats", "how", "where", "which", "why", "is" };

bool isOneNoteMode (const juce::String& mode)
{
    return mode == "mono" || mode == "legato";
}

juce::String howToChange (const changes::SettingTarget& target, const juce::String& word, const juce::var& value)
{
    // The voice mode is changed by the mode the player wants, not by a step.
    if (target.kind == changes::SettingKind::voice && target.name == "mode")
        return isOneNoteMode (value.toString()) ? "For chords, say \"poly\"." : "For one note at a time, say \"mono\".";
    if (target.desc != nullptr && (target.desc->kind == Choice || target.desc->kind == Toggle))
        return "To change it, say \"" + word + "\" and the value you want.";
    return "To change it, say \"" + word + " up\", \"" + word + " down\" or \"" + word + "\" and a value.";
}
} // namespace

juce::String settingQuestionAnswer (const juce::var& patch, const juce::String& question)
{
    auto words = commands::tokenize (question);
    if (words.isEmpty() || ! openingWords.contains (words[0]))
        return {};
    juce::StringArray rest;
    for (const auto& w : words)
        if (! askingWords.contains (w))
            rest.add (w);
    if (rest.isEmpty())
        return {};
    // The setting said by its word ("cutoff", "the filter's resonance"), or by one of its values
    // ("monophonic" asks after the voice mode).
    commands::Change asked;
    const auto said = commands::findPartReference (rest, 0, rest.size());
    // "What does the cutoff do" asks what it is for, not where it stands.
    for (const char* verb : { "does", "do", "mean", "means", "work", "works", "for" })
        if (rest.contains (verb))
            return {};
    asked.setting = said.setting;
    if (! said.isEmpty())
        asked.items.push_back (said);
    std::vector<changes::SettingTarget> targets;
    if (asked.setting.isEmpty())
    {
        const auto change = commands::parseChange (rest.joinIntoString (" "));
        if (! change || change->valueKind != commands::ValueKind::named || ! change->target.isEmpty())
            return {};
        const auto* homes = commands::languageSection (change->value).getArray();
        if (homes == nullptr || homes->isEmpty())
            return {};
        const auto& home = homes->getFirst();
        asked.setting = home.getProperty ("param", {}).toString();
        if (home.getProperty ("type", {}).toString() == "voice")
            targets.push_back (changes::voiceSettingTarget (asked.setting));
        else
        {
            asked.items.clear();
            commands::ChangeItem kind;
            kind.module = home.getProperty ("type", {}).toString();
            kind.setting = asked.setting;
            asked.items.push_back (kind);
        }
    }
    if (asked.setting.isEmpty() || rest.size() > 3)
        return {};
    asked.kind = commands::ChangeKind::set;
    juce::String refusal;
    if (targets.empty())
        targets = changes::resolveSetting (patch, asked, asked.setting, refusal);
    if (targets.empty())
        return {};
    const auto word = changes::findSettingWord (targets.front().name);
    juce::StringArray where;
    juce::var first;
    for (const auto& target : targets)
    {
        const auto value = changes::settingValue (patch, target);
        if (value.isVoid())
            continue;
        if (where.isEmpty())
            first = value;
        const auto text = changes::formatSettingValue (target, value);
        where.add (target.kind == changes::SettingKind::moduleParam
                       ? text + " on " + displayName (target.module.getProperty ("id", {}).toString())
                       : text);
    }
    if (where.isEmpty())
        return {};
    const auto& target = targets.front();
    if (target.kind == changes::SettingKind::voice && target.name == "mode")
        return "The voice mode is " + toLowerCaseText (where[0])
               + (isOneNoteMode (first.toString()) ? ": one note at a time. " : ": every note has its own voice. ")
               + howToChange (target, word, first);
    const auto label = changes::settingLabel (target);
    return "The " + toLowerCaseText (label) + " is " + changes::listInWords (where) + ". " + howToChange (targets.front(), word, first);
}
} // namespace kt
