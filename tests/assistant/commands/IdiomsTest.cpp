/*
 * Checks how the idiom sections of the language data rewrite a request, and how a complaint is
 * told from a plain wish. ScopedLanguageData puts a small vocabulary in force for one scope,
 * idiomList turns a section of it into a list, and applyIdioms runs that list over tokenized text.
 * The data object therefore has to exist before a list is built from it. The pitch complaint test
 * installs no vocabulary and checks word positions instead of rewritten text.
 */
#include "assistant/commands/Idioms.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"

#include <gtest/gtest.h>

namespace kt::commands
{
namespace
{
// A leading "=" ties an idiom to the whole request and a leading "@" to a request about pitch.
// "about" is a member that must not become an idiom. "x y" is listed before "x y z", so matching
// in plain section order would turn "x y z" into "short z".
const char* const vocabulary = R"({
    "small_words": ["the", "a"],
    "modules": {"osc": ["osc", "oscillator"], "filter": ["filter"]},
    "tuned_words": ["bass", "lead"],
    "idioms": {"about": "never applied", "x y": "short", "x y z": "long", "=all of it": "everything",
               "@bit sharp": "lower pitch", "drop me": "", "the the": "dropped words"},
    "french": {"trop aigu": "too sharp", "plus fort": "louder", "=merci": "thanks", "c'est": "is"}
})";

juce::String rewrite (const char* text, const IdiomList& list, bool pitchContext = false)
{
    return applyIdioms (tokenize (text), list, pitchContext).joinIntoString (" ");
}

TEST (Idioms, RewritingTable)
{
    const ScopedLanguageData data (vocabulary);
    const auto idioms = idiomList ("idioms", {});
    struct Case
    {
        const char* name;
        const char* text;
        bool pitchContext;
        const char* expected;
    };
    // In the pitch rows the subject decides: "bass" is a tuned word and is enough alone,
    // "semitones" beside it cancels that, and a module such as "osc" counts even with "semitones"
    // present. The pitchContext flag stands in for a subject that the text itself does not name.
    const Case cases[] = {
        { "longest idiom first, whatever the section order", "w x y z", false, "w long" },
        { "shorter idiom where the longer does not fit", "x y w", false, "short w" },
        { "whole-request idiom on the whole request", "all of it", false, "everything" },
        { "whole-request idiom inside a longer request", "all of it now", false, "all of it now" },
        { "pitch idiom with a module", "osc bit sharp", false, "osc lower pitch" },
        { "pitch idiom with a tuned word", "bass bit sharp", false, "bass lower pitch" },
        { "pitch idiom with the context given", "bit sharp", true, "lower pitch" },
        { "pitch idiom without a pitch subject", "bit sharp", false, "bit sharp" },
        { "semitones without a module are no pitch subject", "bass semitones bit sharp", false,
          "bass semitones bit sharp" },
        { "a module outweighs semitones", "osc semitones bit sharp", false, "osc semitones lower pitch" },
        { "an empty replacement removes the words", "please drop me now", false, "please now" },
        { "rewritten words are not rewritten again", "x y z y", false, "long y" },
        { "nothing to rewrite", "", false, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rewrite (c.text, idioms, c.pitchContext), c.expected) << c.name;
}

TEST (Idioms, ListOrderAndDropWords)
{
    const ScopedLanguageData data (vocabulary);
    const auto plain = idiomList ("idioms", {});
    // Stops the test here on an empty list, because front() on an empty container is undefined.
    ASSERT_FALSE (plain.empty());
    // "all of it" also has three words, so the first place depends on the section order as well as
    // on the length.
    EXPECT_EQ (plain.front().words.joinIntoString (" "), "x y z");
    // Lengths may only fall or stay equal along the list; this order lets a longer idiom win over
    // a shorter one starting at the same word.
    for (size_t i = 1; i < plain.size(); ++i)
        EXPECT_GE (plain[i - 1].words.size(), plain[i].words.size());
    for (const auto& idiom : plain)
        EXPECT_NE (idiom.replacement.joinIntoString (" "), "never applied");

    // With the small words dropped, "the the" is no phrase at all and "the" leaves replacements.
    const auto dropped = idiomList ("idioms", languageData()["small_words"]);
    // Six idioms become five: both words of "the the" are small words, and a phrase with no words
    // left is not kept.
    EXPECT_EQ (dropped.size(), plain.size() - 1);
    EXPECT_EQ (rewrite ("all of it", dropped), "everything");
    // plainIdioms takes no arguments, yet it has to agree with the list built above with the small
    // words dropped, in what it rewrites and in its size.
    EXPECT_EQ (rewrite ("x y", detail::plainIdioms()), "short");
    EXPECT_EQ (detail::plainIdioms().size(), dropped.size());
    EXPECT_TRUE (idiomList ("missing", {}).empty());
    EXPECT_TRUE (idiomList ("", {}).empty());
}

TEST (Idioms, EqualLengthsKeepTheSectionOrder)
{
    // Names that tokenize alike compete at the same position: the one listed first applies,
    // however many idioms of other lengths the list has to sort.
    juce::StringArray members { "\"x y\": \"first\"" };
    // The names run from "aa" (i = 0) to "hc" (i = 59) and are all different. Every third filler
    // has two words, like "x y", and the others have three, so the sort has to move entries past
    // each other. A sort that is not stable may still keep ties in order on a very short list.
    for (int i = 0; i < 60; ++i)
    {
        const juce::String name = juce::String::charToString ('a' + i % 26) + juce::String::charToString ('a' + i / 26);
        members.add ("\"" + name + (i % 3 == 0 ? " v" : " v u") + "\": \"filler\"");
    }
    // Differs from the first member only in case, so JSON keeps both as separate members while
    // their tokens are the same.
    members.add ("\"X Y\": \"last\"");
    const ScopedLanguageData data ("{\"idioms\": {" + members.joinIntoString (", ") + "}}");
    EXPECT_EQ (rewrite ("x y", idiomList ("idioms", {})), "first");
}

TEST (Idioms, FrenchAndComplaints)
{
    const ScopedLanguageData data (vocabulary);
    // Matching ignores case and keeps "c'est" as one word: it becomes "is", and "trop aigu"
    // becomes "too sharp".
    EXPECT_EQ (translateFrench ("C'est TROP aigu").joinIntoString (" "), "is too sharp");
    EXPECT_EQ (translateFrench ("merci").joinIntoString (" "), "thanks");
    // "=merci" needs the whole request, so one more word leaves the text as it was.
    EXPECT_EQ (translateFrench ("merci bien").joinIntoString (" "), "merci bien");

    // A comparative alone is a wish, not a complaint. "please" with "is" turns "it is warmer" into
    // one, but only when something follows: "please is" stays false. "enough" likewise does not
    // count without the words around it.
    const std::pair<const char*, bool> complaints[] = {
        { "too bright", true },   { "less noise", true },         { "not warm enough", true },
        { "brighter", false },    { "please it is warmer", true }, { "please is more", true },
        { "please is", false },   { "it is warmer", false },       { "trop aigu", true },
        { "enough", false },      { "", false },
    };
    for (const auto& [text, expected] : complaints)
        EXPECT_EQ (isComplaint (text), expected) << text;
}

TEST (Idioms, PitchComplaints)
{
    // The number is the index of the pitch word, or -1 for no complaint. A pitch word and a degree
    // such as "too" or "a bit" are both needed, in either order: "too flat pitch" gives 2. "not"
    // cancels the complaint. "pitch bend" is no pitch word, so in "pitch bend pitch is too sharp"
    // the search goes on to index 2.
    const std::pair<const char*, int> cases[] = {
        { "pitch is too sharp", 0 },
        { "too sharp", -1 },
        { "pitch not too sharp", -1 },
        { "the tuning sounds a bit flat less", 1 },
        { "too flat pitch", 2 },
        { "pitch bend too sharp", -1 },
        { "pitch bend pitch is too sharp", 2 },
        { "pitch is sharp", -1 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (findPitchComplaint (tokenize (text)), expected) << text;
}
} // namespace
} // namespace kt::commands
