/*
 * Changes case, classifies characters and converts between UTF-8 and code points, using fixed
 * ranges rather than the process locale. Both case functions run through folded, which folds one
 * code point at a time, replaces what cannot be encoded, collects bytes in a std::string and
 * builds the juce::String once at the end; encodeUtf8 ends the same way. The lenient decoder and
 * isValidUtf8 apply the same rules to a sequence, but the first substitutes U+FFFD where the
 * second refuses the text.
 */
#include "patch/UnicodeText.h"
#include "patch/WorkCount.h"

#include <cstring>

namespace kt
{
// One code point in, one out. It covers ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic; the
// rest comes back unchanged.
juce::juce_wchar foldToLower (juce::juce_wchar c) noexcept
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // 0xD7 is the multiplication sign, which sits among the capitals.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x100 && c <= 0x17F)
    {
        // These two must come before the parity rule: both are even, so they would otherwise move
        // to the next code point.
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        // Capitals are odd in these two stretches and even in the rest of the block, so the parity
        // test is reversed here.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? c + 1 : c;
        // Lower-case letters without a capital next to them; the parity rule would turn 0x138 into
        // 0x139, an unrelated letter.
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    // The accented Greek capitals lie at irregular distances from their small letters: 0x388 + 37
    // = 0x3AD, 0x38E + 63 = 0x3CD.
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    // Pairs with even capitals, except 0x4C1 to 0x4CE, where they are odd. 0x482 is a sign and
    // 0x483 to 0x489 are combining marks, none of which has a case.
    if (c >= 0x460 && c <= 0x4FF && c != 0x482 && ! (c >= 0x483 && c <= 0x489))
    {
        if (c >= 0x4C1 && c <= 0x4CE)
            return (c & 1) ? c + 1 : c;
        if (c == 0x4C0) return 0x4CF;
        return (c & 1) ? c : c + 1;
    }
    return c;
}

// Mirrors foldToLower range by range, so the two should be changed together. They are not exact
// inverses: dotless i (0x131) goes up to 'I', which comes down as 'i'.
juce::juce_wchar foldToUpper (juce::juce_wchar c) noexcept
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F)
    {
        if (c == 0x131) return 'I';
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? c : c - 1;
        if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        return (c & 1) ? c - 1 : c;
    }
    // Final sigma shares its capital with the ordinary sigma. Tested first, because the
    // subtraction below would give 0x3A2, which is unassigned.
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3CB)
        return c - 32;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 37;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 63;
    if (c >= 0x430 && c <= 0x44F)
        return c - 32;
    if (c >= 0x450 && c <= 0x45F)
        return c - 80;
    if (c >= 0x460 && c <= 0x4FF && c != 0x482 && ! (c >= 0x483 && c <= 0x489))
    {
        if (c == 0x4CF) return 0x4C0;
        if (c >= 0x4C1 && c <= 0x4CE)
            return (c & 1) ? c : c - 1;
        return (c & 1) ? c - 1 : c;
    }
    return c;
}

// Accepts whole ranges and takes out the signs among them, such as the multiplication and division
// signs. A script not listed counts as neither letter nor digit.
bool isLetterOrDigit (juce::juce_wchar c) noexcept
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == 0xAA || c == 0xB5 || c == 0xBA)
        return true;
    if (c >= 0xC0 && c <= 0x24F)
        return c != 0xD7 && c != 0xF7;
    if (c >= 0x370 && c <= 0x3FF)
        return c != 0x375 && c != 0x37E && c != 0x384 && c != 0x385 && c != 0x387;
    if (c >= 0x400 && c <= 0x52F)
        return ! (c >= 0x482 && c <= 0x489);
    if (c >= 0x5D0 && c <= 0x5EA) return true;              // Hebrew letters
    if (c >= 0x620 && c <= 0x64A) return true;              // Arabic letters
    if (c >= 0x660 && c <= 0x669) return true;              // Arabic-Indic digits
    if (c >= 0x1E00 && c <= 0x1FFF) return true;            // Latin and Greek extended
    if (c >= 0x3041 && c <= 0x30FF) return c != 0x30FB;     // kana
    if (c >= 0x4E00 && c <= 0x9FFF) return true;            // CJK ideographs
    if (c >= 0xAC00 && c <= 0xD7A3) return true;            // Hangul syllables
    if (c >= 0xFF10 && c <= 0xFF19) return true;            // full-width digits
    if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return true;
    return false;
}

namespace
{
// Appends the code point's UTF-8 bytes. A juce::String measures its whole text again on every
// append, which makes character-by-character building quadratic; a std::string does not.
void appendUtf8 (std::string& out, char32_t c)
{
    if (c == 0)
        return; // a zero would end the text: it was never part of one
    // The size of the code point sets the number of bytes: U+00E9 becomes C3 A9. Values must have
    // passed through encodable first, as nothing here rejects surrogates.
    if (c < 0x80)
        out.push_back (static_cast<char> (c));
    else if (c < 0x800)
    {
        out.push_back (static_cast<char> (0xC0 | (c >> 6)));
        out.push_back (static_cast<char> (0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back (static_cast<char> (0xE0 | (c >> 12)));
        out.push_back (static_cast<char> (0x80 | ((c >> 6) & 0x3F)));
        out.push_back (static_cast<char> (0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back (static_cast<char> (0xF0 | (c >> 18)));
        out.push_back (static_cast<char> (0x80 | ((c >> 12) & 0x3F)));
        out.push_back (static_cast<char> (0x80 | ((c >> 6) & 0x3F)));
        out.push_back (static_cast<char> (0x80 | (c & 0x3F)));
    }
}

juce::String fromBytes (const std::string& bytes)
{
    work::count (bytes.size());
    return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
}

// Surrogates and values past U+10FFFF have no UTF-8 form: they become U+FFFD.
char32_t encodable (char32_t c) noexcept
{
    return (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? 0xFFFD : c;
}

template <typename Fold>
juce::String folded (const juce::String& text, Fold fold)
{
    std::string out;
    // Neither fold makes a character longer in UTF-8, so this reservation covers the result.
    out.reserve (text.getNumBytesAsUTF8());
    size_t n = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++n)
        appendUtf8 (out, encodable (static_cast<char32_t> (fold (p.getAndAdvance()))));
    work::count (n);
    return fromBytes (out);
}
} // namespace

juce::String toLowerCaseText (const juce::String& text)
{
    return folded (text, foldToLower);
}
juce::String toUpperCaseText (const juce::String& text)
{
    return folded (text, foldToUpper);
}

// Never fails: each broken sequence becomes one U+FFFD and reading goes on behind it. At least one
// byte is consumed per round, so the loop ends, and the result has no more code points than the
// input has bytes.
std::u32string decodeUtf8Lenient (const char* data, size_t size)
{
    std::u32string out;
    out.reserve (size);
    const auto* b = reinterpret_cast<const unsigned char*> (data);
    size_t i = 0;
    while (i < size)
    {
        const unsigned char lead = b[i];
        if (lead < 0x80)
        {
            out.push_back (lead);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        // minimum is the smallest value that needs this many bytes. It exposes overlong forms: C0
        // AF decodes to 0x2F, below 0x80.
        if ((lead & 0xE0) == 0xC0) { extra = 1; value = lead & 0x1F; minimum = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; value = lead & 0x0F; minimum = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; value = lead & 0x07; minimum = 0x10000; }
        else
        {
            // A continuation byte without a lead, or a lead of F8 and above, is replaced on its
            // own.
            out.push_back (0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        while (got < extra && j < size && (b[j] & 0xC0) == 0x80)
        {
            value = (value << 6) | (b[j] & 0x3F);
            ++j;
            ++got;
        }
        if (got < extra || value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            out.push_back (0xFFFD);
        else
            out.push_back (value);
        // Resumes at the first byte that did not belong to the sequence, so E2 82 41 gives U+FFFD
        // and then 'A'.
        i = j;
    }
    return out;
}

std::u32string decodeUtf8Lenient (const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    return decodeUtf8Lenient (raw, std::strlen (raw));
}

// Keep its limits equal to those of decodeUtf8Lenient, so that accepted text decodes without
// replacements. Empty input is valid.
bool isValidUtf8 (const char* data, size_t size) noexcept
{
    const auto* b = reinterpret_cast<const unsigned char*> (data);
    size_t i = 0;
    while (i < size)
    {
        const unsigned lead = b[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) { extra = 1; value = lead & 0x1F; minimum = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; value = lead & 0x0F; minimum = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; value = lead & 0x07; minimum = 0x10000; }
        else
            return false;
        // i is below size, so the subtraction cannot wrap. This check lets the loop below read its
        // continuation bytes without going past the end.
        if (extra > size - i - 1)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (b[i + k] & 0x3Fu);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

juce::String encodeUtf8 (const std::u32string& codePoints)
{
    std::string out;
    // Only a lower estimate, one byte per code point; other than ASCII makes the string grow.
    out.reserve (codePoints.size());
    for (auto c : codePoints)
        appendUtf8 (out, encodable (c));
    work::count (codePoints.size());
    return fromBytes (out);
}
} // namespace kt
