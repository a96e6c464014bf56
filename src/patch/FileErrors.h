#pragma once

#include <juce_core/juce_core.h>

namespace kt
{
// Why a file could not be opened or looked at, from the errno of the call that failed, as a
// sentence for the user ("The file does not exist.", a loop of symbolic links, no permission...).
juce::String fileErrorSentence (int error);
} // namespace kt
