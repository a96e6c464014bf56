/*
 * Tests the search index built from a small bank of JSON patch texts, an alias text and a
 * directions text. The fixture builds a new index before each of its tests, which then read the
 * sounds, word statistics, keyword scores and direction phrases from it. Positions in the
 * expectations follow the order of the sounds that remain: 0 is acid_bass, 1 glass_pad and 2
 * sub_bass. The last test works without the fixture and builds from an empty bank.
 */
#include "assistant/SearchIndex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt
{
namespace
{
// The tags are pasted in as raw JSON items, so the caller writes their quotes. Name and
// description are not escaped, so a quote or backslash in them would break the patch text.
juce::String patchText (const juce::String& name, const juce::String& description, const juce::String& tags)
{
    return "{\"name\": \"" + name + "\", \"bank\": {\"description\": \"" + description + "\", \"tags\": [" + tags
           + "], \"directions\": [{\"name\": \"darker\", \"phrases\": [\"darker\"], \"changes\": [{\"target\": \"f.cutoff\", \"to\": 500}]}]}}";
}

struct BankFixture : ::testing::Test
{
    void SetUp() override
    {
        // Three entries must be left out: one that is not JSON, one without a bank section and one
        // with an empty description. They stand between the good ones, so the tests also show that
        // the positions close up and the order holds.
        std::vector<BankSound> sounds {
            { "acid_bass", patchText ("Acid Bass", "A squelchy acid bass line.", "\"bass\", \"acid\"") },
            { "broken", "{ not json" },
            { "no_bank", "{\"name\": \"Plain\"}" },
            { "empty_desc", patchText ("Empty", "", "") },
            { "glass_pad", patchText ("Glass Pad", "A wide shimmering pad.", "") },
            { "sub_bass", patchText ("Sub Bass", "A deep sub bass.", "\"bass\"") },
        };
        const juce::String aliases = "{\"aliases\": {\"acid_bass\": [\"Three-O-Three\", \"squelch\"]}}";
        // "darker" comes twice with different labels, to show that its phrases add up while the
        // later label wins; "wider" has no label at all.
        const juce::String directions =
            "{\"directions\": [{\"name\": \"darker\", \"label\": \"Darker\", \"phrases\": [\"darker\", \"less bright\"]},"
            " {\"name\": \"wider\", \"phrases\": [\"wider\"]},"
            " {\"name\": \"darker\", \"label\": \"Duller\", \"phrases\": [\"duller\"]}]}";
        buildSearchIndex (index, sounds, directions, aliases);
    }

    SearchIndex index;
};

TEST_F (BankFixture, OnlyDescribedSoundsAreIndexed)
{
    // Asserts instead of expecting, because the next lines read fixed positions and a shorter list
    // would be read past its end.
    ASSERT_EQ (index.sounds.size(), 3u);
    EXPECT_EQ (index.sounds[0].resource, "acid_bass");
    EXPECT_EQ (index.sounds[1].resource, "glass_pad");
    EXPECT_EQ (index.sounds[2].resource, "sub_bass");
    EXPECT_EQ (index.soundWords.size(), 3u);
    EXPECT_EQ (index.sounds[0].directions.size(), 1u);
}

TEST_F (BankFixture, DocumentsAliasesAndNamePhrases)
{
    EXPECT_EQ (index.sounds[0].document, "Acid Bass. A squelchy acid bass line. Tags: bass, acid.");
    EXPECT_EQ (index.sounds[1].document, "Glass Pad. A wide shimmering pad. Tags: .");
    // Phrases are in lower case with a space at each end, and the aliases come before the sound's
    // own name.
    EXPECT_EQ (index.sounds[0].namePhrases, juce::StringArray ({ " three-o-three ", " squelch ", " acid bass " }));
    EXPECT_EQ (index.sounds[1].namePhrases, juce::StringArray ({ " glass pad " }));
}

TEST_F (BankFixture, InverseDocumentFrequenciesAndAverageLength)
{
    // "bass" occurs in two of three sounds, "shimmering" in one.
    const float n = 3.0f;
    // With n = 3, "bass" gets log (1.5 / 2.5 + 1), about 0.47, and "shimmering" log (2.5 / 1.5 +
    // 1), about 0.98: the rarer word weighs more.
    EXPECT_FLOAT_EQ (index.wordIdf.at ("bass"), std::log ((n - 2.0f + 0.5f) / 2.5f + 1.0f));
    EXPECT_FLOAT_EQ (index.wordIdf.at ("shimmering"), std::log ((n - 1.0f + 0.5f) / 1.5f + 1.0f));
    float total = 0.0f;
    for (const auto& words : index.soundWords)
        total += static_cast<float> (words.size());
    EXPECT_FLOAT_EQ (index.averageWords, total / n);
    // Aliases count as words of their sound.
    EXPECT_TRUE (index.soundWords[0].contains ("squelch"));
}

TEST_F (BankFixture, KeywordScorePrefersTheSoundThatMatches)
{
    const auto request = splitSearchWords ("deep sub");
    // Sub Bass contains both request words and Acid Bass neither; Glass Pad has neither as well,
    // which must give exactly 0.
    EXPECT_GT (keywordScore (index, 2, request), keywordScore (index, 0, request));
    EXPECT_EQ (keywordScore (index, 1, request), 0.0f);
    // A repeated request word counts again.
    EXPECT_FLOAT_EQ (keywordScore (index, 2, splitSearchWords ("sub sub")), 2.0f * keywordScore (index, 2, splitSearchWords ("sub")));
}

TEST_F (BankFixture, DirectionPhrasesAndLabels)
{
    // darker: "darker", "less bright", label; wider: "wider", empty label; darker again: "duller", label.
    ASSERT_EQ (index.directionPhrases.size(), 7u);
    EXPECT_FALSE (index.directionPhrases[1].positive); // "less bright" is negated
    EXPECT_TRUE (index.directionPhrases[4].positive);  // the empty label of "wider"
    EXPECT_EQ (index.directionPhrases[4].phrase, "");
    // The second "darker" entry has replaced the label "Darker". A name without an entry, as in
    // the last check, comes back with its underscore turned into a space.
    EXPECT_EQ (index.phraseFor ("darker"), "Duller");
    EXPECT_EQ (index.phraseFor ("wider"), "");
    EXPECT_EQ (index.phraseFor ("more_movement"), "more movement");
}

TEST (BankIndex, EmptyBankHasUnitAverageAndNoWords)
{
    SearchIndex index;
    // Directions that are not JSON and an empty alias text must leave an empty index, and with no
    // sounds to average over the average length is set to 1.
    buildSearchIndex (index, {}, "not json", "");
    EXPECT_TRUE (index.sounds.empty());
    EXPECT_TRUE (index.wordIdf.empty());
    EXPECT_FLOAT_EQ (index.averageWords, 1.0f);
    EXPECT_TRUE (index.directionPhrases.empty());
}
} // namespace
} // namespace kt
