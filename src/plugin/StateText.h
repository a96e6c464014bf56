#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kt
{
// The text of a host state blob is checked with this before any parser sees it. The framework's
// XML parser trusts its input: bytes that are not UTF-8 make it read past the end of the text,
// and a processing instruction inside an element makes it loop for ever. A state we wrote holds
// only an XML declaration, elements with quoted attributes, text, comments, CDATA and the five
// named or numeric character references, in strict UTF-8; anything else is refused here.
// `length` counts bytes; no terminating zero is needed, and the text ends at a zero byte within
// them, as the parser would read it. Any thread.
bool isReadableStateText (const char* text, int length) noexcept;

// The document of a text that isReadableStateText accepted, as the framework's XML parser reads it,
// in time linear in the text: that parser appends an attribute value piece by piece between its
// character references and measures the whole value again each time, which takes minutes for a
// patch of some megabytes held in one attribute with its every quote written as &quot;. So every
// attribute value holding a reference is decoded here and set on the parsed element instead.
// Null when the parser finds no document. Any thread.
std::unique_ptr<juce::XmlElement> parseStateText (const char* text, int length);
} // namespace kt
