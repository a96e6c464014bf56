#pragma once

#include "assistant/SearchIndex.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kt
{
// A "New sound" request taken apart: the sound to look for and a change asked after it ("a pad
// with more reverb"); change is empty when the request is a sound only.
struct SoundRequest
{
    juce::String sound, change;
};
SoundRequest splitSoundFromChange (const juce::String& request);

// The bank sounds closest to a description, best first: at most four, the runners-up only when
// close to the best. notClose: the model ranked the bank and nothing came near.
struct SoundMatches
{
    std::vector<int> matches; // indexes into the index's sound list
    bool notClose = false;
};
// embed: the description's meaning vector (empty when it cannot be had); by default the index's
// loaded model under its mutex. Used only while the index's model is ready.
using EmbedText = std::function<std::vector<float> (const juce::String&)>;
SoundMatches findSounds (SearchIndex& index, const juce::String& description, const EmbedText& embed = {});
} // namespace kt
