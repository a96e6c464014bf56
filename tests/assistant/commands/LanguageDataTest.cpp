/*
 * Checks how two JSON texts are merged into the language data and how small lookups read the
 * result. ScopedLanguageData takes the texts, the second overriding the first section by section,
 * and puts the previous data back when it goes out of scope. The lookups, such as moduleWords and
 * partInfo, take no data argument and read whatever is in force, so each test has to keep its
 * fixture alive while it calls them.
 */
#include "assistant/commands/LanguageData.h"

#include <gtest/gtest.h>

namespace kt::commands
{
namespace
{
// Returns the names in stored order, so comparing the arrays also checks where a section stands.
// Data that is not an object gives an empty array.
juce::StringArray topLevelNames()
{
    juce::StringArray names;
    if (auto* o = languageData().getDynamicObject())
        for (const auto& m : o->getProperties())
            names.add (m.name.toString());
    return names;
}

TEST (LanguageData, LaterResourceReplacesWholeSectionsInTheirFirstPlace)
{
    const ScopedLanguageData data (R"({"small_words": ["the"], "settings": {"names": {"cutoff": ["cutoff"]}, "amounts": {"cutoff": 1}},
                                       "ordinals": {"second": 2}})",
                                   R"({"settings": {"names": {"rate": ["speed"]}}, "tuned_words": ["bell"]})");
    // "settings" keeps its second place although its content comes from the later text;
    // "tuned_words" is new and goes to the end.
    EXPECT_EQ (topLevelNames(), juce::StringArray ({ "small_words", "settings", "ordinals", "tuned_words" }));
    const auto settings = languageData()["settings"];
    EXPECT_TRUE (settings["amounts"].isVoid()) << "a section defined twice is taken whole from the later text";
    EXPECT_TRUE (settings["names"]["cutoff"].isVoid());
    EXPECT_EQ (settings["names"]["rate"][0].toString(), "speed");
    // A section that the later text does not mention survives unchanged.
    EXPECT_EQ ((int) languageData()["ordinals"]["second"], 2);
}

TEST (LanguageData, UnreadableTextsAddNothing)
{
    struct Case
    {
        const char* name;
        const char* language;
        const char* marlin;
        juce::StringArray expected;
    };
    // A text adds sections only when it parses to a JSON object. Valid JSON of another kind, such
    // as 42, an array or null, counts as nothing and does not stop the other text from being read.
    const Case cases[] = {
        { "second text missing", R"({"a": 1, "b": 2})", "", { "a", "b" } },
        { "second text not JSON", R"({"a": 1})", "{\"b\": ", { "a" } },
        { "second text an array", R"({"a": 1})", "[{\"b\": 2}]", { "a" } },
        { "first text a number", "42", R"({"b": 2})", { "b" } },
        { "both unreadable", "\xff\xfe", "null", {} },
    };
    for (const auto& c : cases)
    {
        const ScopedLanguageData data (c.language, c.marlin);
        // Even with both texts unusable the result is an empty object, not a void value.
        EXPECT_TRUE (languageData().isObject()) << c.name;
        EXPECT_EQ (topLevelNames(), c.expected) << c.name;
    }
}

TEST (LanguageData, FixturesNestAndRestore)
{
    const ScopedLanguageData outer (R"({"outer": true})");
    {
        const ScopedLanguageData inner (R"({"inner": true})");
        EXPECT_EQ (topLevelNames(), juce::StringArray ({ "inner" }));
    }
    // The end of the inner scope has to bring back the outer data, not the default data.
    EXPECT_EQ (topLevelNames(), juce::StringArray ({ "outer" }));
}

TEST (LanguageData, ModuleWords)
{
    const ScopedLanguageData data (R"({"modules": {"eq": ["equaliser"], "lfo": ["wobbler"], "filter": ["filter", "vcf"],
                                       "delay": [], "reverb": "verb", "noise": [""]}})");
    // "eq", "lfo" and "vca" are written in capitals whatever the data lists, so "equaliser" is not
    // used. Other kinds take the first word of their list. An empty list, a value that is not a
    // list ("verb") or a missing kind falls back to the kind itself, but an empty first word is
    // returned as it stands.
    const std::pair<const char*, const char*> cases[] = {
        { "eq", "EQ" },         { "lfo", "LFO" },   { "vca", "VCA" },     { "filter", "filter" },
        { "delay", "delay" },   { "reverb", "reverb" }, { "chorus", "chorus" }, { "noise", "" },
        { "", "" },
    };
    for (const auto& [kind, expected] : cases)
        EXPECT_EQ (moduleWords (kind), expected) << kind;
}

TEST (LanguageData, PartInfoRanksEffectKindsOnly)
{
    const ScopedLanguageData data (R"({"parts": [
        {"name": "drive_voice", "type": "drive", "domain": "voice", "rank": 1},
        {"name": "drive", "type": "drive", "domain": "fx", "rank": 3},
        {"name": "drive_again", "type": "drive", "domain": "fx", "rank": 7},
        {"name": "delay", "type": "delay", "domain": "fx"},
        {"name": "filter", "type": "filter", "domain": "voice", "rank": 2}]})");
    // Only parts with domain "fx" count and the first match wins, so "drive" gives 3, not 1 or 7.
    // A matching part without a rank gives 0, while a kind with no effect part gives 99 and so
    // sorts after the ranked ones here.
    const std::pair<const char*, int> cases[] = { { "drive", 3 }, { "delay", 0 }, { "filter", 99 }, { "reverb", 99 } };
    for (const auto& [kind, expected] : cases)
        EXPECT_EQ (partInfo (kind), expected) << kind;
}

TEST (LanguageData, LanguageSectionReadsValues)
{
    const ScopedLanguageData data (R"({"values": {"saw": [{"type": "osc", "param": "wave", "value": "saw"}]}})");
    // The name is looked up inside "values", not at the top level of the data.
    EXPECT_EQ (languageSection ("saw")[0]["param"].toString(), "wave");
    EXPECT_TRUE (languageSection ("square").isVoid());
    EXPECT_TRUE (languageSection ("").isVoid());
}
} // namespace
} // namespace kt::commands
