#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kt
{
// One value a direction sets: a value path and the value it should take.
struct DirectionChange
{
    juce::String target;
    juce::var value;
};

// A ready-made move of a bank sound (darker, wetter, ...).
struct BankDirection
{
    juce::String name;
    juce::String why;
    juce::StringArray phrases;
    std::vector<DirectionChange> changes;
};

// The "bank" block of a factory sound.
struct BankDirections
{
    juce::String description;
    juce::StringArray tags;
    std::vector<BankDirection> directions;
};

// Reads the document's "bank" block; problems are appended to messages.
BankDirections readBankDirections (const juce::var& document, juce::StringArray& messages);
} // namespace kt
