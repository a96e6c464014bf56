#pragma once

#include "patch/BankDirections.h"

#include <juce_core/juce_core.h>

namespace kt
{
// True for a path that names a module parameter ("filter1.cutoff"), false for
// the top-level, voice, macro, send and modulation paths.
bool isModuleParamPath (const juce::String& path);

// The value a path names in the document, or void when any part is missing.
juce::var readPatchValue (const juce::var& document, const juce::String& path);

// Moves object[key] toward target by fraction, clamped to [min, max] and rounded to 3 decimals.
void setNumberAtPath (const juce::var& object, const juce::String& key, const juce::var& target, const juce::String& label,
                      juce::StringArray& messages, double defaultValue, double min, double max, double fraction);

// The direction with its macro changes replaced by the parameter changes they imply.
BankDirection expandMacroChanges (const juce::var& document, const BankDirection& direction);

// A copy of the document with the direction applied by fraction (1 reaches every target).
juce::var applyDirection (const juce::var& document, const BankDirection& direction, juce::StringArray& messages, float fraction);
} // namespace kt
