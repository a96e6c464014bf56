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

// What a change that may have added modules did: each module `after` holds and `before` does not
// is named as added, with where what was moved on it once it was there now stands ("An EQ is added
// with its highs at -1.5 dB."; `asAdded` is the document right after the additions), then the
// moved settings of the modules `before` held, as describeChanges says them. Empty when nothing
// was added and nothing moved.
juce::String describeAddedAndMoved (const juce::var& before, const juce::var& asAdded, const juce::var& after,
                                    const juce::StringArray& paths);

// The two texts joined by one space; an empty one is left out, and the result never starts or
// ends with a space.
juce::String joinSentences (const juce::String& first, const juce::String& second);

// The note of a card whose master level moved to keep the heard level where it was.
juce::String heardLevelHeldNote (bool masterUp);

// The texts as a list in words: "a", "a and b", "a, b and c".
juce::String listInWords (const juce::StringArray& parts);

// The card's title for a setting a request found already at the value it asked ("Division is
// already 1/8 D." is "Division 1/8 D"): a part just added may start there, and the card still
// names the value said with it. Empty for any other sentence (a limit: "as high as it goes").
juce::String valueAlreadyTitle (const juce::String& reply);

// The text with its first character in upper case, as a sentence begins.
juce::String capitalised (const juce::String& text);
} // namespace kt::changes
