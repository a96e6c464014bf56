#pragma once

#include <juce_core/juce_core.h>

namespace kt
{
// How identifiers read on screen and in sentences. Case mapping never depends on the
// process locale.

// A word for display: one of the short words kept in capitals ("lfo" -> LFO), or the
// word with its first character in upper case ("cutoff" -> Cutoff).
juce::String capitaliseWord (const juce::String& word);
// Title-case words for module, send and macro ids and kind types ("fm_depth" -> FM Depth, lfo2 -> LFO 2).
juce::String displayName (const juce::String& identifier);
// A sentence-case label for a parameter id ("fm_depth" -> FM depth).
juce::String paramLabel (const juce::String& paramId);
// A choice entry as shown in menus, knobs and sentences ("ramp_up" -> Ramp up, "lp24" -> LP24).
juce::String choiceLabel (const juce::String& entry);
// The title of a kind ("osc" -> Oscillator); kinds without one go through displayName.
juce::String moduleTitle (const juce::String& type);
} // namespace kt
