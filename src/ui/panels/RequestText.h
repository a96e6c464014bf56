#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace kt
{
// The text of a typed request as the assistant reads it: every Unicode space becomes a plain
// space, so a pasted non-breaking space neither hides a word boundary nor survives the trim, and
// every byte sequence that is not UTF-8 becomes U+FFFD, so the length counted is the length seen.
juce::String toCodePoints (const char* utf8, size_t numBytes);
juce::String toCodePoints (const juce::String& text);
} // namespace kt
