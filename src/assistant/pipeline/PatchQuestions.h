#pragma once

#include <juce_core/juce_core.h>

// Questions about the patch that change nothing and are answered from it: what makes a sound the
// player hears in it ("what makes the bell sound?"), and how a patch is kept ("can i save this as
// a new preset?").

namespace kt
{
// "what makes the bell sound in this patch?", "what's making the sweep?", "where does the bell come
// from?": the module or the knob the patch calls by that name, what plays into it and what moves
// it. Empty when the question asks no such thing or the patch has nothing of that name.
juce::String soundSourceAnswer (const juce::var& patch, const juce::String& question);

// "is there a tremolo?", "does it have reverb?": whether the patch has a part of that kind or that
// name, and, when it has, what it is and what moves it; when not, what to ask to add one. Empty
// when the question asks no such thing or names no part.
juce::String hasPartAnswer (const juce::var& patch, const juce::String& question);

// A question about saving the patch: where the editor saves it. Empty when the question is not
// about saving.
juce::String savingAnswer (const juce::String& question);
} // namespace kt
