#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace kt
{
// Appends a value as JSON (UTF-8 bytes) to out. Multi-line output indents by 2
// spaces per level and ends lines with CR LF; single-line output puts ", " and
// ": " between items. Text is written as UTF-8: only quotes, backslashes and
// control characters are escaped. Numbers that are not whole get at most
// maxDecimalPlaces decimals (0 or less: as many as the number needs).
void writeJson (std::string& out, const juce::var& value, bool multiLine, int maxDecimalPlaces, int indent = 0);

// The value as JSON on one line, numbers with up to 15 decimals: the form used inside messages.
juce::String toJsonLine (const juce::var& value);

// A 64-bit float as JSON writes it (with at most maxDecimalPlaces decimals when above 0).
std::string jsonNumberText (double value, int maxDecimalPlaces);
} // namespace kt
