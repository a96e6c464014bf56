/*
 * Feeds the request parsers text and vocabularies that carry no usable request, and checks that
 * they answer "nothing understood". A fixed set of awkward strings plus seeded random bytes goes
 * through each parser in turn, with a previous change and a patch at hand so that a follow-up
 * would have something to act on. Further tests cover the length limit, quotes around words, and
 * vocabularies that are empty, unparseable or of the wrong shape. The language data has to be
 * installed before a parser is called.
 */
#include "RequestFixture.h"

#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/ClauseSplitter.h"
#include "assistant/commands/FollowUps.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/TempoAndNotes.h"

#include <gtest/gtest.h>

#include <random>

namespace kt::commands
{
namespace
{
// Takes the generator by reference, so each call continues the same sequence and no two texts
// start from the same state.
juce::String randomBytes (std::mt19937& random, int length)
{
    juce::MemoryBlock bytes ((size_t) length);
    for (int i = 0; i < length; ++i)
        bytes[(size_t) i] = (char) (random() & 0xff);
    // The length is passed because the buffer has no terminating zero. The bytes are mostly not
    // valid UTF-8, which is the point.
    return juce::String::fromUTF8 ((const char*) bytes.getData(), length);
}

struct BadText
{
    juce::String name;
    juce::String text;
};

std::vector<BadText> badTexts()
{
    // The sizes are deliberate: "add reverb and delay " is 21 characters, so 100 copies give
    // 2,100. The invalid UTF-8 entry passes its length of 7 so that it ends in the middle of a
    // sequence.
    std::vector<BadText> texts {
        { "empty", {} },
        { "spaces", "   \t\n  " },
        { "500 times and", juce::String::repeatedString ("and ", 500).trim() },
        { "500 times et", juce::String::repeatedString ("et ", 500) },
        { "nested quotes", R"("'"'""'"''"""')" },
        { "nested guillemets", juce::String::fromUTF8 ("\xc2\xab \xc2\xab \xe2\x80\x9c \xe2\x80\x9d \xc2\xbb \xc2\xbb") },
        { "invalid UTF-8", juce::String::fromUTF8 ("\xc3\x28\xff\xfe\xa0\xe2\x82", 7) },
        { "commas", ",,,;;;,,, , ; ," },
        { "numbers past a double", juce::String::repeatedString ("9", 600) + " hz" },
        { "2,000+ characters of a request", juce::String::repeatedString ("add reverb and delay ", 100) },
        { "2,000+ characters in one word", juce::String::repeatedString ("x", 2500) },
    };
    // mt19937 yields the same numbers for the same seed on every platform, so a failure named
    // "random bytes 57" can be reproduced. An extra draw before or inside the loop changes the
    // texts that follow it.
    std::mt19937 random (27);
    for (int i = 0; i < 200; ++i)
        texts.push_back ({ "random bytes " + juce::String (i), randomBytes (random, 1 + (int) (random() % 300)) });
    return texts;
}
} // namespace

// Nothing a paste or a stray buffer can hold makes a parser throw, loop or invent a request.
TEST (RequestBadInput, EveryParserAnswersNotUnderstood)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    // A complete previous change, together with the patch below, gives parseFollowUp something to
    // repeat or adjust; without them a refusal would prove little.
    Change last;
    last.kind = ChangeKind::more;
    last.target = "reverb";
    const auto patch = juce::JSON::parse (R"({"modules": [{"id": "lfo1", "type": "lfo"}]})");
    for (const auto& bad : badTexts())
    {
        EXPECT_EQ (testing::changeText (parseChange (bad.text)), "null") << bad.name;
        // A resolver that answers an empty string names no target, so having one must not change
        // the outcome.
        EXPECT_EQ (testing::changeText (parseChange (bad.text, [] (const juce::String&) { return juce::String(); })), "null") << bad.name;
        const auto followUp = parseFollowUp (bad.text, last, "lfo1", patch);
        EXPECT_FALSE (followUp.change.has_value() || followUp.repeatLast || followUp.isFollowUp || followUp.subtler) << bad.name;
        EXPECT_FALSE (parseTempoRequest (bad.text).recognised) << bad.name;

        // splitting keeps words but never makes a step that parses
        for (const auto& step : splitSteps (bad.text))
            EXPECT_FALSE (parseChange (step).has_value()) << bad.name;
        // Bad text may still yield clauses, but an empty one must not be among them.
        for (const auto& clause : splitClauses (bad.text))
            EXPECT_TRUE (clause.text.isNotEmpty()) << bad.name;

        const auto words = parseQualityWords (bad.text);
        // -1 means no note at that position. The word list can be empty, so index 0 may already
        // lie past its end.
        EXPECT_EQ (parseNoteName (words, 0), -1) << bad.name;
    }
}

TEST (RequestBadInput, LongRequestsAreRefusedWhole)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    // The 11 characters of "add reverb " plus maxRequestLength spaces always pass the limit, while
    // the trimmed text is 10 characters. The pair shows that length is measured before trimming
    // and that the words themselves are fine.
    const auto request = juce::String ("add reverb ") + juce::String::repeatedString (" ", maxRequestLength);
    EXPECT_FALSE (parseChange (request).has_value());
    EXPECT_TRUE (splitSteps (request).empty());
    EXPECT_TRUE (parseChange (request.trim()).has_value());
    EXPECT_EQ (splitSteps (request.trim()).size(), 1u);
}

TEST (RequestBadInput, QuotesOnlySeparateWords)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    // The raw string keeps its inner quotes, so the parser receives them around the whole request
    // and again around "reverb".
    EXPECT_EQ (testing::changeText (parseChange (R"("add "reverb"")")), R"({"kind": "add", "target": "reverb"})");
    EXPECT_EQ (testing::changeText (parseChange (R"('cutoff' "800" hz)")),
               R"({"kind": "set", "setting": "cutoff", "words": "cutoff", "valueKind": 1, "number": 800.0, "unit": "hz"})");
}

// An empty or oddly shaped vocabulary understands nothing and never fails.
TEST (RequestBadInput, EmptyOrMisshapenVocabulary)
{
    // An empty object, text that is not JSON, and valid JSON whose members have unexpected types,
    // such as a number for "verbs" and a string for "qualities".
    const char* const vocabularies[] = {
        "{}",
        "not json",
        R"({"verbs": 3, "parts": {"name": "reverb"}, "qualities": "brighter", "units": [1, 2], "chain": [],
            "clause_breaks": {"and": 1}, "eq_at": {"up": "boost", "low_below": "x"}, "follow_up": {"more": "more"},
            "lfo_shapes": ["sine"], "adjectives": {"faster": 1}, "intensity": {"much": "lots"}, "numbers": {"two": null}})",
    };
    for (const char* vocabulary : vocabularies)
    {
        const ScopedLanguageData data (vocabulary);
        for (const char* text : { "add reverb", "brighter", "cutoff 800 hz", "boost 2 khz", "sine lfo on the cutoff", "much faster" })
        {
            EXPECT_FALSE (parseChange (text).has_value()) << vocabulary << " / " << text;
            const auto steps = splitSteps (text);
            // With no break words to go by, the text stays whole as one step rather than being
            // lost.
            EXPECT_EQ (steps.size(), 1u) << vocabulary << " / " << text;
            EXPECT_FALSE (parseFollowUp (text, std::nullopt, {}, {}).change.has_value());
        }
    }
}
} // namespace kt::commands
