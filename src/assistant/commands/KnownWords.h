#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

// Every word the assistant knows, with a weight, so that the typo corrector can tell a
// misspelling from a known word: the vocabulary's words (weight 1 per occurrence), the module
// catalogue's kinds and parameter names and a built-in list of music words (10 each).

namespace kt::commands
{
// Word (UTF-8, ordered byte-wise) to weight.
using WordWeights = std::map<std::string, int>;

// A member holding reply sentences rather than vocabulary: its name contains "why", "about",
// "explain" or "tip", or is "message".
bool isProseMember (const juce::String& name);

namespace detail
{
// The known words, built once per vocabulary on first use.
const WordWeights& vocabulary();

// Builds the known words from a vocabulary object (what vocabulary() holds for the current one).
WordWeights buildVocabulary (const juce::var& data);

// Adds to `targets` each known word of the text ("_" read as a space), with its known weight.
void keepKnownWords (const juce::String& text, const WordWeights& known, WordWeights& targets);

// Adds the known words found walking a vocabulary value: texts, array elements, and of an
// object's non-prose members the names (with `withNames`) and the values that are texts or are
// named "phrases" or "sources" (other nested objects and arrays are not entered).
void walkTypoTargets (const juce::var& value, bool withNames, const WordWeights& known, WordWeights& targets);
} // namespace detail
} // namespace kt::commands
