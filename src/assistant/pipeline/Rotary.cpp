#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/OwnNames.h"
#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"

// An organ's rotary speaker is often built of two effects (a chorus for the horn's pitch, a phaser
// for the drum) whose rates one knob speeds up together. The player calls the pair by one name
// ("leslie", "rotary"): a request about it is about both effects and their knob, never one of them.

namespace kt
{
namespace
{
// The phrases a player calls a rotary speaker by, tokenized, the longest first.
std::vector<juce::StringArray> rotaryPhrases()
{
    std::vector<juce::StringArray> phrases;
    if (const auto* list = languageData().getProperty ("rotary", {}).getProperty ("words", {}).getArray())
        for (const auto& p : *list)
            if (auto words = commands::tokenize (p.toString()); ! words.isEmpty())
                phrases.push_back (std::move (words));
    std::stable_sort (phrases.begin(), phrases.end(), [] (const juce::StringArray& a, const juce::StringArray& b) { return a.size() > b.size(); });
    return phrases;
}

// Where a rotary phrase stands in the words, and how many words it takes.
std::pair<int, int> rotaryPhraseIn (const juce::StringArray& words, const std::vector<juce::StringArray>& phrases)
{
    for (const auto& phrase : phrases)
        if (const int p = findOwnName (words, phrase); p >= 0)
        {
            // "the rotary speaker", "leslie cabinet": the box the name is said with is the same one.
            const bool box = words[p + phrase.size()] == "speaker" || words[p + phrase.size()] == "cabinet";
            return { p, phrase.size() + (box ? 1 : 0) };
        }
    return { -1, 0 };
}

bool namedRotary (const juce::String& name, const std::vector<juce::StringArray>& phrases)
{
    return rotaryPhraseIn (commands::tokenize (name), phrases).first >= 0;
}

// The patch's rotary: the effects whose own names say so, and every effect whose rate the knob of
// one of them (or a knob called so) moves with it.
struct RotaryParts
{
    juce::StringArray ids;
    juce::String knobName; // empty when no knob moves them
};

RotaryParts rotaryOf (const juce::var& patch, const std::vector<juce::StringArray>& phrases)
{
    RotaryParts parts;
    for (const auto& ref : commands::allModules (patch))
        if (const auto id = ref.module.getProperty ("id", {}).toString();
            ref.side == 1 && (namedRotary (id.replaceCharacter ('_', ' '), phrases) || namedRotary (displayName (id), phrases)))
            parts.ids.add (id);
    const auto* macros = patch.getProperty ("macros", {}).getArray();
    const auto* routes = patch.getProperty ("modulations", {}).getArray();
    if (macros == nullptr || routes == nullptr)
        return parts;
    const auto rateOf = [] (const juce::var& route) { return route.getProperty ("to", {}).toString().endsWith (".rate"); };
    for (const auto& macro : *macros)
    {
        const auto id = macro.getProperty ("id", {}).toString();
        bool ours = namedRotary (macro.getProperty ("name", {}).toString(), phrases);
        for (const auto& route : *routes)
            ours = ours
                   || (route.getProperty ("from", {}).toString() == id && rateOf (route)
                       && parts.ids.contains (route.getProperty ("to", {}).toString().upToFirstOccurrenceOf (".", false, false)));
        if (! ours)
            continue;
        juce::StringArray moved;
        for (const auto& route : *routes)
            if (route.getProperty ("from", {}).toString() == id && rateOf (route))
                moved.add (route.getProperty ("to", {}).toString().upToFirstOccurrenceOf (".", false, false));
        if (moved.isEmpty())
            continue;
        for (const auto& m : moved)
            if (commands::findModule (patch, m).side == 1)
                parts.ids.addIfNotAlreadyThere (m);
        parts.knobName = macro.getProperty ("name", {}).toString();
        break;
    }
    return parts;
}

// Which way the words other than the rotary's name take its speed: +1 faster, -1 slower, 0 for
// no speed; `end` is set for "fast" or "slow" said plainly, the two speeds of the organ's switch.
int saidSpeed (const juce::StringArray& rest, bool& end)
{
    int way = 0;
    bool plain = false, stepped = false;
    const auto adjectives = languageData().getProperty ("adjectives", {});
    for (int i = 0; i < rest.size(); ++i)
    {
        const auto& w = rest[i];
        const auto pair = i + 1 < rest.size() ? w + " " + rest[i + 1] : juce::String();
        if (const auto speed = adjectives.getProperty (juce::Identifier (pair.isNotEmpty() ? pair : "-"), {}).getProperty ("speed", {}); ! speed.isVoid())
        {
            way = (int) speed > 0 ? 1 : -1;
            stepped = true;
            ++i;
        }
        else if (const auto one = adjectives.getProperty (juce::Identifier (w), {}).getProperty ("speed", {}); ! one.isVoid())
        {
            way = (int) one > 0 ? 1 : -1;
            stepped = true;
        }
        else if (w == "fast" || w == "quick")
        {
            way = 1;
            plain = true;
        }
        else if (w == "slow")
        {
            way = -1;
            plain = true;
        }
        else if (w == "down" && way < 0)
            stepped = true; // "slow it down"
    }
    end = plain && ! stepped;
    return way;
}

juce::String withWordsAt (const juce::StringArray& words, int at, int length, const juce::String& in)
{
    juce::StringArray read;
    read.addArray (words, 0, at);
    read.add (in);
    read.addArray (words, at + length, words.size() - at - length);
    return read.joinIntoString (" ");
}
} // namespace

std::optional<ClauseResult> Cascade::rotaryAsOne (const juce::String& clause)
{
    if (rotaryRunning)
        return std::nullopt;
    const auto phrases = rotaryPhrases();
    const auto words = commands::tokenize (clause);
    const auto [at, length] = rotaryPhraseIn (words, phrases);
    // "add a leslie" adds; "the rotor macro up" turns the knob called so, as any knob.
    if (at < 0 || words.contains ("add") || words.contains ("macro") || words.contains ("knob"))
        return std::nullopt;
    const auto patch = host->patch();
    const auto parts = rotaryOf (patch, phrases);
    // One effect alone is reached by its own name already; a patch without one keeps the
    // sentence that says MARLIN has none.
    if (parts.ids.size() < 2)
        return std::nullopt;
    const juce::ScopedValueSetter<bool> running (rotaryRunning, true);

    if (parts.knobName.isNotEmpty())
    {
        const auto knob = toLowerCaseText (parts.knobName);
        // "make the mod wheel speed up the rotary": the controller and the knob.
        if (const auto routed = controllerRoute (withWordsAt (words, at, length, knob)))
            return *routed;
        // The speed is the knob's: "fast" is all the way up, as the organ's fast switch is,
        // "slow" all the way down; "faster" or "slow it down" a turn, as far as the words say.
        juce::StringArray rest;
        for (int i = 0; i < words.size(); ++i)
            if (i < at || i >= at + length)
                rest.add (words[i]);
        bool end = false;
        if (const int way = saidSpeed (rest, end); way != 0)
        {
            auto said = knob + " knob " + (end ? (way > 0 ? "full" : "off") : (way > 0 ? "up" : "down"));
            const auto intensity = languageData().getProperty ("intensity", {});
            for (const auto& w : rest)
                if (! end && intensity.hasProperty (juce::Identifier (w)))
                    said << " " << w;
            const auto refusedBefore = result;
            if (const auto done = macroByOwnName (said, false); done && (*done == ClauseResult::changed || end))
                return *done;
            // The knob at its end already: the effects' own rates go on the same way.
            result = refusedBefore;
        }
    }

    juce::StringArray steps;
    for (const auto& id : parts.ids)
        steps.add (withWordsAt (words, at, length, id.replaceCharacter ('_', ' ')));
    return applySteps (steps);
}

bool callsItsRotary (const juce::var& patch, const juce::String& words)
{
    const auto phrases = rotaryPhrases();
    return rotaryPhraseIn (commands::tokenize (words), phrases).first >= 0 && ! rotaryOf (patch, phrases).ids.isEmpty();
}
} // namespace kt
