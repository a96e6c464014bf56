#pragma once

#include "assistant/changes/ChangeResult.h"

#include <juce_core/juce_core.h>

#include <optional>

// A macro knob turned by its own name: "more stops" on an organ whose knob is called Stops,
// "softer mallet", "turn the ring macro up to full". The knob moves what the sound's designer set
// it to move, so the request gets the sound the player would get by turning it by hand.

namespace kt
{
struct MacroTurn
{
    int index = -1;        // in the patch's "macros"
    double from = 0.0;     // the knob position now, 0 to 1
    double to = 0.0;       // where the request takes it
    bool byItsWay = false; // found by a word of the way its name goes ("bigger" of Size), not the name
    bool off = false;      // "turn the percussion off": the layers it brings in go silent, not to their base level
};

// The macro the clause names and where the rest of its words turn it; nothing when no macro of
// the patch is named or some word says anything but a way, an amount or an end. With `explicitOnly`
// the clause must call it a macro or a knob ("the grit macro").
std::optional<MacroTurn> findMacroTurn (const juce::var& patch, const juce::String& clause, bool explicitOnly);

// The knob's name is a setting's word ("Breath") while the knob moves another setting of the module
// that has that one (a pipe's noise, beside its blowing): the sound's designer called that other
// setting by the word, so on this sound the word means the knob.
bool knobRenamesASetting (const juce::var& patch, int macroIndex);

// What the knob of that id moves, in the words of the graph ("the decay of Aenv").
juce::StringArray movedByKnob (const juce::var& patch, const juce::String& id);

// The answer to a question about one of the patch's knobs called by its name ("what does the ring
// knob do?"): what the knob moves and how to turn it; empty when the question names no knob.
juce::String knobQuestionAnswer (const juce::var& patch, const juce::String& question);

// What the macro knob moves, then `besides` (empty: nothing), then how to turn it.
juce::String knobAnswer (const juce::var& patch, const juce::var& macro, const juce::String& besides);

// The copy of the document with that macro's knob at `to`, or a refusal when it is there already.
changes::ChangeResult turnMacro (const juce::var& document, const MacroTurn& turn);
} // namespace kt
