#pragma once

#include <juce_core/juce_core.h>

namespace kt
{
// The labels of the two built-in sound tables, in table order: a label's index is the value of
// the wavetable oscillator's table choice and of the sample player's sound choice. The tables
// themselves are built by the DSP layer in this same order.
const juce::StringArray& wavetableNames();
const juce::StringArray& sampleNames();
} // namespace kt
