#pragma once

#include <juce_core/juce_core.h>

namespace kt
{
// Upgrades a patch document of format 1 or 2 (or without "format") to format 3
// in place. Notes for the user are appended to messages when it is given.
void migratePatch (juce::var& document, juce::StringArray* messages = nullptr);

// Renames an id throughout a value tree: ids, cable and modulation ends, and
// the targets of bank direction changes.
void renameIdReferences (juce::var& value, const juce::String& oldId, const juce::String& newId);

// Converts the millisecond modulation amounts of older documents to octaves,
// moves "semi" routes to "pitch", and does the same for bank direction changes.
void migrateLegacyAmounts (juce::var& document, juce::StringArray* messages = nullptr);

// Converts one amount of a route from source to target ("module.param").
// Returns true when the target or the amount changed.
bool convertLegacyAmounts (const juce::var& document, const juce::String& source, juce::String& target,
                           juce::var& amount, juce::String* warning);
} // namespace kt
