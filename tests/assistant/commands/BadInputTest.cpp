/*
 * Feeds the same awkward texts to the tokenizer, the typo, French and complaint helpers, the part
 * finder and the number reader. The words from tokenize are the yardstick: the other functions
 * must agree with them, joined by single spaces where they return text.
 */
#include "assistant/commands/Idioms.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/TypoCorrection.h"
#include "assistant/commands/Words.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt::commands
{
namespace
{
// Every text entry point of the layer on input a user, a host or a paste can produce: nothing
// throws, nothing is invented, and what comes back is empty or the words as typed.
TEST (LanguageBadInput, EveryEntryPointCopes)
{
    // None of the texts below holds "trop" or "second", and "filter" is spelled as listed, so
    // there is nothing to translate, correct or count as an ordinal.
    const ScopedLanguageData data (R"({"small_words": ["the"], "modules": {"filter": ["filter"]},
                                       "french": {"trop": "too"}, "ordinals": {"second": 2}})");
    struct Case
    {
        const char* name;
        juce::String text;
        int words;
    };
    // The invalid UTF-8 literal is written in pieces because a hex escape swallows every hex digit
    // after it: "\x28cd" would be read as one escape. Its length of 10 covers all the bytes.
    const Case cases[] = {
        { "empty", {}, 0 },
        { "whitespace", juce::String::fromUTF8 (" \t\r\n \xc2\xa0"), 0 },
        { "control characters", juce::String::charToString (1) + juce::String::charToString (0x7f)
                                    + juce::String::charToString (0x9b), 0 },
        { "invalid UTF-8", juce::String::fromUTF8 ("ab\xc3\x28" "cd\xff" "ef\xa0", 10), 3 },
        { "digits past a double", juce::String::repeatedString ("9", 400) + "." + juce::String::repeatedString ("9", 400), 1 },
        { "2,000+ characters", juce::String::repeatedString ("filter ", 400), 400 },
        { "symbols only", juce::String::fromUTF8 ("\xe2\x82\xac\xe2\x84\xa2\xf0\x9f\x8e\xb9"), 0 },
    };
    for (const auto& c : cases)
    {
        const auto words = tokenize (c.text);
        EXPECT_EQ (words.size(), c.words) << c.name;
        for (const auto& w : words)
            EXPECT_TRUE (w.isNotEmpty() && ! w.containsAnyOf (" \t\r\n")) << c.name;

        juce::StringArray corrections;
        EXPECT_EQ (correctTypos (c.text, corrections), words.joinIntoString (" ")) << c.name;
        EXPECT_TRUE (corrections.isEmpty()) << c.name;
        EXPECT_EQ (normalizedWords (c.text), words.joinIntoString (" ")) << c.name;
        EXPECT_EQ (translateFrench (c.text), words) << c.name;
        EXPECT_FALSE (isComplaint (c.text)) << c.name;
        EXPECT_EQ (findPitchComplaint (words), -1) << c.name;

        // The range covers all the words, and for the rows without words it is 0 to 0, which must
        // give an empty text.
        const auto item = findPartReference (words, 0, words.size());
        EXPECT_EQ (item.text, words.joinIntoString (" ")) << c.name;
        EXPECT_EQ (item.ordinal, 0) << c.name;
        // 400 nines exceed the largest double, about 1.8e308, so a plain conversion would give
        // infinity here.
        for (const auto& w : words)
            EXPECT_TRUE (std::isfinite (numberValue (w))) << c.name;
    }
}
} // namespace
} // namespace kt::commands
