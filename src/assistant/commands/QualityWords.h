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

// The plain form of words already split: small words dropped, idioms applied ("not enough" reads
// "more", "max out" reads "max") and "too much" read as "less". For the words said around a name
// the parsers do not know, such as a knob's own name.
juce::StringArray plainWords (const juce::StringArray& words, bool pitchContext);

// "Pull the reverb back", "dial the sub back a little": a verb of two words said around what it
// acts on is put back together before it ("pull back the reverb"), as the verb tables list it.
// Only where the second word ends the request (amounts and small words aside), so that a word met
// earlier in another sense is left alone; or, for a removal, where only an amount stands between
// the two words ("take a bit off the drive"). True when the words changed.
bool joinSplitVerb (juce::StringArray& words);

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
