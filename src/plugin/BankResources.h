#pragma once

#include "assistant/PatchLibrary.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kt
{
// One resource of the factory bank compiled into the program.
struct BankResource
{
    juce::String fileName; // as recorded by the bank, e.g. "supersaw_lead.json"
    const char* data = nullptr;
    int size = 0;
};

// Every resource of the bank, in the order of the bank's table.
std::vector<BankResource> bankResources();

// The deciphered text of the bank resource with that file name; empty when there is none
// or when it does not open.
juce::String readBankResource (const juce::String& fileName);

// Fills the program list from the bank compiled into the program, then the user's patch folder.
void buildPatchLibrary (PatchLibrary& library);
} // namespace kt
