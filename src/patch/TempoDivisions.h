#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kt
{
// One musical length of a tempo-synced setting; a beat is a quarter note, a bar 4 beats.
struct TempoDivision
{
    juce::String name;
    double beats = 1.0;
};

// The 17 divisions from "1/32" to "16 bars", built once. Choice values of division
// parameters are indices into this table.
const std::vector<TempoDivision>& tempoDivisions();
// Index of the first division named exactly so; 0 ("1/32") when none is.
int divisionIndex (const juce::String& name);
// Length in beats of the division at the index, the index clamped to 0..16.
double divisionBeats (int index);
// The 17 names in table order.
juce::StringArray divisionNames();

// A per-note or controller value that a modulation can start from without a module.
struct BuiltinSource
{
    juce::String name;
    juce::String range;
    juce::String help;
};

// The 9 built-in sources, built once.
const std::vector<BuiltinSource>& builtinSources();
// Index of the source named exactly so (case-sensitive), or -1.
int builtinSourceIndex (const juce::String& name);
} // namespace kt
