#include "RequestFixture.h"

#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/FollowUps.h"

#include <gtest/gtest.h>

namespace kt::commands
{
namespace
{
juce::var patchWithLfo()
{
    return juce::JSON::parse (R"({"modules": [{"id": "lfo1", "type": "lfo"}, {"id": "osc1", "type": "osc"}]})");
}

juce::String followUpText (const FollowUp& f)
{
    return juce::String (f.repeatLast ? "repeat " : "") + (f.isFollowUp ? "bare " : "") + (f.subtler ? "subtler " : "")
           + testing::changeText (f.change);
}
} // namespace

TEST (FollowUps, DerivedFromTheLastChange)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    const auto patch = patchWithLfo();
    struct Case
    {
        const char* request;
        const char* last;  // parsed to make the last change; empty for none
        const char* added; // id of the module the last request added
        const char* expected;
    };
    const Case cases[] = {
        { "much more", "brighter", "", R"(bare {"kind": "more", "target": "brighter", "words": "brighter", "strength": 2.0, "quality": true})" },
        { "a bit more", "brighter", "", R"(bare {"kind": "more", "target": "brighter", "words": "brighter", "strength": 0.5, "quality": true})" },
        { "a bit less", "brighter", "", R"(bare {"kind": "less", "target": "brighter", "words": "brighter", "strength": 0.5, "quality": true})" },
        // "less" after "less reverb" goes back; "more" keeps going
        { "less", "less reverb", "", R"(bare {"kind": "more", "target": "reverb"})" },
        { "more", "less reverb", "", R"(bare {"kind": "less", "target": "reverb"})" },
        // a big amount on "less" is further down, not a big step back
        { "way less", "less glide", "", R"(bare {"kind": "less", "setting": "glide", "words": "glide", "strength": 2.0})" },
        { "much less", "less reverb", "", R"(bare {"kind": "less", "target": "reverb", "strength": 2.0})" },
        // after an add: more or less of that part, without its placement or instance
        { "more", "add a second reverb after the delay", "", R"(bare {"kind": "more", "target": "reverb", "ordinal": 2})" },
        { "more of it", "add a macro for the cutoff", "",
          R"(bare {"kind": "more", "target": "macro", "items": [{"text": "for cutoff", "setting": "cutoff"}], "words": "cutoff"})" },
        { "more", "velocity to cutoff", "", R"(bare {"kind": "more", "target": "route", "items": [{"text": "cutoff", "setting": "cutoff"}], "words": "velocity"})" },
        // a relative number goes the other way for "less"
        { "less", "cutoff up 10 percent", "",
          R"(bare {"kind": "set", "setting": "cutoff", "words": "cutoff", "valueKind": 1, "number": 10.0, "unit": "percent", "direction": -1})" },
        // after a value, more of that setting from where it now stands
        { "more", "cutoff 800 hz", "", R"(bare {"kind": "more", "setting": "cutoff", "words": "cutoff"})" },
        { "more", "remove the reverb", "", "bare null" },
        { "moins", "more reverb", "", R"(bare {"kind": "less", "target": "reverb"})" },
        // no last change: "again" and "more" run the last request again, "less" does not
        { "again", "", "", "repeat bare null" },
        { "more", "", "", "repeat bare null" },
        { "less", "", "", "bare null" },
        { "do it again", "add reverb", "", R"(bare {"kind": "add", "target": "reverb"})" },
        { "subtler", "brighter", "", "bare subtler null" },
        { "plus subtil", "", "", "bare subtler null" },
        // speed: the last change's items, else the module just added when its kind has a speed
        // an adjective's aspect is the setting it moves, not "speed"
        { "faster", "faster lfo", "", "null" },
        { "faster", "faster lfo", "lfo1", R"({"kind": "more", "items": [{"text": "lfo 1"}], "aspect": "speed"})" },
        { "a bit slower", "", "lfo1", R"({"kind": "less", "items": [{"text": "lfo 1"}], "aspect": "speed", "strength": 0.5})" },
        { "faster", "", "osc1", "null" },
        { "faster", "", "gone", "null" },
        // "even" keeps the way the last change went: a "less" does not turn back, and the word
        // of the last change said again is that change once more
        { "even less", "less vibrato", "", R"(bare {"kind": "less", "target": "vibrato", "items": [{"text": "pitch", "setting": "pitch"}]})" },
        { "even less", "less reverb", "", R"(bare {"kind": "less", "target": "reverb"})" },
        { "even more", "more reverb", "", R"(bare {"kind": "more", "target": "reverb"})" },
        // not a follow-up: the rest must be a whole phrase
        { "more reverb", "brighter", "", "null" },
        { "much", "brighter", "", "null" },
        { "", "brighter", "", "null" },
    };
    for (const auto& c : cases)
    {
        std::optional<Change> last;
        if (juce::String (c.last).isNotEmpty())
        {
            last = parseChange (c.last);
            ASSERT_TRUE (last.has_value()) << c.last;
        }
        EXPECT_EQ (followUpText (parseFollowUp (c.request, last, c.added, patch)), c.expected)
            << c.request << " after " << c.last;
    }
}

// "Even" and the words of the last request: that request once more, the same way.
TEST (FollowUps, EvenWithTheLastRequestsWords)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    struct Case
    {
        const char* request;
        const char* last;
        bool again;
    };
    const Case cases[] = {
        { "even longer", "longer release", true },
        { "Even shorter!", "shorter", true },
        { "even longer release", "a longer release", true },
        { "even longer", "shorter", false },
        { "even brighter", "darker", false },
        { "longer", "longer release", false },
        { "even", "longer release", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sameWayAgain (c.request, c.last), c.again) << c.request << " after " << c.last;
}

// The vocabulary may list its intensity words in any order: "bit" before "a bit" must not
// leave "a less" behind.
TEST (FollowUps, IntensityPhrasesInAnyOrder)
{
    auto vocabulary = juce::JSON::parse (testing::requestVocabularyText());
    auto followUp = vocabulary.getProperty ("follow_up", {});
    for (const char* member : { "bit", "much" })
    {
        juce::Array<juce::var> shortFirst;
        if (const auto* phrases = followUp.getProperty (member, {}).getArray())
            for (int i = phrases->size(); --i >= 0;)
                shortFirst.add ((*phrases)[i]);
        followUp.getDynamicObject()->setProperty (member, shortFirst);
    }
    const ScopedLanguageData data (juce::JSON::toString (vocabulary));
    const auto last = parseChange ("brighter");
    ASSERT_TRUE (last.has_value());
    const std::pair<const char*, const char*> cases[] = {
        { "a bit less", R"(bare {"kind": "less", "target": "brighter", "words": "brighter", "strength": 0.5, "quality": true})" },
        { "a little bit more", R"(bare {"kind": "more", "target": "brighter", "words": "brighter", "strength": 0.5, "quality": true})" },
        { "a lot more", R"(bare {"kind": "more", "target": "brighter", "words": "brighter", "strength": 2.0, "quality": true})" },
    };
    for (const auto& [request, expected] : cases)
        EXPECT_EQ (followUpText (parseFollowUp (request, last, {}, patchWithLfo())), expected) << request;
}

TEST (FollowUps, SpeedKeepsTheItemsOfTheLastSpeedChange)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    const auto patch = patchWithLfo();
    const auto first = parseFollowUp ("faster", std::nullopt, "lfo1", patch);
    ASSERT_TRUE (first.change.has_value());
    // the module added later is not the one the speed follow-ups were about
    const auto second = parseFollowUp ("much faster", first.change, "osc1", patch);
    ASSERT_TRUE (second.change.has_value());
    EXPECT_EQ (testing::changeText (second.change), R"({"kind": "more", "items": [{"text": "lfo 1"}], "aspect": "speed", "strength": 2.0})");
}

TEST (FollowUps, OppositeQuality)
{
    const std::pair<const char*, const char*> cases[] = {
        { "darker", "brighter" }, { "brighter", "darker" }, { "softer", "punchier" }, { "harsher", "softer" },
        { "punchier", "softer" }, { "more_energy", "less_energy" }, { "quieter", "louder" }, { "warmer", "" }, { "", "" },
    };
    for (const auto& [quality, opposite] : cases)
        EXPECT_EQ (oppositeQuality (quality), opposite) << quality;
}

TEST (FollowUps, StartsWithPhrase)
{
    const auto list = juce::JSON::parse (R"(["could", "could you", "hey"])");
    EXPECT_EQ (startsWithPhrase ("could you add reverb", list), 9);
    EXPECT_EQ (startsWithPhrase ("could", list), 5);
    EXPECT_EQ (startsWithPhrase ("couldn't you", list), 0);
    EXPECT_EQ (startsWithPhrase ("heyyou", list), 0);
    EXPECT_EQ (startsWithPhrase ("could you", juce::var ("could")), 0);
    EXPECT_EQ (startsWithPhrase ("", list), 0);
}
} // namespace kt::commands
