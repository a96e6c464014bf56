/*
 * Checks how tempo, scale and melody requests are read, using small patches written as JSON and
 * tables of cases. The tempo tests build a patch, pass it to changeTempo and read the divisions
 * back by module id, along with the refusal or card texts. The scale and clause tests need no
 * patch: they feed words straight to the parsers. Each table loop names its case through
 * SCOPED_TRACE, so a failure points at the row that caused it.
 */
#include "FakeHost.h"
#include "assistant/pipeline/ClauseKinds.h"
#include "assistant/commands/RequestParsers.h"

#include <gtest/gtest.h>

namespace kt
{
namespace
{
// Takes the module objects already separated by commas, without the enclosing brackets, so one
// string can hold several players.
juce::var playersPatch (const juce::String& modulesJson)
{
    return juce::JSON::parse (R"({"name": "T", "modules": [)" + modulesJson + R"(], "connections": []})");
}

juce::String divisionOf (const juce::var& document, const juce::String& id)
{
    // Each getProperty falls back to a void var, so a module without params or division reads as
    // an empty string and fails the comparison instead of stopping the test.
    return commands::findModule (document, id).module.getProperty ("params", {}).getProperty ("division", {}).toString();
}

struct TempoCase
{
    const char* name;
    const char* modules;
    // 1 asks for shorter divisions (1/8 becomes 1/16), -1 for longer ones (1/8 becomes 1/4).
    int direction;
    // Empty names no particular player; "arp" narrows the change, so in the last case seq1 stays
    // at 1/8 while arp1 moves.
    const char* player;
    std::vector<std::pair<const char*, const char*>> divisions; // id -> division after; empty when refused
    // Compared with the whole message, so an empty string also requires that a successful change
    // carries no message.
    const char* refusal;
};

TEST (ChangeTempo, HalvesAndDoublesThePlayers)
{
    const char* arp18 = R"({"id": "arp1", "type": "arp", "params": {"division": "1/8"}})";
    // In whole notes, 1/16 D is 3/32 and its half 3/64, for which 1/16 T (1/24) is expected; 1/2 D
    // is 3/4 and its double 1.5, for which 1 bar is expected.
    const TempoCase cases[] = {
        { "faster", arp18, 1, "", { { "arp1", "1/16" } }, "" },
        { "slower", arp18, -1, "", { { "arp1", "1/4" } }, "" },
        { "triplet", R"({"id": "arp1", "type": "arp", "params": {"division": "1/8 T"}})", 1, "", { { "arp1", "1/16 T" } }, "" },
        { "dotted", R"({"id": "arp1", "type": "arp", "params": {"division": "1/4 D"}})", 1, "", { { "arp1", "1/8 D" } }, "" },
        // No exact half: the nearest shorter division, not "at its limit".
        { "no exact half", R"({"id": "seq1", "type": "seq", "params": {"division": "1/16 D"}})", 1, "", { { "seq1", "1/16 T" } }, "" },
        { "no exact double", R"({"id": "seq1", "type": "seq", "params": {"division": "1/2 D"}})", -1, "", { { "seq1", "1 bar" } }, "" },
        { "fastest", R"({"id": "arp1", "type": "arp", "params": {"division": "1/32"}})", 1, "", {},
          "It already plays as fast as it can." },
        { "slowest", R"({"id": "arp1", "type": "arp", "params": {"division": "16 bars"}})", -1, "", {},
          "It already plays as slowly as it can." },
        { "free LFO only", R"({"id": "lfo1", "type": "lfo", "params": {"sync": false, "division": "1/4"}})", 1, "", {},
          "Nothing in this patch plays in time: no arpeggiator, sequencer or LFO follows the tempo. The tempo itself "
          "follows your DAW (or the TEMPO field in the Standalone)." },
        { "no shape sequencer", arp18, 1, "shapes", {}, "This patch has no shape sequencer: say \"add shape sequencer\"." },
        { "no arpeggiator", R"({"id": "seq1", "type": "seq", "params": {"division": "1/8"}})", 1, "arp", {},
          "This patch has no arpeggiator: turn on ARP in the Playing bar." },
        { "named player only",
          R"({"id": "arp1", "type": "arp", "params": {"division": "1/8"}}, {"id": "seq1", "type": "seq", "params": {"division": "1/8"}})",
          1, "arp", { { "arp1", "1/16" }, { "seq1", "1/8" } }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto document = playersPatch (c.modules);
        // Kept as text because copies of a juce::var share the same underlying object: a second
        // var would change along with the document and hide an edit made in place.
        const auto untouched = toJsonText (document);
        const auto result = changeTempo (document, c.direction, c.player);
        EXPECT_EQ (toJsonText (document), untouched);
        EXPECT_EQ (result.message, c.refusal);
        for (const auto& [id, division] : c.divisions)
            EXPECT_EQ (divisionOf (result.patch, id), division) << id;
    }
}

// One player at its limit does not refuse the request while another can still move: arp1 stays at
// 1/32, and only lfo1 appears in the changed paths and notes.
TEST (ChangeTempo, DescribesWhatMoved)
{
    const auto document = playersPatch (R"({"id": "arp1", "type": "arp", "params": {"division": "1/32"}},
        {"id": "lfo1", "type": "lfo", "params": {"sync": true, "division": "1/4"}})");
    const auto result = changeTempo (document, 1, {});
    ASSERT_FALSE (result.refused());
    EXPECT_EQ (divisionOf (result.patch, "arp1"), "1/32");
    EXPECT_EQ (divisionOf (result.patch, "lfo1"), "1/8");
    EXPECT_EQ (result.title, "Double speed");
    EXPECT_EQ (result.explanation, "Twice as fast against the tempo: every step and every LFO cycle lasts half as long. "
                                   "The tempo itself follows your DAW.");
    EXPECT_EQ (result.changedPaths, juce::StringArray ({ "lfo1.division" }));
    // Must stop the test on a wrong count, since the next line reads the first note.
    ASSERT_EQ (result.notes.size(), 1);
    EXPECT_TRUE (result.notes[0].endsWith (" 1/4 -> 1/8")) << result.notes[0];

    EXPECT_EQ (changeTempo (document, 0, {}).message.startsWith ("The tempo follows your DAW"), true);
    EXPECT_EQ (changeTempo (juce::var ("text"), 1, {}).message, "Not a patch.");
}

TEST (ScaleNames, FirstNameInTableOrder)
{
    struct Case
    {
        const char* words;
        int scale;
        // Index of the word where the scale name starts: "in d harmonic minor" gives 2, the place
        // of "harmonic", and not 3 for the plain "minor" inside it.
        int position;
    };
    const Case cases[] = {
        { "pentatonic", 8, 0 },
        { "major pentatonic", 9, 0 },
        { "in d harmonic minor", 7, 2 },
        { "d harmonic minor", 7, 1 },
        { "la mineur", 2, 1 },
        { "do majeur", 1, 1 },
        { "change the scale", -1, -1 },
        { "", -1, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.words);
        // Starts at a value no case expects, so the check also proves that findScaleName writes -1
        // when it finds nothing.
        int position = 99;
        EXPECT_EQ (findScaleName (juce::StringArray::fromTokens (c.words, " ", ""), position), c.scale);
        EXPECT_EQ (position, c.position);
    }
}

TEST (ClauseKinds, MelodyAndScaleRequests)
{
    auto vocabulary = test::realVocabulary();
    struct Case
    {
        const char* clause;
        bool melody;
        bool scale;
    };
    // Close pairs mark the boundaries: "sequence" alone asks for a melody but "sequence the
    // filter" does not, and "key of e minor" names a scale where "in the key of e" does not.
    const Case cases[] = {
        { "generate a long pattern for the whole patch please", true, false },
        { "new melody", true, false },
        { "a melody", true, false },
        { "tune up 2 semitones", false, false },
        { "sequence", true, false },
        { "sequence the filter", false, false },
        { "d minor", false, true },
        { "d minor please now", false, false },
        { "change the scale", false, true },
        { "do majeur", false, true },
        { "in the key of e", false, false },
        { "key of e minor", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clause);
        // Both parsers get every clause, so one that claims the other's request fails too.
        EXPECT_EQ (melodyRequest (c.clause).has_value(), c.melody);
        EXPECT_EQ (scaleRequest (c.clause).has_value(), c.scale);
    }

    const auto spec = melodyRequest ("write a tight acid riff over two octaves");
    ASSERT_TRUE (spec.has_value());
    EXPECT_EQ (spec->style, 1);
    EXPECT_EQ (spec->range, 7);
    EXPECT_TRUE (spec->widerAsked);
}
} // namespace
} // namespace kt
