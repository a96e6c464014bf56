#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Multi-word names found in a tokenized request ("low pass", "second filter", "mod wheel").
// Phrases are always compared as tokenized words without small words. When several phrases
// fit, the one with more words wins, then the one that starts earlier, then the one listed first.

namespace kt::commands
{
struct Phrase
{
    juce::StringArray words; // tokenized, small words removed; an empty phrase never matches
    juce::String key;        // what the phrase stands for
};

using PhraseList = std::vector<Phrase>;

struct PhraseMatch
{
    int start = -1;   // first matched word, -1 for no match
    int length = 0;   // matched words, 0 for no match
    juce::String key; // empty for no match

    bool found() const { return start >= 0; }
};

// One bit per request word: set for a word an earlier match took.
using UsedWords = std::vector<bool>;

// One phrase per member name (not "about"); the key is the name. Values are not read.
PhraseList phrasesFromObject (const juce::var& object);

// A phrase section: a member holding an array gives one phrase per element, keyed by the
// member's name; any other member is itself the phrase, keyed by its value's text. "about" is
// never a phrase.
PhraseList phrasesFromSection (const juce::var& section);

// Every phrase of every "parts" entry, keyed by the entry's "name".
PhraseList partPhrases();

// One phrase per element, keyed by the given key or, when it is empty, by the element's text.
PhraseList phrasesFromList (const juce::var& array, const juce::String& key);

// The longest phrase of the list found entirely within words [from, to); with used words, a
// match may not cover a used word. Only the first occurrence of each phrase counts.
PhraseMatch matchLongestPhrase (const juce::StringArray& words, int from, int to, const PhraseList& list,
                                const UsedWords* used = nullptr);

// The words a match covers (empty for no match).
juce::StringArray matchedWords (const juce::StringArray& words, const PhraseMatch& match);
} // namespace kt::commands
