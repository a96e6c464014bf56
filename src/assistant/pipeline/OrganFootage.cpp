#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"

#include <cmath>

namespace kt
{
namespace
{
// The pipe length an organist names a stop by: 8' sounds at the written pitch, each halving of
// the length an octave up. Nothing when the clause names none.
std::optional<int> footageOctave (const juce::String& clause)
{
    const auto words = commands::tokenize (clause);
    for (int i = 0; i < words.size(); ++i)
    {
        if (! commands::isNumberWord (words[i]))
            continue;
        const auto next = words[i + 1];
        bool footage = next == "ft" || next == "foot" || next == "feet";
        // "2'": the mark itself is no word, so it is looked for in the typed text.
        const auto typed = words[i] + "'";
        footage = footage || clause.contains (typed) || clause.contains (words[i] + " '") || clause.contains (words[i] + "\u2019");
        if (! footage)
            continue;
        const double feet = commands::numberValue (words[i]);
        for (int octave = -3; octave <= 3; ++octave)
            if (std::abs (feet - 8.0 / std::pow (2.0, octave)) < 1.0e-9)
                return octave;
        return std::nullopt;
    }
    return std::nullopt;
}

// +1 for a stop pulled or brought up, -1 for one pushed in or taken out, 0 when the clause says
// neither.
int stopWay (const juce::String& clause)
{
    const auto words = commands::tokenize (clause);
    const auto verbs = languageData().getProperty ("verbs", {});
    const auto inGroup = [&verbs] (const juce::String& word, const char* group)
    {
        if (const auto* phrases = verbs.getProperty (group, {}).getArray())
            for (const auto& phrase : *phrases)
                if (commands::tokenize (phrase.toString()).contains (word))
                    return true;
        return false;
    };
    // The organist's own verbs first: "push" also opens "push up", "pull" also "pull back".
    for (const auto& w : words)
        if (w == "pull" || w == "push")
            return w == "pull" ? 1 : -1;
    for (const auto& w : words)
    {
        if (w == "louder" || inGroup (w, "add") || inGroup (w, "more"))
            return 1;
        if (w == "quieter" || inGroup (w, "remove") || inGroup (w, "less"))
            return -1;
    }
    return 0;
}
} // namespace

std::optional<ClauseResult> Cascade::footageStop (const juce::String& clause)
{
    auto octave = footageOctave (clause);
    // A mixture sounds the highest ranks above the note: the highest stop of the patch's own
    // above 8', or, with none, the brightness on top.
    const auto words = commands::tokenize (clause);
    const bool mixture = ! octave && (words.contains ("mixture") || words.contains ("mixtures"));
    if (mixture)
        for (const auto& ref : commands::modulesOfType (host->patch(), "osc"))
            if (const int at = juce::roundToInt (commands::paramValue (ref, "octave")); at > 0 && (! octave || at > *octave))
                octave = at;
    if (! octave && ! mixture)
        return std::nullopt;
    const int way = stopWay (clause);
    if (way == 0)
        return std::nullopt;
    if (! octave)
        return changeBy (way > 0 ? "brighter" : "darker");
    for (const auto& ref : commands::modulesOfType (host->patch(), "osc"))
    {
        if (juce::roundToInt (commands::paramValue (ref, "octave")) != *octave)
            continue;
        commands::ChangeItem item;
        item.text = ref.module.getProperty ("id", {}).toString();
        commands::Change change;
        change.setting = "level";
        change.items = { item };
        if (way > 0)
        {
            change.kind = commands::ChangeKind::more;
            return ownLevelStep (change, ref);
        }
        // A stop pushed in is silent; its oscillator stays, so it can be pulled out again.
        change.kind = commands::ChangeKind::set;
        change.valueKind = commands::ValueKind::number;
        change.number = 0.0;
        return runChange (change);
    }
    // Stops of their own (an oscillator per pipe length) and none at this one: a stop below 8'
    // pulled out is a new oscillator of the stops' wave under them.
    const auto stops = commands::modulesOfType (host->patch(), "osc");
    if (*octave < 0 && way > 0 && stops.size() > 1)
        return changeBy ("add a " + commands::paramValueText (stops.front(), "wave") + " sub");
    // No oscillator of its own per stop (drawbars drawn in one wave): a stop below 8' is the
    // weight under the note, one above it the brightness on top.
    if (*octave != 0)
        return changeBy (*octave < 0 ? (way > 0 ? "more sub" : "less sub") : (way > 0 ? "brighter" : "darker"));
    return std::nullopt;
}
} // namespace kt
