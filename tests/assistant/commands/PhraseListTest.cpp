/*
 * Checks how vocabulary phrases are matched against the words of a request and how lists of
 * phrases are built from JSON. Requests and phrases both go through tokenize, so a match compares
 * like with like. The matching cases run as one table through matchLongestPhrase, which answers a
 * start, a length and a key; matchedWords turns such an answer back into words. The builder checks
 * install a small vocabulary first, because partPhrases takes no argument and reads what is
 * installed.
 */
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PhraseList.h"
#include "assistant/commands/Words.h"

#include <gtest/gtest.h>

namespace kt::commands
{
namespace
{
PhraseList listOf (std::initializer_list<std::pair<const char*, const char*>> phrases)
{
    PhraseList list;
    for (const auto& [text, key] : phrases)
        list.push_back ({ tokenize (text), key });
    return list;
}

TEST (PhraseList, LongestMatchAndTieBreaks)
{
    struct Case
    {
        const char* name;
        const char* words;
        PhraseList list;
        // Half-open: "from" is the first word tried and "to" is one past the last, so 0 to 2 over
        // "more low pass" cuts off "pass" at position 2.
        int from, to;
        std::vector<int> usedIndices;
        PhraseMatch expected;
    };
    const Case cases[] = {
        { "earlier start wins among equal lengths", "low pass filter",
          listOf ({ { "pass filter", "A" }, { "low pass", "B" } }), 0, 3, {}, { 0, 2, "B" } },
        { "more words win over an earlier start", "low pass filter",
          listOf ({ { "low", "A" }, { "pass filter", "B" } }), 0, 3, {}, { 1, 2, "B" } },
        { "first listed wins for the same words", "mod wheel", listOf ({ { "mod wheel", "A" }, { "mod wheel", "B" } }),
          0, 2, {}, { 0, 2, "A" } },
        { "only the first occurrence of a phrase counts", "delay then delay", listOf ({ { "delay", "A" } }), 1, 3, {},
          { 2, 1, "A" } },
        { "a phrase past the end of the range does not match", "more low pass", listOf ({ { "low pass", "A" } }), 0, 2,
          {}, {} },
        { "an empty range matches nothing", "filter", listOf ({ { "filter", "A" } }), 0, 0, {}, {} },
        { "a used word blocks one position, not a later one", "lfo rate lfo",
          listOf ({ { "lfo", "A" } }), 0, 3, { 0 }, { 2, 1, "A" } },
        { "a used word inside a longer phrase lets a shorter one win", "low pass filter",
          listOf ({ { "low pass filter", "A" }, { "filter", "B" } }), 0, 3, { 1 }, { 2, 1, "B" } },
        { "an empty phrase never matches", "filter", listOf ({ { "", "A" } }), 0, 1, {}, {} },
        { "a range outside the words is clamped", "filter", listOf ({ { "filter", "A" } }), -4, 40, {},
          { 0, 1, "A" } },
    };
    for (const auto& c : cases)
    {
        const auto words = tokenize (c.words);
        // One flag per word; a phrase that covers a flagged position is ruled out there. With 0
        // flagged in "lfo rate lfo" the match moves on to position 2.
        UsedWords used ((size_t) words.size(), false);
        for (int i : c.usedIndices)
            used[(size_t) i] = true;
        // Cases without used words pass a null pointer, so matching with and without flags both
        // get exercised.
        const auto match = matchLongestPhrase (words, c.from, c.to, c.list, c.usedIndices.empty() ? nullptr : &used);
        EXPECT_EQ (match.start, c.expected.start) << c.name;
        EXPECT_EQ (match.length, c.expected.length) << c.name;
        EXPECT_EQ (match.key, c.expected.key) << c.name;
    }
}

TEST (PhraseList, MatchedWords)
{
    const auto words = tokenize ("add a low pass filter");
    // Start 2 and length 2 pick words 2 and 3; the key "lp" plays no part in the result.
    EXPECT_EQ (matchedWords (words, { 2, 2, "lp" }), juce::StringArray ({ "low", "pass" }));
    EXPECT_TRUE (matchedWords (words, {}).isEmpty());
}

// Flattens a list to "words=key" pairs, so one comparison covers content, order and count.
juce::String describe (const PhraseList& list)
{
    juce::StringArray out;
    for (const auto& p : list)
        out.add (p.words.joinIntoString (" ") + "=" + p.key);
    return out.joinIntoString ("|");
}

TEST (PhraseList, Builders)
{
    const ScopedLanguageData data (R"({
        "small_words": ["the"],
        "section": {"about": ["never"], "lowpass": ["low pass", "the LP"], "Mod Wheel": "wheel", "Two": 2, "empty": []},
        "parts": [{"name": "reverb", "phrases": ["reverb", "the hall"]}, {"name": "delay"}, {"phrases": ["echo"]}],
        "list": ["Fast", "the slow"]})");
    const auto& d = languageData();
    // A list gives one phrase per entry under the member's name, while a plain value becomes the
    // key and the name becomes the words. "about" and the empty list add nothing, and "the LP"
    // loses its small word.
    EXPECT_EQ (describe (phrasesFromSection (d["section"])), "low pass=lowpass|lp=lowpass|mod wheel=wheel|two=2");
    // Here the member names alone are the phrases and the values are ignored, so even "empty"
    // counts.
    EXPECT_EQ (describe (phrasesFromObject (d["section"])), "lowpass=lowpass|mod wheel=Mod Wheel|two=Two|empty=empty");
    // A part without phrases adds nothing; one without a name still adds its phrases, with an
    // empty key.
    EXPECT_EQ (describe (partPhrases()), "reverb=reverb|hall=reverb|echo=");
    EXPECT_EQ (describe (phrasesFromList (d["list"], "speed")), "fast=speed|slow=speed");
    // With no key given, each entry is its own key in its original spelling, small words included.
    EXPECT_EQ (describe (phrasesFromList (d["list"], "")), "fast=Fast|slow=the slow");
    for (const char* wrong : { "missing", "list" })
        EXPECT_TRUE (phrasesFromSection (d[wrong]).empty()) << wrong;
    EXPECT_TRUE (phrasesFromList (d["section"], "x").empty());
}
} // namespace
} // namespace kt::commands
