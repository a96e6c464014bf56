/*
 * Rewrites a clause such as "lock vibrato to quarter notes" as "vibrato synced to quarter notes"
 * when the patch has a module of that name that can follow the tempo, and returns an empty string
 * otherwise.
 */
#include "assistant/pipeline/WordReadings.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/OwnNames.h"

namespace kt
{
juce::String syncOfANamedModulator (const juce::String& clause, const juce::var& patch)
{
    const auto words = commands::tokenize (clause);
    const int to = words.indexOf ("to");
    // The first "to" needs a word on both sides: the name before it, the division after.
    if (words.size() < 4 || (words[0] != "sync" && words[0] != "lock") || to < 2 || to + 1 >= words.size())
        return {};
    // The module named between the verb and "to", by its own name, that can follow the tempo.
    const auto named = words.joinIntoString (" ", 1, to - 1);
    for (const auto& ref : commands::allModules (patch))
    {
        const auto type = ref.module.getProperty ("type", {}).toString();
        const auto id = ref.module.getProperty ("id", {}).toString().replaceCharacter ('_', ' ');
        if (commands::findParamDesc (type, "sync", ref.side) == nullptr || commands::findParamDesc (type, "division", ref.side) == nullptr)
            continue;
        const auto said = commands::tokenize (named);
        if (findOwnName (said, commands::tokenize (id)) < 0)
            continue;
        // The first match wins, and the module's own id goes in, not the words typed.
        return id + " synced to " + commands::detail::joinWords (words, to + 1, words.size());
    }
    return {};
}
} // namespace kt
