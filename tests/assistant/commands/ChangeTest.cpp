/*
 * Pins down how a Change behaves as a value: what a fresh one holds, that a copy shares nothing
 * with its original, and what a move leaves behind in its source. The copy and move tests both
 * start from the same filled change, so their expectations depend on the values set there.
 */
#include "assistant/commands/Change.h"

#include <gtest/gtest.h>

#include <optional>

namespace kt::commands
{
namespace
{
// The kind, strength, ordinal and complaint flag all differ from their defaults, so a move that
// reset them in the source would be noticed.
Change filledChange()
{
    Change c;
    c.kind = ChangeKind::less;
    c.target = "lfo";
    c.setting = "rate";
    c.words = "speed";
    c.strength = 0.5;
    c.ordinal = 2;
    c.complaint = true;
    // Items are filled by position: the fourth value is the setting and the sixth the envelope
    // target, as the copy test reads them. Reordering the members would shift these texts.
    c.items.push_back ({ "the filter", "filter", 2, "cutoff", "lowpass", "", "" });
    c.items.push_back ({ "env", "env", 0, "", "", "filter", "" });
    return c;
}

TEST (Change, Defaults)
{
    const Change c;
    EXPECT_EQ (c.kind, ChangeKind::add);
    EXPECT_EQ (c.valueKind, ValueKind::none);
    EXPECT_DOUBLE_EQ (c.strength, 1.0);
    EXPECT_TRUE (c.onOrMax);
    EXPECT_EQ (c.direction, 0);
    EXPECT_EQ (c.ordinal, 0);
    EXPECT_TRUE (c.items.empty());
    // Pointers to members let one loop check many fields, but a field added to Change is tested
    // only once it is listed here.
    for (auto text : { &Change::target, &Change::variant, &Change::setting, &Change::words, &Change::aspect,
                       &Change::unit, &Change::value, &Change::division, &Change::newPart })
        EXPECT_TRUE ((c.*text).isEmpty());
    for (auto flag : { &Change::another, &Change::signedNumber, &Change::quality, &Change::mute, &Change::invert,
                       &Change::drop, &Change::addOrMove, &Change::parallel, &Change::chain,
                       &Change::pitchComplaint, &Change::complaint, &Change::turnOn, &Change::alone })
        EXPECT_FALSE (c.*flag);
    EXPECT_FALSE (std::optional<Change>().has_value()) << "a parser that understands nothing gives no Change";
}

TEST (Change, CopiesAreIndependent)
{
    const auto original = filledChange();
    auto copy = original;
    copy.target = "env";
    copy.items[1].envelopeTarget = "vca";
    copy.items.pop_back();
    // Stops the test here if an item is gone, since the lines below index both.
    ASSERT_EQ (original.items.size(), 2u);
    EXPECT_EQ (original.target, "lfo");
    EXPECT_EQ (original.items[1].envelopeTarget, "filter");
    EXPECT_EQ (original.items[0].setting, "cutoff");
}

TEST (Change, MoveTakesTextsAndItemsButLeavesNumbers)
{
    auto source = filledChange();
    const Change moved (std::move (source));
    EXPECT_EQ (moved.items.size(), 2u);
    EXPECT_EQ (moved.target, "lfo");

    auto assigned = filledChange();
    Change target;
    // The target starts with a text and three items of its own, so an assignment that merely
    // swapped the two would leave "reverb" and those items in the source.
    target.target = "reverb";
    target.items.resize (3);
    target = std::move (assigned);
    EXPECT_EQ (target.setting, "rate");

    // Reading the sources after the move is intended: texts and items must be empty, while numbers
    // and flags keep their values.
    for (const Change* from : { &source, &assigned })
    {
        EXPECT_TRUE (from->target.isEmpty());
        EXPECT_TRUE (from->setting.isEmpty());
        EXPECT_TRUE (from->words.isEmpty());
        EXPECT_TRUE (from->items.empty());
        EXPECT_EQ (from->kind, ChangeKind::less);
        EXPECT_DOUBLE_EQ (from->strength, 0.5);
        EXPECT_EQ (from->ordinal, 2);
        EXPECT_TRUE (from->complaint);
    }
}
} // namespace
} // namespace kt::commands
