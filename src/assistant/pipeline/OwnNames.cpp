#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/OwnNames.h"
#include "patch/DisplayNames.h"

#include <algorithm>

namespace kt
{
std::vector<OwnName> ownNamesOf (const juce::var& patch)
{
    std::vector<OwnName> names;
    for (const auto& ref : commands::allModules (patch))
    {
        const auto id = ref.module.getProperty ("id", {}).toString();
        if (id.isEmpty() || juce::CharacterFunctions::isDigit (id.getLastCharacter()))
            continue;
        for (const auto& name : { id.replaceCharacter ('_', ' '), displayName (id) })
            if (auto words = commands::tokenize (name); ! words.isEmpty())
                names.push_back ({ std::move (words), ref });
    }
    std::stable_sort (names.begin(), names.end(), [] (const OwnName& a, const OwnName& b) { return a.words.size() > b.words.size(); });
    return names;
}

int findOwnName (const juce::StringArray& words, const juce::StringArray& name)
{
    const int length = name.size();
    for (int p = 0; length > 0 && p + length <= words.size(); ++p)
    {
        bool here = true;
        for (int k = 0; k < length && here; ++k)
            here = words[p + k] == name[k];
        if (here)
            return p;
    }
    return -1;
}

juce::String withWholeOwnName (const juce::var& patch, const juce::String& clause)
{
    const auto words = commands::tokenize (clause);
    juce::StringArray whole;
    int at = -1;
    for (const auto& named : ownNamesOf (patch))
    {
        if (named.words.size() < 2 || findOwnName (words, named.words) >= 0)
            continue;
        const int p = words.indexOf (named.words[named.words.size() - 1]);
        if (p < 0 || (p > 0 && words[p - 1] == named.words[named.words.size() - 2]))
            continue;
        if (at >= 0 && whole != named.words)
            return {}; // two modules end with the word: which one is not said
        whole = named.words;
        at = p;
    }
    if (at < 0)
        return {};
    auto read = words;
    read.remove (at);
    for (int k = whole.size(); --k >= 0;)
        read.insert (at, whole[k]);
    return read.joinIntoString (" ");
}

std::optional<ClauseResult> Cascade::ownNameAsKind (const juce::String& clause)
{
    const auto words = commands::tokenize (clause);
    for (const auto& named : ownNamesOf (host->patch()))
    {
        const auto id = named.ref.module.getProperty ("id", {}).toString();
        const auto type = named.ref.module.getProperty ("type", {}).toString();
        const auto kindWords = commands::tokenize (type.replaceCharacter ('_', ' '));
        const int length = named.words.size();
        if (type.isEmpty() || named.words == kindWords)
            continue;
        if (const int p = findOwnName (words, named.words); p >= 0)
        {
            juce::StringArray read;
            read.addArray (words, 0, p);
            read.addArray (kindWords);
            read.addArray (words, p + length, words.size() - p - length);
            auto change = commands::parseChange (read.joinIntoString (" "));
            if (! change || change->quality)
                return std::nullopt;
            // The change must be about that kind of module, and then it is about this one.
            const bool aboutTheKind = change->target == type
                                      || (! change->items.empty() && change->items.front().module == type);
            if (! aboutTheKind)
                return std::nullopt;
            commands::ChangeItem item;
            item.text = id.replaceCharacter ('_', ' ');
            item.module = type;
            change->items = { item };
            return runChange (*change);
        }
    }
    return std::nullopt;
}
} // namespace kt
