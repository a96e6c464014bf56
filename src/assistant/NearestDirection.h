#pragma once

#include "assistant/SearchIndex.h"

namespace kt
{
// The named direction a request means among the allowed ones (by meaning when the
// model is ready, by shared words otherwise); empty when there is none.
juce::String nearestDirection (SearchIndex& index, const juce::String& request, const juce::StringArray& allowed,
                               float& score, float* margin = nullptr);

// The vocabulary part whose label or meaning is nearest in meaning to the text.
juce::String nearestEntry (SearchIndex& index, const juce::String& text, float& best, float& margin);

// The other direction of a direction's opposite pair, or the name itself.
juce::String oppositeDirection (const juce::String& name);
} // namespace kt
