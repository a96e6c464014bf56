#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/changes/SettingTargets.h"

#include <juce_core/juce_core.h>

// Reading and writing a setting through its target, and giving one target the value a request
// asks for: a said number converted to the setting's unit and fitted to its range, a word, a
// note length, a switch, or a raise or lower by a step that suits the setting.

namespace kt::changes
{
// The stored value (a toggle as a boolean); a missing one is the descriptor's default (a
// choice as its text). Void when nothing is stored and nothing is known.
juce::var settingValue (const juce::var& document, const SettingTarget& target);
// Writes the value. A choice replaces a {"value", "why"} object by the plain text; a number
// keeps an existing reason. "mono_below_hz" is snapped to 0, 80, 120, 160 or 200 Hz.
void writeSettingValue (juce::var& document, const SettingTarget& target, const juce::var& value);
// A setting raised on a module brings the module's other settings it needs along (the "together"
// rules): unison copies for detune, some mix for feedback, the low cut under a boosted low shelf.
// A small step ("slightly", strength under 1) brings along a rule's "a_bit_at_least" where it
// has one: a slight detune of one voice is a second copy, not a stack.
void raiseTogether (ChangeResult& result, const SettingTarget& target, double strength = 1.0);
// After the value was written: a sound made polyphonic that holds a single voice gets the
// default number of voices, with the path and a note, so that chords play.
void giveChordVoices (ChangeResult& result, const SettingTarget& target, const juce::var& value);
// The changed-path key: "<id>.<param>", "voice.<key>", the top-level key, "send.<id>.level_db".
juce::String settingPath (const juce::var& document, const SettingTarget& target);
// The label replies use ("Glide", "Master level", "Send level", "Transpose", "Cutoff").
juce::String settingLabel (const SettingTarget& target);
// The value as replies show it ("LP24", "on", "75 %", "800 Hz").
juce::String formatSettingValue (const SettingTarget& target, const juce::var& value);
// A card's title for a setting given a value: "Cutoff 800 Hz", and "16 steps" where the unit
// already names the setting.
juce::String labelledValue (const juce::String& label, const juce::String& valueText);

// The state of one request applied to one target.
struct SettingStep
{
    const Change& change;
    const SettingTarget& target;
    juce::var current;
    juce::var next;
    juce::String label;
    juce::String refusal; // why the request cannot be applied
    juce::String note;    // why a step left the value where it was
};

// Moves `next` one step (scaled by the request's strength) in the direction; false with a
// refusal for a choice that is no note length. A lower bound of the vocabulary leaves a note.
bool stepSetting (SettingStep& step, int direction);

// Gives the target the value the request asks for, writing it into result.patch and listing
// the paths that moved. True when handled: written, or left as it was with the reason in
// `refusal`; false when refused (the reason in `refusal`).
bool applySettingValue (ChangeResult& result, const SettingTarget& target, const Change& change,
                        juce::String& refusal);
} // namespace kt::changes
