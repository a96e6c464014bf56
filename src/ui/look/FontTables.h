#pragma once

#include <juce_core/juce_core.h>

// Reads what the framework does not tell about an embedded TrueType face: whether its character
// map covers a character (the framework substitutes the missing-glyph box silently and has no
// fallback to other faces) and the texts of its naming table (family, style, version).
namespace kt::ui::fontTables
{
// True when the face's Unicode character map (format 4 or 12) maps c to a glyph other than 0.
// Data that is not a TrueType/OpenType face covers nothing.
bool coversCharacter (const void* data, size_t size, juce::juce_wchar c);

// Name record nameId (1 family, 2 style, 5 version, ...) in its Windows Unicode form, or the
// Macintosh Roman form when there is no Windows one; empty when absent or the data is broken.
juce::String nameRecord (const void* data, size_t size, int nameId);
} // namespace kt::ui::fontTables
