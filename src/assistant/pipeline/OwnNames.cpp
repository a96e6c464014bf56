#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "patch/DisplayNames.h"

#include <algorithm>

namespace kt
{
std::optional<ClauseResult> Cascade::ownNameAsKind (const juce::String& clause)
{
    struct Named
    {
        juce::StringArray words;
        juce::String id, type;
    };
    std::vector<Named> names;
    for (const auto& ref : commands::allModules (host->patch()))
    {
        const auto id = ref.module.getProperty ("id", {}).toString();
        const auto type = ref.module.getProperty ("type", {}).toString();
        // A numbered id ("osc1") is reached as a kind and its number already.
        if (id.isEmpty() || type.isEmpty() || juce::CharacterFunctions::isDigit (id.getLastCharacter()))
            continue;
        for (const auto& name : { id.replaceCharacter ('_', ' '), displayName (id) })
            names.push_back ({ commands::tokenize (name), id, type });
    }
    // The longest name first, so that a name inside a longer one does not take the clause.
    std::stable_sort (names.begin(), names.end(), [] (const Named& a, const Named& b) { return a.words.size() > b.words.size(); });

    const auto words = commands::tokenize (clause);
    for (const auto& named : names)
    {
        const auto kindWords = commands::tokenize (named.type.replaceCharacter ('_', ' '));
        const int length = named.words.size();
        if (length == 0 || named.words == kindWords)
            continue;
        for (int p = 0; p + length <= words.size(); ++p)
        {
            bool here = true;
            for (int k = 0; k < length && here; ++k)
                here = words[p + k] == named.words[k];
            if (! here)
                continue;
            juce::StringArray read;
            read.addArray (words, 0, p);
            read.addArray (kindWords);
            read.addArray (words, p + length, words.size() - p - length);
            auto change = commands::parseChange (read.joinIntoString (" "));
            if (! change || change->quality)
                return std::nullopt;
            // The change must be about that kind of module, and then it is about this one.
            const bool aboutTheKind = change->target == named.type
                                      || (! change->items.empty() && change->items.front().module == named.type);
            if (! aboutTheKind)
                return std::nullopt;
            commands::ChangeItem item;
            item.text = named.id.replaceCharacter ('_', ' ');
            item.module = named.type;
            change->items = { item };
            return runChange (*change);
        }
    }
    return std::nullopt;
}
} // namespace kt
