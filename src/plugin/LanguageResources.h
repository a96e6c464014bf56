#pragma once

#include "assistant/commands/LanguageData.h"

namespace kt
{
// A group of sealed resources compiled into the program (the functions and tables that the
// build step generates for each group).
struct SealedResourceGroup
{
    const char* const* identifiers = nullptr;
    const char* const* fileNames = nullptr;
    int count = 0;
    const char* (*data) (const char* identifier, int& size) = nullptr;
};

// A vocabulary source reading the sealed resources of a group by file name. The deciphered
// text lives only for the call that parses it and is wiped before it is released.
commands::LanguageSource sealedLanguageSource (SealedResourceGroup group);

// Points the assistant's vocabulary at the CommandsData resources of this program. Called at
// start-up, before the first reader of the vocabulary; later calls change nothing once it is built.
void installSealedLanguageSource();
} // namespace kt
