#pragma once

#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/PhraseList.h"
#include "patch/UnicodeText.h"

#include <juce_core/juce_core.h>

#include <functional>

// Small lookups shared by the request parsers. Members are found by comparing names as text, so
// that words typed by users never enter the framework's global identifier pool.

namespace kt::commands::detail
{
// The text as well-formed UTF-8: a malformed sequence becomes U+FFFD. Every parser that takes a
// text starts here, since the framework's string walks assume well-formed text.
inline juce::String wellFormed (const juce::String& text)
{
    return encodeUtf8 (decodeUtf8Lenient (text));
}

// A phrase list built once per vocabulary under its name.
inline const PhraseList& cachedPhrases (const juce::String& name, const std::function<PhraseList()>& build)
{
    return languageTables().namedPhrases (name, build);
}

// The phrases of a top-level phrase section, built once per vocabulary.
inline const PhraseList& sectionPhrases (const char* section)
{
    return cachedPhrases (juce::String ("section:") + section,
                          [section] { return phrasesFromSection (languageData().getProperty (section, {})); });
}

// The member of an object named by the text; void when absent or not an object.
inline juce::var memberNamed (const juce::var& object, const juce::String& name)
{
    if (auto* o = object.getDynamicObject())
        for (const auto& m : o->getProperties())
            if (m.name.toString() == name)
                return m.value;
    return {};
}

inline bool isNumberValue (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

// The words [from, to) joined by one space.
inline juce::String joinWords (const juce::StringArray& words, int from, int to)
{
    juce::String out;
    for (int i = juce::jmax (0, from); i < juce::jmin (to, words.size()); ++i)
        out << (out.isEmpty() ? "" : " ") << words[i];
    return out;
}

inline juce::String matchText (const juce::StringArray& words, const PhraseMatch& match)
{
    return match.found() ? joinWords (words, match.start, match.start + match.length) : juce::String();
}

inline bool isDigitsOnly (const juce::String& word)
{
    return word.isNotEmpty() && word.containsOnly ("0123456789");
}

// A digits-only word's value, saturated so that a long run of digits cannot overflow.
inline int digitsValue (const juce::String& word)
{
    long long value = 0;
    for (auto p = word.getCharPointer(); ! p.isEmpty(); ++p)
        value = juce::jmin (value * 10 + (long long) (*p - '0'), (long long) 1000000000);
    return (int) value;
}

// Whether the phrase's words occur, consecutively, inside words [from, to).
inline bool occursIn (const juce::StringArray& words, int from, int to, const juce::StringArray& phrase)
{
    if (phrase.isEmpty())
        return false;
    from = juce::jmax (0, from);
    to = juce::jmin (to, words.size());
    for (int s = from; s + phrase.size() <= to; ++s)
    {
        bool same = true;
        for (int k = 0; k < phrase.size() && same; ++k)
            same = words[s + k] == phrase[k];
        if (same)
            return true;
    }
    return false;
}

// The name of the last variant of the part ("slow" of an LFO) whose words occur inside words [from, to).
juce::String lastVariantIn (const juce::var& part, const juce::StringArray& words, int from, int to);

inline void markSpan (UsedWords& used, const PhraseMatch& match)
{
    for (int i = match.start; match.found() && i < match.start + match.length && i < (int) used.size(); ++i)
        used[(size_t) i] = true;
}
} // namespace kt::commands::detail
