#pragma once

#include "assistant/SearchIndex.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kt
{
// A bank patch as the program list and the sound list see it.
struct BankPatchSummary
{
    juce::String fileName; // "warm_pad.json"
    juce::String name;     // its "name", else its file name: the program name
    bool listed = false;   // in the sound list (loadable by its stem, searchable)
    bool operator== (const BankPatchSummary&) const = default;
};

// One patch's text read as the bank reads it: the program name and the sound-list entry.
struct BankPatchReading
{
    juce::String name;
    ListedSound listing;
};

// A text the patch reader refuses keeps its file name as its name and is listed from the
// lenient reading, so that a damaged patch still shows in the program list.
BankPatchReading readBankPatch (const juce::String& fileName, const juce::String& text);

// The summaries of every bank patch, worked out when the bank is sealed and sealed beside it,
// so that an instance starts by reading one short table instead of deciphering and parsing
// every patch. The file name the catalogue is sealed under is not a patch file name.
inline constexpr const char* bankCatalogueFileName = "bank.catalogue";

juce::String writeBankCatalogue (const std::vector<BankPatchSummary>& summaries);

// False (and no summaries) when the text is not a catalogue; entries without a file name are
// left out.
bool readBankCatalogue (const juce::String& text, std::vector<BankPatchSummary>& summaries);
} // namespace kt
