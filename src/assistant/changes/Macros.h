#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/changes/SettingTargets.h"

#include <juce_core/juce_core.h>

// Macro knobs made and removed by request, and the clean-up after a removal: the macros that
// move something, and the modulators and macros a removal left with nothing to move.

namespace kt::changes
{
// A new macro for the setting the first item names, spanning a range around its current value
// and placed where the sound does not change until the knob is turned.
ChangeResult makeMacro (const juce::var& document, const Change& change);

// Removes the macro the request names (by words, by the setting it moves, by number); what it
// moved keeps the value the knob gave it.
ChangeResult removeMacro (const juce::var& document, const Change& change);

// The ids of the macros, in document order, that are the source of some cable or route.
juce::StringArray usedMacros (const juce::var& document);

// After a removal: the listed voice modules that now feed and move nothing are removed, then
// the listed macros that now move nothing; each with a note ending in the reason.
void removeMacros (ChangeResult& result, const juce::StringArray& moduleIds,
                   const juce::StringArray& macroIds, const juce::String& reason);

// The target is a parameter of an envelope that drives a level.
bool isLevelEnvelopeTarget (const juce::var& document, const SettingTarget& target);
} // namespace kt::changes
