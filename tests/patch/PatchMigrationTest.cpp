/*
 * Checks the upgrade of a patch document to format 3, which migratePatch performs in place before
 * the patch is read. What happens depends on the format key: a patch without one gets every step,
 * including the renaming of ids that have since been reserved; format 2 keeps those ids but has
 * its time amounts and pitch routes converted; format 3 only has copies of a route merged. Notes
 * tell the user about doubtful or merged entries. One test calls renameIdReferences by itself to
 * pin down which strings count as references.
 */
#include "PatchTestUtil.h"
#include "patch/JsonWriter.h"
#include "patch/PatchMigration.h"

using namespace kt;
using kt::test::Lines;
using kt::test::lines;
using kt::test::parseJson;

namespace
{
// Properties keep the order in which they stand in the document, so this shows what would be
// written first. The value must be an object with at least one key, as nothing is checked here.
juce::String firstKey (const juce::var& v) { return v.getDynamicObject()->getProperties().getName (0).toString(); }

// Parses the text and upgrades it. The notes are optional, and only tests that look at them pass a
// list.
juce::var migrated (const juce::String& text, juce::StringArray* notes = nullptr)
{
    auto doc = parseJson (text);
    migratePatch (doc, notes);
    return doc;
}
} // namespace

TEST (PatchMigration, FormatKeyMovesToTheFront)
{
    auto doc = migrated (R"({"name": "x"})");
    EXPECT_EQ (firstKey (doc), "format");
    EXPECT_TRUE (doc["format"].isInt());
    EXPECT_EQ (static_cast<int> (doc["format"]), 3);

    // 3.0 counts as format 3 and is rewritten as an integer at the front. Two properties in all
    // show that the old key was moved, not copied.
    doc = migrated (R"({"name": "x", "format": 3.0})");
    EXPECT_EQ (firstKey (doc), "format");
    EXPECT_TRUE (doc["format"].isInt());
    EXPECT_EQ (doc.getDynamicObject()->getProperties().size(), 2);

    // A higher number, a string and a fraction are not formats that can be upgraded, so the
    // document must stay as it is, down to the place of the format key.
    for (auto* text : { R"({"name": "x", "format": 4})", R"({"name": "x", "format": "3"})", R"({"name": "x", "format": 2.5})" })
    {
        // The text is parsed twice because copies of a juce::var share their object. A copy would
        // change along with the original, and the comparison would then prove nothing.
        const auto before = parseJson (text);
        auto doc2 = parseJson (text);
        migratePatch (doc2);
        EXPECT_EQ (toJsonText (doc2), toJsonText (before)) << text;
    }

    juce::var array = parseJson ("[1]");
    migratePatch (array);
    EXPECT_TRUE (array.isArray());
}

TEST (PatchMigration, ReservedIdsOfFormatOneAreRenamedEverywhere)
{
    // There is no format key, so this counts as format 1. Both "expression" and "bend" are
    // reserved now, and the ids appear in cables, in routes and in the targets of the bank.
    const auto doc = migrated (R"({"modules": [{"id": "expression", "type": "osc"}, {"id": "bend", "type": "lfo"}, {"id": "filter1", "type": "filter"}],
        "macros": [{"id": "bend_1"}],
        "connections": [{"from": "expression", "to": "filter1.in"}],
        "modulations": [{"from": "expression", "to": "filter1.cutoff", "amount": 1}, {"from": "bend", "to": "expression.pitch", "amount": 1}],
        "bank": {"directions": [{"name": "d", "changes": [{"target": "expression.level", "to": 0.5},
                                                          {"target": "mod.expression>filter1.cutoff", "to": 2},
                                                          {"target": "mod.bend>expression.pitch", "to": 1}]}]}})");
    const auto text = toJsonText (doc);
    EXPECT_EQ (doc["modules"][0]["id"].toString(), "expression_1");
    // bend_1 is taken by the macro, so the module moves on to bend_2 and the macro keeps its id.
    EXPECT_EQ (doc["modules"][1]["id"].toString(), "bend_2");
    EXPECT_EQ (doc["macros"][0]["id"].toString(), "bend_1");
    EXPECT_EQ (doc["connections"][0]["from"].toString(), "expression_1");
    EXPECT_EQ (doc["modulations"][0]["from"].toString(), "expression_1");
    EXPECT_EQ (doc["modulations"][1]["from"].toString(), "bend_2");
    EXPECT_EQ (doc["modulations"][1]["to"].toString(), "expression_1.pitch");
    const auto changes = doc["bank"]["directions"][0]["changes"];
    EXPECT_EQ (changes[0]["target"].toString(), "expression_1.level");
    // A target of the form "mod.source>target" holds two ids, and both sides have to follow the
    // rename. The next one changes on both sides at once.
    EXPECT_EQ (changes[1]["target"].toString(), "mod.expression_1>filter1.cutoff");
    EXPECT_EQ (changes[2]["target"].toString(), "mod.bend_2>expression_1.pitch");
    // The quotes limit the search to the bare id, as "expression_1" is expected to be there.
    EXPECT_FALSE (text.contains ("\"expression\"")) << text;

    // Format 2 keeps such ids (they are refused by the reader instead).
    const auto format2 = migrated (R"({"format": 2, "modules": [{"id": "bend", "type": "lfo"}]})");
    EXPECT_EQ (format2["modules"][0]["id"].toString(), "bend");
}

TEST (PatchMigration, MillisecondAmountsBecomeOctaves)
{
    // A decay of -1 means that the route goes to the attack, which is left at its default.
    // Otherwise the route goes to a decay of that many milliseconds.
    struct Case { const char* source; double amount; double decay; double expected; bool note; };
    // The result is log2 ((base + amount + 10) / (base + 10)). The attack starts at 5, so 50 gives
    // log2 (65 / 15), about 2.12 octaves. At a decay of 9980 the top is 10000: env2 stops there,
    // log2 (10010 / 9990). The lfo swings both ways, so it is measured on the side with room, 9980
    // - 50 + 10 = 9940, and the sign is turned back. The negative amount of key goes down
    // directly.
    const Case cases[] = {
        { "lfo1", 50, -1, std::log2 (65.0 / 15.0), false },
        { "lfo1", 4, -1, std::log2 (19.0 / 15.0), true },
        { "lfo1", 50, 9980, -std::log2 (9940.0 / 9990.0), false },
        { "env2", 50, 9980, std::log2 (10010.0 / 9990.0), false },
        { "key", -50, 9980, std::log2 (9940.0 / 9990.0), false },
    };
    for (auto& c : cases)
    {
        const bool onDecay = c.decay > 0;
        const auto target = onDecay ? juce::String ("env1.decay") : juce::String ("env1.attack");
        const auto params = onDecay ? R"({"decay": )" + juce::String (c.decay) + "}" : juce::String ("{}");
        juce::StringArray notes;
        const auto doc = migrated (R"({"format": 2, "modules": [{"id": "env1", "type": "env", "params": )" + params
                                       + R"(}, {"id": "env2", "type": "env"}, {"id": "lfo1", "type": "lfo"}],
                                      "modulations": [{"from": ")" + juce::String (c.source) + R"(", "to": ")" + target
                                       + R"(", "amount": )" + juce::String (c.amount) + "}]}",
                                   &notes);
        EXPECT_NEAR (static_cast<double> (doc["modulations"][0]["amount"]), c.expected, 1e-6) << c.source << " " << c.amount;
        // An amount as small as 4 could also have been meant in octaves. It is converted all the
        // same, but the user is told; 50 passes without a note.
        if (c.note)
            EXPECT_EQ (lines (notes), (Lines { "modulation lfo1 -> env1.attack: 4.000 was read as milliseconds, as older patches "
                                                     "wrote it. If this file counts in octaves, write \"format\": 3 at its top." }));
        else
            EXPECT_EQ (lines (notes), (Lines {}));
    }
}

TEST (PatchMigration, LinearAndFrequencyTargetsKeepTheirAmounts)
{
    // Only targets that are times are converted, so the cutoff and the resonance keep their
    // numbers.
    const auto doc = migrated (R"({"format": 2, "modules": [{"id": "f1", "type": "filter"}, {"id": "lfo1", "type": "lfo"}],
        "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 2}, {"from": "lfo1", "to": "f1.resonance", "amount": 0.3}]})");
    EXPECT_EQ (static_cast<double> (doc["modulations"][0]["amount"]), 2.0);
    EXPECT_EQ (static_cast<double> (doc["modulations"][1]["amount"]), 0.3);

    // In format 3 the amount counts in octaves already, so even 50 on an attack is left alone.
    const auto current = migrated (R"({"format": 3, "modules": [{"id": "e", "type": "env"}, {"id": "lfo1", "type": "lfo"}],
        "modulations": [{"from": "lfo1", "to": "e.attack", "amount": 50}]})");
    EXPECT_EQ (static_cast<double> (current["modulations"][0]["amount"]), 50.0);
}

TEST (PatchMigration, SemiRoutesMergeIntoPitch)
{
    // The routes of lfo1 to "semi" and "pitch" become one pitch route with 7 + 2 = 9.
    const auto doc = migrated (R"({"format": 2, "modules": [{"id": "osc1", "type": "osc"}, {"id": "lfo1", "type": "lfo"}],
        "modulations": [{"from": "lfo1", "to": "osc1.semi", "amount": 7}, {"from": "lfo1", "to": "osc1.pitch", "amount": 2}],
        "bank": {"directions": [{"name": "d", "changes": [{"target": "mod.lfo1>osc1.semi", "to": 5},
                                                          {"target": "mod.lfo1>osc1.pitch", "to": 1},
                                                          {"target": "osc1.semi", "to": 3}]}]}})");
    const auto routes = doc["modulations"];
    ASSERT_EQ (routes.size(), 1);
    EXPECT_EQ (routes[0]["to"].toString(), "osc1.pitch");
    EXPECT_EQ (static_cast<double> (routes[0]["amount"]), 9.0);

    // A change in the bank sets the amount of one old route, but now has to set the sum. Each
    // therefore gets the other route's amount added: 5 + 2 = 7 for the semi route and 1 + 7 = 8
    // for the pitch route.
    const auto changes = doc["bank"]["directions"][0]["changes"];
    EXPECT_EQ (changes[0]["target"].toString(), "mod.lfo1>osc1.pitch");
    EXPECT_EQ (static_cast<double> (changes[0]["to"]), 7.0);
    EXPECT_EQ (changes[1]["target"].toString(), "mod.lfo1>osc1.pitch");
    EXPECT_EQ (static_cast<double> (changes[1]["to"]), 8.0);
    // This target is the parameter itself and not a route onto it, so it keeps its name.
    EXPECT_EQ (changes[2]["target"].toString(), "osc1.semi");
}

TEST (PatchMigration, PitchRoutesOfOneSourceMergeIntoTheFirst)
{
    // Three routes of lfo1 onto the pitch (one of them "semi"), two of env1, and others between.
    const auto doc = migrated (R"({"format": 2, "modules": [{"id": "osc1", "type": "osc"}, {"id": "lfo1", "type": "lfo"},
                                                             {"id": "env1", "type": "env"}, {"id": "f", "type": "filter"}],
        "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": 1}, {"from": "env1", "to": "osc1.pitch", "amount": 2},
                        {"from": "lfo1", "to": "osc1.semi", "amount": 4}, {"from": "velocity", "to": "f.resonance", "amount": 0.5},
                        {"from": "env1", "to": "osc1.pitch", "amount": 8}, {"from": "lfo1", "to": "osc1.pitch", "amount": 16},
                        {"from": "lfo1", "to": "osc1.pitch"}, 7]})");
    struct Route { const char* from; const char* to; double amount; };
    // The sums are 1 + 4 + 16 = 21 for lfo1 and 2 + 8 = 10 for env1. Each merged route stands
    // where the first of its source stood, so the order of the rest is kept.
    const Route expected[] = { { "lfo1", "osc1.pitch", 21.0 }, { "env1", "osc1.pitch", 10.0 }, { "velocity", "f.resonance", 0.5 } };

    const auto routes = doc["modulations"];
    // Three routes and the stray 7 remain. The last lfo1 route has no amount, so it adds nothing
    // to the sum and disappears into the first.
    ASSERT_EQ (routes.size(), 4);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (routes[i]["from"].toString(), expected[i].from) << i;
        EXPECT_EQ (routes[i]["to"].toString(), expected[i].to) << i;
        EXPECT_EQ (static_cast<double> (routes[i]["amount"]), expected[i].amount) << i;
    }
    // An entry that is not an object is carried over untouched.
    EXPECT_EQ (static_cast<int> (routes[3]), 7);
}

TEST (PatchMigration, RenameIdReferences)
{
    auto doc = parseJson (R"({"id": "a", "list": [{"from": "a.out", "to": "ab.x", "target": "mod.a>a.cutoff"},
                                                  {"target": "x>a.y", "name": "a"}]})");
    // An id is replaced only where it stands as a whole, up to a dot or a ">". So "ab.x" keeps its
    // text although it begins with "a", and a target can change on both sides of the ">". The
    // "name" is text for people and no reference, even when it equals the id.
    renameIdReferences (doc, "a", "b");
    EXPECT_EQ (doc["id"].toString(), "b");
    EXPECT_EQ (doc["list"][0]["from"].toString(), "b.out");
    EXPECT_EQ (doc["list"][0]["to"].toString(), "ab.x");
    EXPECT_EQ (doc["list"][0]["target"].toString(), "mod.b>b.cutoff");
    EXPECT_EQ (doc["list"][1]["target"].toString(), "x>b.y");
    EXPECT_EQ (doc["list"][1]["name"].toString(), "a");
}

// Copies of one route in a format-3 patch become one route, as the legacy upgrade merges its pitch
// routes: the first keeps its place and its reason and takes the sum of the amounts.
TEST (PatchMigration, CopiesOfARouteMergeIntoTheFirst)
{
    // Holds the routes before and after as JSON, and the notes the user must get. An empty list of
    // notes means that nothing was merged.
    struct Case
    {
        const char* routes;
        const char* merged;
        Lines notes;
    };
    // In the first case 0.25 + 0.5 + 1 = 1.75 and the reason "second" is lost. One merged route is
    // named in its note; with two of them a single note gives the number of copies instead. 2 and
    // -2 add up to 0, and that route is kept. Routes that share only the source or only the target
    // are different routes.
    const Case cases[] = {
        { R"([{"from": "env1", "to": "osc1.pitch", "amount": 0.25, "why": "first"}, {"from": "lfo1", "to": "osc1.pitch", "amount": 1},
              {"from": "env1", "to": "osc1.pitch", "amount": 0.5, "why": "second"}, {"from": "env1", "to": "osc1.pitch", "amount": 1}])",
          R"([{"from": "env1", "to": "osc1.pitch", "amount": 1.75, "why": "first"}, {"from": "lfo1", "to": "osc1.pitch", "amount": 1}])",
          { "modulation env1 -> osc1.pitch: 3 copies of one route are one route now, with the sum of their amounts." } },
        { R"([{"from": "a", "to": "x.gain", "amount": 1}, {"from": "b", "to": "y.gain", "amount": 2},
              {"from": "a", "to": "x.gain", "amount": 3}, {"from": "b", "to": "y.gain", "amount": -2}, {"from": "a", "to": "y.gain", "amount": 1}])",
          R"([{"from": "a", "to": "x.gain", "amount": 4}, {"from": "b", "to": "y.gain", "amount": 0}, {"from": "a", "to": "y.gain", "amount": 1}])",
          { "2 modulations were copies of others (the same source and target): each is merged into the first, with the sum of their amounts." } },
        // What the reader refuses stays for it to refuse.
        { R"([{"from": "a", "to": "x.gain", "amount": 1}, {"from": "a", "to": "x.gain", "amount": "2"}, {"from": "a", "to": "x.gain"}])",
          R"([{"from": "a", "to": "x.gain", "amount": 1}, {"from": "a", "to": "x.gain", "amount": "2"}, {"from": "a", "to": "x.gain"}])", {} },
        { R"([{"from": "a", "to": "x.gain", "amount": 1}, {"from": "a", "to": "x.pan", "amount": 1}, {"from": "b", "to": "x.gain", "amount": 1}])",
          R"([{"from": "a", "to": "x.gain", "amount": 1}, {"from": "a", "to": "x.pan", "amount": 1}, {"from": "b", "to": "x.gain", "amount": 1}])", {} },
    };
    for (const auto& c : cases)
    {
        juce::StringArray notes;
        // The patch has no modules at all: copies are found by comparing source and target,
        // whether or not these exist.
        const auto doc = migrated (juce::String (R"({"format": 3, "modulations": )") + c.routes + "}", &notes);
        // Comparing the written text covers the order of the routes and of their keys as well as
        // the values.
        EXPECT_EQ (toJsonLine (doc["modulations"]), toJsonLine (parseJson (c.merged))) << c.routes;
        EXPECT_EQ (lines (notes), c.notes) << c.routes;
    }

    // Fifty thousand copies are one route.
    juce::StringArray many;
    for (int i = 0; i < 50000; ++i)
        many.add (R"({"from": "lfo1", "to": "osc1.pitch", "amount": 0.5})");
    const auto doc = migrated (R"({"format": 3, "modulations": [)" + many.joinIntoString (", ") + "]}");
    ASSERT_EQ (doc["modulations"].size(), 1);
    // 50000 * 0.5 is 25000, and every partial sum is exact in a double, so no tolerance is needed.
    EXPECT_DOUBLE_EQ ((double) doc["modulations"][0]["amount"], 25000.0);
}
