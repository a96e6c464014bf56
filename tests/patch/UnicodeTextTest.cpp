#include "patch/UnicodeText.h"
#include "support/WorkGrowth.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// Upper and lower case letters of every script the tables know, both ways, plus letters that
// have no simple partner and must map to themselves.
TEST (UnicodeText, CasePairsMapBothWays)
{
    struct Pair
    {
        juce::juce_wchar upper, lower;
    };
    const Pair pairs[] = {
        { 'A', 'a' },     { 'Z', 'z' },     { 0xC0, 0xE0 },   { 0xDE, 0xFE },   { 0x178, 0xFF },
        { 0x100, 0x101 }, { 0x12E, 0x12F }, { 0x141, 0x142 }, { 0x14A, 0x14B }, { 0x17D, 0x17E },
        { 0x386, 0x3AC }, { 0x388, 0x3AD }, { 0x38F, 0x3CE }, { 0x391, 0x3B1 }, { 0x3A3, 0x3C3 },
        { 0x3AA, 0x3CA }, { 0x3AB, 0x3CB }, { 0x400, 0x450 }, { 0x410, 0x430 }, { 0x42F, 0x44F },
        { 0x460, 0x461 }, { 0x4C0, 0x4CF }, { 0x4C1, 0x4C2 }, { 0x4CD, 0x4CE }, { 0x4D0, 0x4D1 },
    };
    for (const auto& p : pairs)
    {
        EXPECT_EQ (kt::foldToLower (p.upper), p.lower) << std::hex << (uint32_t) p.upper;
        EXPECT_EQ (kt::foldToLower (p.lower), p.lower) << std::hex << (uint32_t) p.lower;
        EXPECT_EQ (kt::foldToUpper (p.lower), p.upper) << std::hex << (uint32_t) p.lower;
        EXPECT_EQ (kt::foldToUpper (p.upper), p.upper) << std::hex << (uint32_t) p.upper;
    }
    // Final sigma, dotless and dotted i, and letters without a simple partner.
    EXPECT_EQ (kt::foldToUpper (0x3C2), (juce::juce_wchar) 0x3A3);
    EXPECT_EQ (kt::foldToUpper (0x131), (juce::juce_wchar) 'I');
    EXPECT_EQ (kt::foldToLower (0x130), (juce::juce_wchar) 'i');
    for (juce::juce_wchar c : { 0xDF, 0xD7, 0xF7, 0x138, 0x149, 0x17F, 0x482, 0x4E00 })
    {
        EXPECT_EQ (kt::foldToLower (c), c) << std::hex << (uint32_t) c;
        EXPECT_EQ (kt::foldToUpper (c), c) << std::hex << (uint32_t) c;
    }
    EXPECT_EQ (kt::toUpperCaseText (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9 \xce\xb1\xcf\x82")),
               juce::String (juce::CharPointer_UTF8 ("\xc3\x89T\xc3\x89 \xce\x91\xce\xa3")));
}
} // namespace

namespace
{
// Building a text character by character onto a juce::String measures the whole string at every
// step, which made a request of 500,000 characters take a minute.
TEST (UnicodeText, CaseMappingAndEncodingWorkGrowsWithTheText)
{
    const juce::String unit = juce::CharPointer_UTF8 ("Ab\xc3\x89 \xce\xa3\xd0\x96z ");
    kt::test::expectLinearWork ([&] (int copies) {
        const auto text = juce::String::repeatedString (unit, copies);
        const auto codePoints = kt::decodeUtf8Lenient (text);
        return kt::test::workOf ([&] {
            EXPECT_EQ (kt::toLowerCaseText (text).length(), text.length());
            EXPECT_EQ (kt::toUpperCaseText (text).length(), text.length());
            EXPECT_EQ (kt::encodeUtf8 (codePoints), text);
        });
    }, 4000, 5);
}

// What the encoder writes for each code point: its UTF-8 bytes; a zero ends nothing and is left
// out; code points without a UTF-8 form become U+FFFD rather than bytes no reader takes.
TEST (UnicodeText, EncodingWritesEveryCodePointOnce)
{
    struct Case
    {
        std::u32string in;
        const char* utf8;
    };
    const Case cases[] = {
        { U"", "" },
        { U"az", "az" },
        { U"\u00e9\u03a3", "\xc3\xa9\xce\xa3" },
        { U"\u20ac\U0001F3B9", "\xe2\x82\xac\xf0\x9f\x8e\xb9" },
        { std::u32string (U"a") + char32_t (0) + U"b", "ab" },
        { std::u32string (1, char32_t (0xD800)), "\xef\xbf\xbd" },
        { std::u32string (1, char32_t (0x110000)), "\xef\xbf\xbd" },
    };
    for (const auto& c : cases)
    {
        const auto out = kt::encodeUtf8 (c.in);
        EXPECT_STREQ (out.toRawUTF8(), c.utf8) << c.utf8;
    }
}
} // namespace
