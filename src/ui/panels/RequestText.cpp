/*
 * Turns UTF-8 bytes into a string one code point at a time, replacing malformed bytes with U+FFFD
 * and the listed Unicode spaces with a plain one.
 */
#include "ui/panels/RequestText.h"

namespace kt
{
namespace
{
bool isUnicodeSpace (juce::juce_wchar c)
{
    return c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f
           || c == 0x205f || c == 0x3000;
}

// The length of the UTF-8 sequence that starts at s (at most `left` bytes), with its code point;
// 0 when the bytes there are no well-formed sequence (overlong forms and surrogates included).
int decodeOne (const unsigned char* s, size_t left, juce::juce_wchar& out)
{
    const unsigned char b = s[0];
    int n = 0;
    juce::juce_wchar c = 0, least = 0;
    if (b < 0x80)
    {
        out = b;
        return 1;
    }
    // The lead byte gives the length, and `least` is the smallest code point that needs it: C0 80
    // decodes to 0, below 0x80, and is refused.
    if ((b & 0xe0) == 0xc0) { n = 2; c = b & 0x1f; least = 0x80; }
    else if ((b & 0xf0) == 0xe0) { n = 3; c = b & 0x0f; least = 0x800; }
    else if ((b & 0xf8) == 0xf0) { n = 4; c = b & 0x07; least = 0x10000; }
    else
        return 0;
    if ((size_t) n > left)
        return 0;
    for (int i = 1; i < n; ++i)
    {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        // Adds six bits per byte: C2 A0 gives (2 << 6) | 0x20 = 0xA0.
        c = (c << 6) | (s[i] & 0x3f);
    }
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    out = c;
    return n;
}
} // namespace

juce::String toCodePoints (const char* utf8, size_t numBytes)
{
    juce::String out;
    out.preallocateBytes (numBytes + 4);
    const auto* s = reinterpret_cast<const unsigned char*> (utf8);
    size_t at = 0;
    while (at < numBytes)
    {
        juce::juce_wchar c = 0;
        const int n = decodeOne (s + at, numBytes - at, c);
        if (n == 0)
        {
            out << juce::String::charToString ((juce::juce_wchar) 0xfffd);
            // Steps over one byte only, so a valid sequence right after it is still found. A
            // cut-off E2 80 gives two replacement characters.
            ++at;
            continue;
        }
        out << juce::String::charToString (isUnicodeSpace (c) ? (juce::juce_wchar) ' ' : c);
        at += (size_t) n;
    }
    return out;
}

juce::String toCodePoints (const juce::String& text)
{
    // The byte count leaves out the terminating null, so none is decoded.
    return toCodePoints (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace kt
