#pragma once

#include "assistant/commands/KnownWords.h"

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_set>
#include <vector>

// Conservative typo correction ("add reverv", "more resonnance"): an unknown word becomes the
// one vocabulary word one or two typed characters away. Short words, numbers, known words and
// real English words are never touched; ties are settled by setting aliases, a clear favourite
// by weight, or a single candidate with the same first letter, and otherwise left alone.

namespace kt::commands
{
// The request's words (tokenized) after correction, joined by single spaces. Each word put in
// is added once to `corrections`. Requests longer than maxCorrectedLength characters are only
// tokenized, not corrected.
juce::String correctTypos (const juce::String& request, juce::StringArray& corrections);

constexpr int maxCorrectedLength = 2000;

// Restricted Damerau (optimal string alignment) distance in code points: insertions,
// deletions, substitutions and adjacent transpositions cost 1 each. Stops early and returns
// limit + 1 once the distance is certain to exceed `limit`.
int osaDistance (const std::u32string& a, const std::u32string& b, int limit);

namespace detail
{
struct TypoTarget
{
    std::u32string chars;
    std::string word;
    int weight = 0;
};

// The words a typo may be corrected to, with their known weights, in byte-wise word order.
const WordWeights& typoTargets();
// The same, ready for distance computations.
const std::vector<TypoTarget>& typoTargetList();
// Words that are never corrected, from the "real_words.txt" resource.
const std::unordered_set<std::string>& realWords();

WordWeights buildTypoTargets (const juce::var& data, const WordWeights& known);
// Lines starting with "#" are comments; other lines hold words separated by spaces.
std::unordered_set<std::string> parseRealWords (const juce::String& text);
} // namespace detail
} // namespace kt::commands
