#pragma once

#include <juce_core/juce_core.h>

// A question about where one of the patch's settings stands ("what's the cutoff at right now?",
// "why is it monophonic?"): the answer is read from the patch, and says what to type to change it.

namespace kt
{
// The answer, naming the setting's value on each module that has it; empty when the question
// names no setting this patch has, or asks anything else.
juce::String settingQuestionAnswer (const juce::var& patch, const juce::String& question);

// A question about how far a movement of the sound goes ("how deep is the tremolo?", "how much
// vibrato is there"): a vibrato or tremolo is a route from a modulator, and its depth is the
// route's amount, read from each route that makes it; empty when the question names no movement.
juce::String movementDepthAnswer (const juce::var& patch, const juce::String& question);
} // namespace kt
