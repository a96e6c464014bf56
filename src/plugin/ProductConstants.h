#pragma once

#include <juce_core/juce_core.h>

namespace kt
{
// The bank sound that a new instance loads first.
extern const juce::String defaultSoundName;
// The producing version written into every saved state.
extern const juce::String productVersion;
} // namespace kt
