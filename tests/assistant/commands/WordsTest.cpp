/*
 * Checks how free text becomes plain words and how those words are then read as numbers, fractions
 * or comparatives. tokenize lowers case, folds accents and splits, and the other helpers work on
 * words of that form. The small-word tests load their own word list through ScopedLanguageData.
 * Results are joined with a bar, so a wrong split shows up in the comparison as well as a wrong
 * letter.
 */
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"

#include <gtest/gtest.h>

#include <limits>

#include <clocale>

namespace kt::commands
{
namespace
{
juce::String utf8 (const char* bytes)
{
    return juce::String::fromUTF8 (bytes, (int) std::strlen (bytes));
}

juce::String joined (const juce::StringArray& words)
{
    return words.joinIntoString ("|");
}

TEST (Words, TokenizeTable)
{
    // An ordinal stays whole when its ending fits the number: "22nds" and "101st" do, while "12nd"
    // and "111st" split into number and letters. A comma is kept as typed, leaving its meaning to
    // numberValue. A bare ".5" gains a leading zero, and a hyphen between digits separates, so
    // "3-4" is two words and not 3 and -4.
    const std::pair<const char*, const char*> cases[] = {
        // units glued to numbers, ordinals
        { "Cutoff 800Hz", "cutoff|800|hz" },
        { "the 2nd Filter", "the|2nd|filter" },
        { "11th 12nd 13rd 21st 22nds 3rd 101st 111st", "11th|12|nd|13|rd|21st|22nds|3rd|101st|111|st" },
        { "4ths 5thly", "4ths|5|thly" },
        { "osc2 2osc", "osc|2|2|osc" },
        // numbers: signs, decimal comma, thousands, fractions, percent
        { "-3,5 dB", "-3,5|db" },
        { ".5 +.5 -.5 ,25", "0.5|+0.5|-0.5|0,25" },
        { "1,000 12,500 1.5.3", "1,000|12,500|1.5|3" },
        { "1/4 1/ 3/4/5 /2", "1/4|1|3/4|5|2" },
        { "3-4 lo-fi +", "3|4|lo|fi" },
        { "50% 20 %", "50|percent|20|percent" },
        { "+5 - 5 --5", "+5|5|-5" },
        // case, accents and ligatures, whatever the process locale
        { "ECHO", "echo" },
        { "C\xc5\x93ur \xc5\x92UVRE \xc3\x86ther", "coeur|oeuvre|aether" },
        { "\xc3\x89T\xc3\x89 Pr\xc3\xa9s\xc3\xa8nce", "ete|presence" },
        { "don't", "don|t" },
        { "\xd0\x9c\xd0\x98\xd0\xa0", "\xd0\xbc\xd0\xb8\xd1\x80" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (joined (tokenize (utf8 (text))), utf8 (expected)) << text;
}

TEST (Words, TokenizeIgnoresTheProcessLocale)
{
    const char* previous = std::setlocale (LC_ALL, nullptr);
    // A later setlocale call may overwrite the text behind the returned pointer, so the name is
    // copied before the locale changes.
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale (LC_ALL, "C");
    // The C is written as \x43 because a plain C after \x89 would be taken as another hex digit.
    EXPECT_EQ (joined (tokenize (utf8 ("\xc3\x89\x43HO \xc3\x96L"))), "echo|ol");
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // check above is an EXPECT, so a failure there still reaches this line.
    std::setlocale (LC_ALL, saved.c_str());
}

TEST (Words, BadInputGivesEmptyOrPlainWords)
{
    const juce::String longRun = juce::String::repeatedString ("9", 5000);
    const juce::String longText = juce::String::repeatedString ("more reverb ", 300);
    struct Case
    {
        const char* name;
        juce::String text;
        int words;
    };
    // Control characters and broken bytes part words instead of joining them: "a" and "b" make 2,
    // and "abc", "def" and "g" make 3. The long text is 300 times two words.
    const Case cases[] = {
        { "empty", "", 0 },
        { "whitespace", " \t\n\r  ", 0 },
        { "punctuation", "!?;:'\"()[]{}", 0 },
        { "control characters", juce::String::charToString (1) + "a" + juce::String::charToString (0x7f) + "b"
                                    + juce::String::charToString (0x1b), 2 },
        { "invalid UTF-8", utf8 ("\xff" "abc\xc3" "def\xed\xa0\x80" "g"), 3 },
        { "long digit run", longRun, 1 },
        { "2,000+ characters", longText, 600 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tokenize (c.text).size(), c.words) << c.name;

    // Past the range of a double a value points to its side, never to 0 or the other side.
    EXPECT_EQ (numberValue (longRun), std::numeric_limits<double>::max());
    EXPECT_EQ (numberValue ("-" + longRun), -std::numeric_limits<double>::max());
    // Too small for a double rather than too large, so this one does become 0.
    EXPECT_EQ (numberValue ("0." + juce::String::repeatedString ("0", 400) + "1"), 0.0);
    EXPECT_EQ (numberValue ("000" + longRun + ".5"), std::numeric_limits<double>::max());
    // A number word is judged by its form, not by whether its value fits a double.
    EXPECT_TRUE (isNumberWord (longRun));
    EXPECT_TRUE (normalizedWords (" \t ").isEmpty());
}

TEST (Words, NumberValue)
{
    // A comma before exactly three digits groups thousands, so "12,500" is 12500, while "0,25" and
    // "1,0000" have a decimal comma. A point is always decimal, so "1.000" is 1. Reading stops at
    // the first character that does not fit, which gives 2 for "2nd" and 1, not 0.25, for "1/4".
    const std::pair<const char*, double> cases[] = {
        { "-3,5", -3.5 },  { "1,000", 1000.0 }, { "12,500", 12500.0 }, { "0,25", 0.25 }, { "1,5", 1.5 },
        { "1,0000", 1.0 }, { "1.000", 1.0 },    { "+3.5", 3.5 },       { "800", 800.0 }, { "2nd", 2.0 },
        { "hz", 0.0 },     { "", 0.0 },         { "-", 0.0 },          { ".", 0.0 },     { "1/4", 1.0 },
        { "nan", 0.0 },    { "inf", 0.0 },
    };
    for (const auto& [word, expected] : cases)
        EXPECT_DOUBLE_EQ (numberValue (word), expected) << word;
}

TEST (Words, NumberAndFractionWords)
{
    struct Case
    {
        const char* word;
        bool number;
        bool fraction;
    };
    // A decimal point needs digits on both sides here; tokenize has already turned ".5" into
    // "0.5". A signed fraction is neither kind.
    const Case cases[] = {
        { "-12", true, false }, { "+3.5", true, false }, { "1,000", true, false }, { "--7", true, false },
        { "5.", false, false }, { ".5", false, false },  { "-", false, false },     { "", false, false },
        { "1/4", false, true }, { "1/", false, false },  { "/4", false, false },    { "3/4/5", false, true },
        { "-1/4", false, false }, { "2nd", false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isNumberWord (c.word), c.number) << c.word;
        EXPECT_EQ (isFractionWord (c.word), c.fraction) << c.word;
    }
}

TEST (Words, ComparativeForms)
{
    // The forms are candidates, not checked spellings: "er" added, a final y turned to i or a
    // final e merged, and the last letter doubled. "big" needs the doubling, and "biger" comes
    // along with it. Their order is part of the expectation.
    const std::pair<const char*, const char*> cases[] = {
        { "dark", "darker|darkker" },
        { "noisy", "noisyer|noisier|noisyyer" },
        { "wide", "wideer|wider|wideeer" },
        { "big", "biger|bigger" },
        { "", "er" },
    };
    for (const auto& [adjective, expected] : cases)
        EXPECT_EQ (joined (comparativeForms (adjective)), expected) << adjective;
}

TEST (Words, SmallWordsAreDroppedExactly)
{
    const ScopedLanguageData data (R"({"small_words": ["the", "a", "of"]})");
    EXPECT_EQ (joined (tokenizeWithoutSmallWords ("The cutoff of THE filter, a bit")), "cutoff|filter|bit");
    // The comparison is exact: "The" stays because this function does not lower case, and "them"
    // stays although it begins with a small word. The line above drops "The" because tokenizing
    // lowers it first.
    EXPECT_EQ (joined (removeSmallWords ({ "the", "The", "them", "a" })), "The|them");
    EXPECT_EQ (normalizedWords ("the  a   of"), "");
    EXPECT_EQ (normalizedWords ("  Resonance   of the  filter "), "resonance filter");
}

TEST (Words, FoldAccentsOnlyFoldsLowerCaseTableLetters)
{
    // The capital keeps its accent, so case has to be lowered before folding. One letter can
    // become two, as in "oeuf".
    EXPECT_EQ (foldAccents (utf8 ("d\xc3\xa9j\xc3\xa0 \xc3\x89t\xc3\xa9 \xc5\x93uf \xc3\xb1")), utf8 ("deja \xc3\x89te oeuf n"));
}
} // namespace
} // namespace kt::commands
