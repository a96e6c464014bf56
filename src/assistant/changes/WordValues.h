#pragma once

#include "assistant/changes/ChangesNamespace.h"
#include "assistant/changes/ChangeResult.h"

// Settings set by a word rather than a number: a voice mode ("mono", "legato"), a filter kind,
// a filter slope, or any word the vocabulary's "values" section maps onto a setting.

namespace kt::changes
{
// Writes the value of the request's word (change.value) into the settings it belongs to: the
// named module's, else the first kind of the word's entries that the patch has. Refuses with a
// sentence when nothing can take the word or everything already has it.
ChangeResult changeModeSetting (ChangeResult working, const Change& change);

// The refusal of a word that no part of the patch can take ("Nothing in this patch can be a bell.").
juce::String nothingCanBeSentence (const juce::String& word);
} // namespace kt::changes
