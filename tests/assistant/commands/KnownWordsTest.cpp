/*
 * Checks the weighted word list behind typo correction and the walk that picks correction targets
 * from it. buildVocabulary starts from the catalogue and built-in words and adds the words of the
 * language data it is given, so a void value yields the base weights alone. detail::vocabulary()
 * does the same for the data in force, and walkTypoTargets copies weights from a known list for
 * the words it meets in a section.
 */
#include "assistant/commands/KnownWords.h"
#include "assistant/commands/LanguageData.h"

#include <gtest/gtest.h>

namespace kt::commands
{
namespace
{
// An absent word reads as 0, which lets the tests subtract weights and check for absence in the
// same way.
int weightOf (const WordWeights& words, const char* word)
{
    const auto found = words.find (word);
    return found == words.end() ? 0 : found->second;
}

TEST (KnownWords, SourcesAndWeights)
{
    // The base weights are subtracted below, so the expected numbers do not depend on what the
    // catalogue holds.
    const auto catalogueOnly = detail::buildVocabulary (juce::var());
    const auto words = detail::buildVocabulary (juce::JSON::parse (R"({
        "parts": [{"name": "wobble_rate", "label": "Cutoff", "rank": 3, "why": "qwerty sentences",
                   "tips": {"inner": "xyzzy"}, "explain_more": ["plugh"], "message": "frobnicate",
                   "about": "grault", "multiple": "garply"}],
        "cutoff": ["ab", "abc", "12.5", "1,000", "-300", "wobble"],
        "mtessage": "waldo", "messages": "fred"})"));

    struct Case
    {
        const char* word;
        int expected; // weight added by the vocabulary above
    };
    // Each occurrence adds 1. "wobble" is found in "wobble_rate" and again in the "cutoff" list,
    // giving 2; "Cutoff" as a label and "cutoff" as a member name also give 2, since case is
    // ignored.
    const Case cases[] = {
        { "wobble", 2 },     // a member name split at "_", and a text
        { "rate", 1 },
        { "cutoff", 2 },     // a text and a member name, on top of the catalogue's weight
        { "abc", 1 },
        { "ab", 0 },         // too short
        { "12.5", 0 },       // number words never count
        { "1,000", 0 },
        { "-300", 0 },
        { "qwerty", 0 },     // prose members are skipped with everything inside them
        { "xyzzy", 0 },
        { "plugh", 0 },
        { "frobnicate", 0 },
        { "grault", 0 },
        { "garply", 0 },     // "multiple" contains "tip"
        { "waldo", 1 },      // only the exact name "message" is prose
        { "mtessage", 1 },
        { "fred", 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (weightOf (words, c.word) - weightOf (catalogueOnly, c.word), c.expected) << c.word;
}

TEST (KnownWords, CatalogueAndBuiltInWords)
{
    const auto words = detail::buildVocabulary (juce::var());
    EXPECT_GE (weightOf (words, "cutoff"), 10);
    // Language data adds single points, so with none given the weight has to be a whole number of
    // tens.
    EXPECT_EQ (weightOf (words, "cutoff") % 10, 0);
    EXPECT_GE (weightOf (words, "low"), 10) << "from low_freq";
    EXPECT_GE (weightOf (words, "freq"), 10);
    EXPECT_GE (weightOf (words, "mid"), 10) << "from mid_q";
    EXPECT_EQ (weightOf (words, "q"), 0);
    EXPECT_EQ (weightOf (words, "mixolydien"), 10);
    EXPECT_EQ (weightOf (words, "ralentis"), 10);
    EXPECT_EQ (weightOf (words, "accelere"), 10);
}

TEST (KnownWords, VocabularyFollowsTheLanguageData)
{
    {
        const ScopedLanguageData data (R"({"modules": {"wobbler": ["wobbler", "wobbler"]}})");
        // One member name and two texts make 3.
        EXPECT_EQ (weightOf (detail::vocabulary(), "wobbler"), 3);
    }
    const ScopedLanguageData other (R"({"modules": {}})");
    // The word list has to be rebuilt when the data changes; one kept from the first scope would
    // still answer 3.
    EXPECT_EQ (weightOf (detail::vocabulary(), "wobbler"), 0);
}

TEST (KnownWords, TypoTargetWalk)
{
    // Only words in this list can become targets, and they keep the weight given here: "deep"
    // occurs twice in the section and stays 3. "unknown" is not listed and is left out.
    const WordWeights known { { "ab", 4 }, { "wobble", 2 }, { "rate", 1 }, { "phase", 5 }, { "deep", 3 }, { "hidden", 7 },
                              { "why", 1 } };
    const auto section = juce::JSON::parse (R"({
        "wobble_rate": ["deep"],
        "ab": "phase unknown",
        "nested": {"hidden": "hidden"},
        "phrases": ["deep"],
        "why": "hidden"})");
    struct Case
    {
        bool withNames;
        const char* expected;
    };
    // With names, "wobble_rate" gives "wobble" and "rate", and "ab" counts despite its two
    // letters. "hidden" is missing from both rows because the walk does not enter the nested
    // object and skips "why" together with its own name.
    const Case cases[] = {
        { true, "ab=4 deep=3 phase=5 rate=1 wobble=2" },
        { false, "deep=3 phase=5" },
    };
    for (const auto& c : cases)
    {
        WordWeights targets;
        detail::walkTypoTargets (section, c.withNames, known, targets);
        juce::StringArray out;
        // The expected strings are alphabetical, so this comparison relies on WordWeights being
        // iterated in word order.
        for (const auto& [word, weight] : targets)
            out.add (juce::String (word) + "=" + juce::String (weight));
        EXPECT_EQ (out.joinIntoString (" "), c.expected) << c.withNames;
    }
}
} // namespace
} // namespace kt::commands
