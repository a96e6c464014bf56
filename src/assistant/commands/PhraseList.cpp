/*
 * Turns language-data entries into phrase lists and finds the longest of those phrases in a
 * tokenized request. The builders pass phrase text through tokenizeWithoutSmallWords, so the
 * request should be tokenized the same way before it is matched. Data of an unexpected shape gives
 * an empty list instead of an error. A match carries its start and length, which matchedWords
 * turns back into words of the same request.
 */
#include "assistant/commands/PhraseList.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"

namespace kt::commands
{
namespace
{
// The pointer is borrowed from the object, so it must not outlive it; null when the var holds no
// object.
const juce::NamedValueSet* membersOf (const juce::var& object)
{
    if (auto* o = object.getDynamicObject())
        return &o->getProperties();
    return nullptr;
}

// Does no range check on the words: the caller keeps start + phrase length within them. Words past
// the end of a shorter `used` count as free.
bool occursAt (const juce::StringArray& words, int start, const Phrase& phrase, const UsedWords* used)
{
    for (int k = 0; k < phrase.words.size(); ++k)
    {
        const int index = start + k;
        if (words[index] != phrase.words[k])
            return false;
        if (used != nullptr && (size_t) index < used->size() && (*used)[(size_t) index])
            return false;
    }
    return true;
}
} // namespace

PhraseList phrasesFromObject (const juce::var& object)
{
    PhraseList list;
    if (const auto* members = membersOf (object))
        for (const auto& m : *members)
            if (m.name.toString() != "about")
                list.push_back ({ tokenizeWithoutSmallWords (m.name.toString()), m.name.toString() });
    return list;
}

PhraseList phrasesFromSection (const juce::var& section)
{
    PhraseList list;
    const auto* members = membersOf (section);
    if (members == nullptr)
        return list;
    for (const auto& m : *members)
    {
        const auto name = m.name.toString();
        if (name == "about")
            continue;
        if (const auto* array = m.value.getArray())
        {
            // Here the member's name is the key and the elements are the phrases; in the other
            // branch the name is the phrase and the value the key.
            for (const auto& element : *array)
                list.push_back ({ tokenizeWithoutSmallWords (element.toString()), name });
        }
        else
        {
            list.push_back ({ tokenizeWithoutSmallWords (name), m.value.toString() });
        }
    }
    return list;
}

PhraseList partPhrases()
{
    PhraseList list;
    if (const auto* parts = languageData().getProperty ("parts", {}).getArray())
        for (const auto& part : *parts)
        {
            const auto name = part.getProperty ("name", {}).toString();
            if (const auto* phrases = part.getProperty ("phrases", {}).getArray())
                for (const auto& p : *phrases)
                    list.push_back ({ tokenizeWithoutSmallWords (p.toString()), name });
        }
    return list;
}

PhraseList phrasesFromList (const juce::var& array, const juce::String& key)
{
    PhraseList list;
    if (const auto* elements = array.getArray())
        for (const auto& element : *elements)
        {
            const auto text = element.toString();
            list.push_back ({ tokenizeWithoutSmallWords (text), key.isNotEmpty() ? key : text });
        }
    return list;
}

PhraseMatch matchLongestPhrase (const juce::StringArray& words, int from, int to, const PhraseList& list,
                                const UsedWords* used)
{
    PhraseMatch best;
    from = juce::jlimit (0, words.size(), from);
    // Limiting `to` from below by the clamped `from` makes a reversed range empty.
    to = juce::jlimit (from, words.size(), to);
    for (const auto& phrase : list)
    {
        const int length = phrase.words.size();
        // Equal lengths go on, since such a phrase may still start earlier.
        if (length == 0 || length < best.length || from + length > to)
            continue;
        for (int s = from; s + length <= to; ++s)
        {
            if (! occursAt (words, s, phrase, used))
                continue;
            // In "low pass filter", "pass" (start 1, length 1) gives way to "low pass" (0, 2);
            // "pass filter" (1, 2) then loses, as 1 is not below 0. A full tie keeps the phrase
            // listed first.
            if (length > best.length || s < best.start)
                best = { s, length, phrase.key };
            break;
        }
    }
    return best;
}

juce::StringArray matchedWords (const juce::StringArray& words, const PhraseMatch& match)
{
    juce::StringArray out;
    if (! match.found())
        return out;
    // The second bound matters when the match came from a longer word list.
    for (int i = match.start; i < match.start + match.length && i < words.size(); ++i)
        out.add (words[i]);
    return out;
}
} // namespace kt::commands
