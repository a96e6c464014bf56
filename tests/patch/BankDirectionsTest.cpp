/*
 * Runs hand-written JSON through readBankDirections and checks both the structure it returns and
 * the messages it adds. Incomplete directions stay in the result and are also reported, so each
 * test compares the two outputs.
 */
#include "PatchTestUtil.h"
#include "patch/BankDirections.h"

using namespace kt;
using kt::test::Lines;
using kt::test::lines;
using kt::test::parseJson;

TEST (BankDirections, ReadsTheBlock)
{
    juce::StringArray messages;
    const auto bank = readBankDirections (parseJson (R"({"bank": {"description": "Warm pad", "tags": ["pad", 7],
        "directions": [{"name": "darker", "why": "less top", "phrases": ["darker", "duller"],
                        "changes": [{"target": "f1.cutoff", "to": 0.5}, {"target": "osc1.wave", "to": "saw"}, 5, {"target": "voice.mode"}]},
                       {"name": "empty", "changes": []},
                       {"changes": [{"target": "x", "to": 1}]}]}})"), messages);

    EXPECT_EQ (bank.description, "Warm pad");
    EXPECT_EQ (lines (bank.tags), (Lines { "pad", "7" }));
    // All three entries are kept, although the second has no changes and the third no name; ASSERT
    // guards the indexing below.
    ASSERT_EQ (bank.directions.size(), 3u);
    const auto& d = bank.directions[0];
    EXPECT_EQ (d.name, "darker");
    EXPECT_EQ (d.why, "less top");
    EXPECT_EQ (lines (d.phrases), (Lines { "darker", "duller" }));
    ASSERT_EQ (d.changes.size(), 4u);
    EXPECT_TRUE (d.changes[0].value.isDouble());
    EXPECT_TRUE (d.changes[1].value.isString());
    // The bare 5 in the changes still takes a slot, with no target and a void value, so later
    // changes keep their positions.
    EXPECT_EQ (d.changes[2].target, "");
    EXPECT_TRUE (d.changes[2].value.isVoid());
    EXPECT_TRUE (d.changes[3].value.isVoid());
    EXPECT_TRUE (bank.directions[1].changes.empty());
    EXPECT_EQ (lines (messages), (Lines { "bank.directions: each direction needs a name and changes.",
                                                "bank.directions: each direction needs a name and changes." }));
}

TEST (BankDirections, MissingOrPartialBlocks)
{
    // A message already in the list must survive: the reader appends and does not clear.
    juce::StringArray messages { "kept" };
    auto bank = readBankDirections (parseJson (R"({"name": "x"})"), messages);
    EXPECT_TRUE (bank.directions.empty());
    EXPECT_EQ (lines (messages), (Lines { "kept", "No \"bank\" object." }));

    messages.clear();
    bank = readBankDirections (parseJson (R"({"bank": {"description": "d", "tags": "pad"}})"), messages);
    EXPECT_EQ (bank.description, "d");
    // Tags given as a plain string are dropped without a message.
    EXPECT_TRUE (bank.tags.isEmpty());
    EXPECT_TRUE (bank.directions.empty());
    EXPECT_EQ (lines (messages), (Lines {}));
}
