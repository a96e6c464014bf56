#pragma once

#include <juce_core/juce_core.h>

namespace kt
{
// What one JSON text may hold. Far above any real patch; they keep a hostile or broken file
// from taking the time and memory of the whole machine.
namespace jsonLimits
{
constexpr size_t maxDocumentBytes = 16 * 1024 * 1024; // the whole text, in UTF-8 bytes
constexpr int maxDepth = 64;              // lists and objects inside one another
constexpr int maxTextBytes = 65536;       // one text value, in UTF-8 bytes
constexpr int maxKeyBytes = 256;          // one member name
constexpr int maxListItems = 100000;      // items of one list
constexpr int maxMembers = 1024;          // members of one object
constexpr int maxDistinctNames = 8192;    // different member names in the whole text
} // namespace jsonLimits

// Reads JSON text into a value tree. Only what JSON allows is read (the framework's own
// parser also takes leading zeros and text after the document, and misreads long digit runs):
// a number must fit a 64-bit integer when it is whole and a 64-bit float otherwise, so no
// value comes out infinite or wrapped. Texts may also be quoted with ' as the framework
// allows. Text that is only white space gives a void value.
// Returns an empty string when the text was read, else one sentence saying what is wrong and
// where: a line and column, and the path of the value (modules[2].params.pitch) where there is one.
juce::String readJson (const juce::String& text, juce::var& result);
} // namespace kt
