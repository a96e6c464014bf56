#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

// The word list every change parser works on: the clause translated from French, small words
// dropped, idioms applied, and the ways people speak about qualities and pitch brought to one
// form ("too much bass" reads "less bass", "more dark" reads "darker", "less bright" reads as the
// opposite quality's words).

namespace kt::commands
{
juce::StringArray parseQualityWords (const juce::String& text);

namespace detail
{
// From the vocabulary's "qualities", built once per vocabulary.
struct QualityWordTables
{
    std::map<juce::String, juce::String> phraseToQuality;     // phrase words joined by a space -> first quality naming it
    std::map<juce::String, juce::StringArray> qualityToWords; // quality name -> words of its first phrase
    std::vector<juce::StringArray> phrases;                   // every phrase's words, in order
};

QualityWordTables buildQualityWordTables (const juce::var& data);
} // namespace detail
} // namespace kt::commands
