#pragma once

#include "patch/ModuleDesc.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kt
{
// One number with a unit found in a text.
struct SpokenValue
{
    double value = 0.0;  // in the canonical unit (kHz and seconds already multiplied by 1000)
    juce::String unit;   // "hz", "ms", "db", "%", "st", "ct", "oct", "voices"
    juce::String before; // the last 14 bytes of the text before the number, lower-cased
};

// The numbers with units of a text: first those written in digits, then those in words.
std::vector<SpokenValue> parseSpokenValues (const juce::String& text);

// Brings a unit word to its canonical form (lower-cased in place) and scales the number for kHz and seconds.
juce::String canonicalUnit (juce::String& unit, double& number);

// True when the words before a number make it a bound, a range end or a target rather than a stated value.
bool isComparisonContext (const juce::String& before);

// False when the reason states a number that contradicts a modulation amount on that parameter.
bool reasonAgreesWithAmount (const juce::String& reason, const ParamDesc& param, double amount);

// Drops the "why" texts of parameters and modulations whose numbers no longer agree with the values.
void resolveSpokenValues (juce::var& document);
} // namespace kt
