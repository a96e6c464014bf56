#pragma once

#include "patch/ModuleDesc.h"
#include "patch/Patch.h"

#include <juce_graphics/juce_graphics.h>

namespace kt::ui
{
// A literal with non-ASCII characters, written in UTF-8.
inline juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Texts the inspector's pages and overview share. Message thread.

// A stored value as the pages show it: a hand-edited patch may carry values the reader let
// through out of range or not finite; those read as the value the engine would play.
float shownValue (const ParamDesc& param, float value);

// The value text of a parameter: "On"/"Off" ("Whole"/"Free" for quantize), a choice's label,
// else the catalogue's value text.
juce::String paramValueLabel (const ParamDesc& param, float value);

// A modulation amount as the pages and the graph show it (the catalogue's text).
using kt::formatModAmount;

// One line of what a module drives ("→ Filter 1 · Cutoff +2"), or its title and first choice.
juce::String describeModSources (const Patch& patch, const PatchModule& module);

// Rounds to the nearest whole number, halves to the even neighbour.
int roundHalfEven (double value);

// The numbers of a sequencer's steps ("0 +7 -5 0"), and whether they are semitones.
juce::String sequencerStepsText (const PatchModule& module, bool& semitones);
// The entries of a shape sequencer's steps ("ramp up 50, ~, -").
juce::String shapeStepsText (const PatchModule& module);

// The text in Inter Regular of that size and colour, left, line spacing 3, wrapped by word.
juce::AttributedString makeText (const juce::String& text, juce::Colour colour, float size);
// Appends "label " in mono regular 11 in labelColour, then the value in mono medium 11.
void appendLabelledLine (juce::AttributedString& text, const juce::String& label, const juce::String& value,
                         juce::Colour labelColour);
} // namespace kt::ui
