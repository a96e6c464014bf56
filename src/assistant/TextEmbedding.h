#pragma once

#include "assistant/SearchIndex.h"

#include <functional>
#include <vector>

namespace kt
{
// Tokenizers larger than this are refused before reading.
inline constexpr juce::int64 maxTokenizerBytes = juce::int64 (64) << 20;

// Reads a Unigram "tokenizer.json" into the model; returns an error sentence or an empty text.
// stopRequested is asked between blocks of the file; once it says yes the result is "Stopped.".
juce::String loadTokenizer (const juce::File& tokenizerFile, SearchModel& model,
                            const std::function<bool()>& stopRequested = {});

// The ids of one word (already prefixed with the word marker), by the best Unigram path.
std::vector<int64_t> segmentWord (const SearchModel& model, const std::string& word);

// The ids of a whole text: bos, the pieces of every word (at most 255 ids in all), eos.
std::vector<int64_t> tokenizeText (const SearchModel& model, const juce::String& text);

// Embeds one text into a unit-length vector (or zeros); empty on failure, with error set.
std::vector<float> runSearchModel (const SearchModel& model, const juce::String& text, juce::String& error);

// Turns the Unicode space characters into plain spaces and malformed UTF-8 into U+FFFD.
juce::String normalizeSpaces (const juce::String& text);

// The message of a runtime status (released here), or empty for success.
juce::String onnxError (const ModelRuntime& runtime, OrtStatus* status);
} // namespace kt
