#pragma once

#include "assistant/changes/ChangesNamespace.h"

#include <juce_core/juce_core.h>

// The sentences a change card says about what a change did, built from what it moved: a card
// that repeats a recipe's fixed text would claim settings the recipe never reached on this
// patch (a filter opening on a sound without one).

namespace kt::changes
{
// Names every moved setting of `paths` that both documents hold, in the vocabulary's words:
// "The cutoff goes up from 800 Hz to 2 kHz and the attack goes down from 20 ms to 5 ms.".
// Settings of modules that `before` does not hold (added ones) and paths whose value did not
// move are left out; empty when nothing is left.
juce::String describeChanges (const juce::var& before, const juce::var& after, const juce::StringArray& paths);

// The two texts joined by one space; an empty one is left out, and the result never starts or
// ends with a space.
juce::String joinSentences (const juce::String& first, const juce::String& second);
} // namespace kt::changes
