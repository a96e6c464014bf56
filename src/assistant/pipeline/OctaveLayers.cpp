/*
 * Rewrites a clause that opens with a listed verb and asks for an octave, without naming a source,
 * as a plain request for an oscillator an octave below or up. The words it knows come from the
 * "octave_layers" language data; any other clause gives an empty string.
 */
#include "assistant/pipeline/WordReadings.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"

namespace kt
{
juce::String octaveLayerAsAnOscillator (const juce::String& clause, const juce::var&)
{
    const auto table = languageData().getProperty ("octave_layers", {});
    const auto words = commands::tokenize (clause);
    const auto listed = [&table] (const char* key, const juce::String& word) -> bool
    {
        const auto* list = table.getProperty (key, {}).getArray();
        return list != nullptr && list->contains (juce::var (word));
    };
    if (words.isEmpty() || ! listed ("verbs", words[0]) || ! words.contains ("octave"))
        return {};
    // "add an oscillator an octave below" says its part already.
    for (const auto& word : words)
        if (listed ("sources", word))
            return {};
    const auto says = [&table, &words] (const char* key)
    {
        // The spaces around text and phrase keep matches to whole words: "up" is not found in
        // "upper".
        const auto text = " " + words.joinIntoString (" ") + " ";
        if (const auto* list = table.getProperty (key, {}).getArray())
            for (const auto& phrase : *list)
                if (text.contains (" " + phrase.toString() + " "))
                    return true;
        return false;
    };
    const bool down = says ("down"), up = says ("up");
    // Both directions or neither compare equal and give 0, so an ambiguous clause is left alone.
    const int way = down == up ? 0 : down ? -1 : +1;
    if (way == 0)
        return {};
    return way < 0 ? "add an oscillator an octave below" : "add an oscillator an octave up";
}
} // namespace kt
