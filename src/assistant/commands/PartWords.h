#pragma once

#include "assistant/commands/Change.h"

#include <juce_core/juce_core.h>

// From the words of a request to what they name ("the second filter", "lfo 2 rate", "sample
// end"), and from a part name to the words replies use for it.

namespace kt
{
// How a reply names a part at the start of a sentence: its "label" (empty when it has none), or
// the name itself when no part has that name.
juce::String partLabel (const juce::String& name);
} // namespace kt

namespace kt::commands
{
// The first "parts" entry whose "name" is exactly the name; void when none.
juce::var findPart (const juce::String& name);

// The part label inside a sentence: first character lower-cased unless the second character is
// a capital ("Low pass" gives "low pass"; "LFO" and "EQ" stay).
juce::String labelInSentence (const juce::String& name);

// The value of an ordinal word ("second" is 2) from "ordinals"; 0 when it is none.
int ordinalValue (const juce::String& word);

// What the envelope said with these words moves ("filter", "vca" or "pitch"); `target` when none says.
juce::String envelopeTargetOf (const juce::StringArray& kept, juce::String target);

// The module kind, instance, setting, part and named value that words [from, to) refer to.
ChangeItem findPartReference (const juce::StringArray& words, int from, int to);

// "1 step", "3 steps", "0 step".
juce::String valueParts (int count, const juce::String& word);

// A per-kind number from a vocabulary table: the member "<kind>.<setting>" when it is a number,
// otherwise the member "<setting>" (void when absent). "tune" is looked up as "pitch".
juce::var kindParamValue (const juce::var& table, const juce::String& type, const juce::String& setting);
} // namespace kt::commands
