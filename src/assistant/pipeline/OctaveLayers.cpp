#include "assistant/pipeline/WordReadings.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"

namespace kt
{
juce::String octaveLayerAsAnOscillator (const juce::String& clause, const juce::var&)
{
    const auto table = languageData().getProperty ("octave_layers", {});
    const auto words = commands::tokenize (clause);
    const auto listed = [&table] (const char* key, const juce::String& word)
    {
        const auto* list = table.getProperty (key, {}).getArray();
        return list != nullptr && list->contains (juce::var (word));
    };
    if (words.isEmpty() || ! listed ("verbs", words[0]) || ! words.contains ("octave"))
        return {};
    int way = 0;
    for (const auto& word : words)
    {
        // "add an oscillator an octave below" says its part already.
        if (listed ("sources", word))
            return {};
        if (listed ("down", word))
            way = way > 0 ? 2 : -1;
        else if (listed ("up", word))
            way = way < 0 ? 2 : +1;
    }
    if (way != -1 && way != +1)
        return {};
    return way < 0 ? "add an oscillator an octave below" : "add an oscillator an octave up";
}
} // namespace kt
