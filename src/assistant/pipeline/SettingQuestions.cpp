#include "assistant/pipeline/SettingQuestions.h"

#include "assistant/changes/SettingTargets.h"
#include "assistant/changes/SettingValues.h"
#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/ModuleQueries.h"
#include "assistant/changes/ModulatorTargets.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"
#include "patch/DisplayNames.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"

namespace kt
{
namespace
{
// The words that ask where something stands, and say nothing of what: left out before the rest
// is read as the setting ("what's the cutoff at right now" is about "cutoff").
const juce::StringArray askingWords { "what", "whats", "s", "is", "the", "at", "right", "now", "currently", "current",
                                      "set", "to", "of", "how", "high", "low", "long", "much", "where", "which",
                                      "value", "it", "this", "its", "why", "so", "sound", "patch", "setting", "doing", "up" };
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
    // "What's the multiband doing", "what is the reverb set to": a module asked after by its kind
    // alone is asked after its main setting, the one a bare value sets on it (a multiband's depth,
    // a reverb's mix). "What is a filter" asks what one is, and stays a question.
    if (asked.setting.isEmpty() && said.module.isNotEmpty() && (words.contains ("doing") || words.contains ("set")))
        asked.setting = languageData()["settings"]["default_of"].getProperty (juce::Identifier (said.module), {}).toString();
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
juce::String movementDepthAnswer (const juce::var& patch, const juce::String& question)
{
    static const juce::StringArray howFar { "deep", "depth", "much", "strong", "amount", "intense", "wide" };
    const auto words = commands::tokenize (question);
    if (words.isEmpty() || ! openingWords.contains (words[0]))
        return {};
    juce::StringArray rest;
    bool far = false;
    for (const auto& w : words)
    {
        if (howFar.contains (w))
            far = true;
        else if (! askingWords.contains (w) && w != "there")
            rest.add (w);
    }
    if (rest.isEmpty() || rest.size() > 3)
        return {};
    const auto said = commands::findPartReference (rest, 0, rest.size());
    const auto part = commands::findPart (said.part);
    // "How much tremolo" asks how far it goes, as "how deep" does; "what's the vibrato rate"
    // names a setting of its own.
    if (! part.isObject() || part.getProperty ("kind", {}).toString() != "modulator" || said.setting.isNotEmpty()
        || (! far && ! words.contains ("how")))
        return {};
    const auto name = part.getProperty ("name", {}).toString();
    const auto label = commands::labelInSentence (name);
    commands::Change change;
    change.kind = commands::ChangeKind::more;
    change.target = name;
    juce::String refusal;
    const auto targets = changes::existingModulatorTargets (patch, part, change, changes::chooseModulatorTarget (patch, part, change, refusal));
    const auto type = part.getProperty ("type", {}).toString();
    const auto* routes = patch.getProperty ("modulations", {}).getArray();
    juce::StringArray moves;
    if (routes != nullptr)
        for (const auto index : changes::eachOnce (changes::modulationsFrom (patch, type, targets)))
        {
            const auto& route = routes->getReference (index);
            const auto to = route.getProperty ("to", {}).toString();
            const auto module = commands::findModule (patch, to.upToFirstOccurrenceOf (".", false, false));
            const auto param = to.fromFirstOccurrenceOf (".", false, false);
            const auto* desc = module.isValid() ? commands::findParamDesc (module.module.getProperty ("type", {}).toString(), param, module.side) : nullptr;
            const double amount = route.getProperty ("amount", 0.0);
            moves.add (displayName (route.getProperty ("from", {}).toString()) + " moves the " + toLowerCaseText (paramLabel (param)) + " of "
                       + displayName (to.upToFirstOccurrenceOf (".", false, false)) + " by "
                       + (desc != nullptr ? formatModAmount (*desc, (float) amount) : juce::String (amount, 2)));
        }
    if (moves.isEmpty())
        return "Nothing in this patch makes " + commands::withArticle (label) + ": say \"add " + label + "\" for one.";
    return "The depth of the " + label + ": " + changes::listInWords (moves) + ". To change it, say \"more " + label + "\" or \"less "
           + label + "\".";
}
} // namespace kt
