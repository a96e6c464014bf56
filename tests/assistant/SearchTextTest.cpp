/*
 * Checks the text handling that comes before a search: cutting a request into words, telling a
 * negated request from a plain one, repairing spaces and broken UTF-8, and finding the opposite of
 * a direction. These are free functions without shared state, so each test feeds in a table or a
 * few texts and compares the results.
 */
#include "assistant/NearestDirection.h"
#include "assistant/SearchIndex.h"
#include "assistant/TextEmbedding.h"
#include "patch/UnicodeText.h"

#include <gtest/gtest.h>

#include <clocale>

namespace kt
{
namespace
{
// Reads the bytes as UTF-8. The plain juce::String constructor expects ASCII and would not decode
// the escaped letters in the tables.
juce::String u8 (const char* s) { return juce::String::fromUTF8 (s); }

TEST (SearchWords, SplitsLowerCasesAndKeepsApostrophesAndHyphens)
{
    std::setlocale (LC_ALL, "C"); // hosts run in "C": the split must still know non-ASCII letters
    struct Case { const char* text; std::vector<const char*> words; };
    // The literals are split after some escapes because a hex escape takes in all hex digits that
    // follow: "\x9F" and "e" in one literal would be read as a single number.
    const Case cases[] = {
        { "Warm Pad, with REVERB!", { "warm", "pad", "with", "reverb" } },
        { "don't stop  sci-fi", { "don't", "stop", "sci-fi" } },
        { "...!?;", {} },
        { "", {} },
        { "\xC3\x89T\xC3\x89 Stra\xC3\x9F" "e", { "\xC3\xA9t\xC3\xA9", "stra\xC3\x9F" "e" } },
        { "\xD0\x91\xD0\x90\xD0\xA1 x2", { "\xD0\xB1\xD0\xB0\xD1\x81", "x2" } },
        { "tab\tand\nnewline", { "tab", "and", "newline" } },
    };
    for (const auto& c : cases)
    {
        const auto words = splitSearchWords (u8 (c.text));
        ASSERT_EQ (words.size(), static_cast<int> (c.words.size())) << c.text;
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ (words[static_cast<int> (i)], u8 (c.words[i])) << c.text;
    }
}

TEST (SearchWords, NegationTable)
{
    struct Case { const char* text; bool negated; const char* rest; };
    // A negating word counts only as a whole word with something after it: "less" alone and
    // "lesser bright" are returned as they came. Fillers before it are skipped, and articles after
    // it are dropped, so "get rid of the delay" leaves "delay". The longer form wins: "too much
    // bass" leaves "bass", not "much bass".
    const Case cases[] = {
        { "less reverb", true, "reverb" },
        { "  Please a bit less   bright ", true, "bright" },
        { "a bit please less bright", true, "bright" },
        { "less", false, "less" },
        { "trop", false, "trop" },
        { "lesser bright", false, "lesser bright" },
        { "too much bass", true, "bass" },
        { "too bright", true, "bright" },
        { "moins d'aigus", true, "aigus" },
        { "moins de basses", true, "basses" },
        { "\xC3\xA8nleve la reverb", true, "reverb" },
        { "enl\xC3\xA8ve les aigus", true, "aigus" },
        { "get rid of the delay", true, "delay" },
        { "Brighter Please", false, "Brighter Please" },
        { "not so harsh", true, "harsh" },
        { "no", false, "no" },
        { "nothing", false, "nothing" },
    };
    for (const auto& c : cases)
    {
        juce::String rest;
        EXPECT_EQ (splitNegation (u8 (c.text), rest), c.negated) << c.text;
        EXPECT_EQ (rest, u8 (c.rest)) << c.text;
    }
}

TEST (SearchWords, NormalizeSpacesReplacesUnicodeSpacesAndRepairsBadBytes)
{
    // No-break, ideographic and narrow no-break spaces become plain blanks, while the tab in the
    // next check stays.
    EXPECT_EQ (normalizeSpaces (u8 ("a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\xAF" "d")), "a b c d");
    EXPECT_EQ (normalizeSpaces (u8 ("caf\xC3\xA9\tok")), u8 ("caf\xC3\xA9\tok"));

    // Malformed byte sequences become U+FFFD and decoding goes on after them.
    const char bad[] = { 'a', char (0x80), 'b', char (0xE2), char (0x96), 'c', char (0xC0), char (0xAF),
                         char (0xF4), char (0x90), char (0x80), char (0x80), 'd' };
    // One mark stands for each broken sequence, not for each byte: a stray 0x80, the cut E2 96,
    // the overlong C0 AF, and F4 90 80 80, which would be 0x110000 and so lies above U+10FFFF. The
    // length is passed because the array has no terminating zero.
    EXPECT_EQ (decodeUtf8Lenient (bad, sizeof (bad)), std::u32string (U"a\uFFFDb\uFFFDc\uFFFD\uFFFDd"));
}

TEST (SearchWords, OppositeDirectionsGoBothWays)
{
    EXPECT_EQ (oppositeDirection ("darker"), "brighter");
    EXPECT_EQ (oppositeDirection ("brighter"), "darker");
    EXPECT_EQ (oppositeDirection ("less_resonant"), "more_resonant");
    EXPECT_EQ (oppositeDirection ("grittier"), "grittier");
}
} // namespace
} // namespace kt
