#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace kt
{
// Letter case and character classes that do not depend on the process locale
// (hosts often run in the "C" locale, where the C library knows only ASCII).
// Simple one-to-one case pairs: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
juce::juce_wchar foldToLower (juce::juce_wchar c) noexcept;
juce::juce_wchar foldToUpper (juce::juce_wchar c) noexcept;
bool isLetterOrDigit (juce::juce_wchar c) noexcept;
juce::String toLowerCaseText (const juce::String& text);
juce::String toUpperCaseText (const juce::String& text);

// Decodes UTF-8 bytes code point by code point; a malformed sequence (a stray
// continuation byte, a truncated sequence, an over-long form, a surrogate or a
// value above U+10FFFF) becomes U+FFFD and decoding goes on after it.
std::u32string decodeUtf8Lenient (const char* data, size_t size);
std::u32string decodeUtf8Lenient (const juce::String& text);
juce::String encodeUtf8 (const std::u32string& codePoints);

// True when the bytes are UTF-8 with none of the malformed sequences above.
bool isValidUtf8 (const char* data, size_t size) noexcept;
} // namespace kt
