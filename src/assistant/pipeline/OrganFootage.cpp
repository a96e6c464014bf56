#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/WordReadings.h"
#include "patch/DisplayNames.h"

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
    // "Take out the 16 foot": a removing verb of several words is read whole before its words
    // one by one ("out" alone would pull the stop out).
    const auto padded = " " + words.joinIntoString (" ") + " ";
    if (const auto* phrases = verbs.getProperty ("remove", {}).getArray())
        for (const auto& phrase : *phrases)
            if (const auto said = commands::tokenize (phrase.toString()); said.size() > 1 && padded.contains (" " + said.joinIntoString (" ") + " "))
                return -1;
    for (const auto& w : words)
    {
        if (w == "louder" || inGroup (w, "add") || inGroup (w, "more"))
            return 1;
        if (w == "quieter" || inGroup (w, "remove") || inGroup (w, "less"))
            return -1;
    }
    return 0;
}
// "The 8' alone", "only the 4 foot": the stop named sounds on its own.
bool saysAlone (const juce::String& clause)
{
    const auto words = commands::tokenize (clause);
    for (const char* word : { "just", "only", "alone", "solo" })
        if (words.contains (word))
            return true;
    return false;
}

// The oscillators of a patch built of stops, one per pipe length: two or more, no two at one
// octave. Empty for any other patch.
std::vector<commands::ModuleRef> stopRanks (const juce::var& document)
{
    const auto ranks = commands::modulesOfType (document, "osc");
    juce::Array<int> octaves;
    for (const auto& ref : ranks)
        octaves.addIfNotAlreadyThere (juce::roundToInt (commands::paramValue (ref, "octave")));
    if (ranks.size() < 2 || octaves.size() != (int) ranks.size())
        return {};
    return ranks;
}

// A knob that moves nothing but some of these levels (a Stops or Pedal knob drawing stops in).
bool knobOnlyDraws (const juce::var& document, const juce::String& knob, const juce::StringArray& levels)
{
    bool any = false;
    if (const auto* routes = document.getProperty ("modulations", {}).getArray())
        for (const auto& route : *routes)
        {
            if (route.getProperty ("from", {}).toString() != knob)
                continue;
            if (! levels.contains (route.getProperty ("to", {}).toString()))
                return false;
            any = true;
        }
    return any;
}

enum class Registration
{
    full,  // every stop out
    alone, // one stop alone
    flute  // the stops at 8' and below, the 8' a round flue
};

// A registration drawn at once: every stop out (the knobs that draw only stops full), one stop
// alone (every other one and the knobs that draw only them silent), or a flute's (the stops above
// 8' and their knobs silent, the 8' rank's wave a round one). A stop meant to sound that is silent
// comes in at the loudest stop's level.
changes::ChangeResult registration (const juce::var& document, Registration kind, int octave)
{
    auto copy = changes::copyDocument (document);
    const auto ranks = stopRanks (copy);
    const auto idOf = [] (const commands::ModuleRef& ref) { return ref.module.getProperty ("id", {}).toString(); };
    const auto octaveOf = [] (const commands::ModuleRef& ref) { return juce::roundToInt (commands::paramValue (ref, "octave")); };
    const auto isKept = [&] (const commands::ModuleRef& ref)
    {
        return kind == Registration::full || (kind == Registration::alone ? octaveOf (ref) == octave : octaveOf (ref) <= 0);
    };
    juce::StringArray turned; // the levels of the stops the knobs go to their end for
    double loudest = 0.0;
    for (const auto& ref : ranks)
    {
        loudest = juce::jmax (loudest, commands::paramValue (ref, "level"));
        if (kind == Registration::full || ! isKept (ref))
            turned.add (idOf (ref) + ".level");
    }
    changes::ChangeResult result;
    juce::StringArray knobs;
    if (auto* macros = copy.getProperty ("macros", {}).getArray())
        for (auto& macro : *macros)
        {
            const auto id = macro.getProperty ("id", {}).toString();
            const double to = kind == Registration::full ? 1.0 : 0.0;
            if (! knobOnlyDraws (copy, id, turned) || std::abs ((double) macro.getProperty ("value", 0.0) - to) < 1.0e-6)
                continue;
            if (auto* object = macro.getDynamicObject())
                object->setProperty ("value", to);
            result.addPath ("macro." + id);
            knobs.add (macro.getProperty ("name", id).toString());
        }
    juce::StringArray drawn, pushedIn;
    juce::String rounded;
    for (const auto& ref : ranks)
    {
        const auto path = idOf (ref) + ".level";
        const double level = commands::paramValue (ref, "level");
        double to = level;
        if (! isKept (ref))
            to = 0.0;
        else if (level + commands::macroOffset (copy, path) <= 0.0)
            to = loudest;
        if (std::abs (to - level) >= 1.0e-6)
        {
            changes::setModuleParam (ref.module, "level", to, {});
            result.addPath (path);
            // A knob that also draws a stop kept sounding still brings this one in.
            if (to <= 0.0 && commands::macroOffset (copy, path) > 0.0)
                result.notes.add (displayName (idOf (ref)) + " still sounds through a knob that also draws a stop that stays");
            else
                (to > level ? drawn : pushedIn).add (displayName (idOf (ref)));
        }
        // A flute pipe sounds close to its fundamental: few of the upper harmonics a square or a
        // saw brings.
        const auto wave = commands::paramValueText (ref, "wave");
        if (kind == Registration::flute && octaveOf (ref) == 0 && wave != "sine" && wave != "triangle")
        {
            changes::setModuleParam (ref.module, "wave", "triangle", {});
            result.addPath (idOf (ref) + ".wave");
            rounded = displayName (idOf (ref)) + " plays a triangle instead of a " + wave + ": the round tone of a flute pipe.";
        }
    }
    if (result.changedPaths.isEmpty())
        return changes::refuse (kind == Registration::full ? "Every stop is already out."
                                                           : "Those stops already sound alone.");
    result.patch = copy;
    result.title = kind == Registration::full ? "Full organ" : "Flute stops";
    for (const auto& ref : ranks)
        if (kind == Registration::alone && isKept (ref))
            result.title = displayName (idOf (ref)) + " alone";
    if (! knobs.isEmpty())
        result.explanation = "The " + changes::listInWords (knobs) + (knobs.size() > 1 ? " knobs turn" : " knob turns")
                             + (kind == Registration::full ? " all the way up: every stop they draw is out." : " all the way down.");
    if (! pushedIn.isEmpty())
        result.explanation = changes::joinSentences (result.explanation, changes::listInWords (pushedIn)
                                                                            + (pushedIn.size() > 1 ? " are" : " is") + " pushed in: silent.");
    if (! drawn.isEmpty())
        result.explanation = changes::joinSentences (result.explanation, changes::listInWords (drawn) + " come"
                                                                            + (drawn.size() > 1 ? "" : "s") + " in as loud as the loudest stop.");
    result.explanation = changes::joinSentences (result.explanation, rounded);
    return result;
}

// A stop pushed in: its rank silent, and a knob that draws nothing but this stop (a Pedal knob on
// the 16') all the way down with it, as a registration turns it, or the stop would still sound
// through the knob. A knob that also draws a stop that stays is the player's and keeps its place;
// the note says the stop still sounds through it.
changes::ChangeResult stopPushedIn (const juce::var& document, const juce::String& id)
{
    auto copy = changes::copyDocument (document);
    const auto path = id + ".level";
    changes::ChangeResult result;
    juce::StringArray knobs;
    if (auto* macros = copy.getProperty ("macros", {}).getArray())
        for (auto& macro : *macros)
        {
            const auto knob = macro.getProperty ("id", {}).toString();
            if (! knobOnlyDraws (copy, knob, juce::StringArray (path)) || (double) macro.getProperty ("value", 0.0) <= 1.0e-6)
                continue;
            if (auto* object = macro.getDynamicObject())
                object->setProperty ("value", 0.0);
            result.addPath ("macro." + knob);
            knobs.add (macro.getProperty ("name", knob).toString());
        }
    for (const auto& ref : commands::modulesOfType (copy, "osc"))
        if (ref.module.getProperty ("id", {}).toString() == id && commands::paramValue (ref, "level") > 0.0)
        {
            changes::setModuleParam (ref.module, "level", 0.0, {});
            result.addPath (path);
        }
    if (result.changedPaths.isEmpty())
        return changes::refuse (displayName (id) + " is already pushed in: silent.");
    if (commands::macroOffset (copy, path) > 1.0e-6)
        result.notes.add (displayName (id) + " still sounds through a knob that also draws a stop that stays");
    result.patch = copy;
    result.title = displayName (id) + " pushed in";
    result.explanation = displayName (id) + " is pushed in: silent.";
    if (! knobs.isEmpty())
        result.explanation = changes::joinSentences (result.explanation, "The " + changes::listInWords (knobs)
                                                                            + (knobs.size() > 1 ? " knobs, which draw" : " knob, which draws")
                                                                            + " only it, " + (knobs.size() > 1 ? "turn" : "turns")
                                                                            + " all the way down.");
    return result;
}
} // namespace

// "Full organ", "all stops out", "tutti": every stop drawn.
bool saysEveryStop (const juce::String& clause)
{
    const auto padded = " " + commands::tokenize (clause).joinIntoString (" ") + " ";
    for (const char* phrase : { " full organ ", " all stops ", " all the stops ", " every stop ", " tutti ", " full registration " })
        if (padded.contains (phrase))
            return true;
    return false;
}

std::optional<ClauseResult> Cascade::footageStop (const juce::String& clause)
{
    if (! stopRanks (host->patch()).empty())
    {
        if (saysEveryStop (clause))
            return runEdit ([] (const juce::var& document) { return registration (document, Registration::full, 0); });
        // "Like a flute stop": an organ's flute is its round 8' without the stops above it.
        const auto words = commands::tokenize (clause);
        if (words.contains ("flute") || words.contains ("flutes"))
            return runEdit ([] (const juce::var& document) { return registration (document, Registration::flute, 0); });
    }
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
    if (octave && saysAlone (clause) && way >= 0)
        for (const auto& ref : stopRanks (host->patch()))
            if (juce::roundToInt (commands::paramValue (ref, "octave")) == *octave)
            {
                const int at = *octave;
                return runEdit ([at] (const juce::var& document) { return registration (document, Registration::alone, at); });
            }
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
        const auto id = ref.module.getProperty ("id", {}).toString();
        return runEdit ([id] (const juce::var& document) { return stopPushedIn (document, id); });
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
