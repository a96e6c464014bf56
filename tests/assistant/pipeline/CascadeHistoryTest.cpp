/*
 * Sends typed requests to a Cascade on a fake host and checks the reply, the flags, the host's log
 * and the patch that each one leaves. Requests go in through say and the result is read from
 * answer; the cutoff of filter1 shows which patch is current, 1000 as loaded and 2000 after
 * "brighter". History, the last request and the last change carry over from one request to the
 * next, so the order of the requests is part of each test. Table tests reload the patch where a
 * case must start afresh.
 */
#include "Conversation.h"

namespace kt
{
namespace
{
using History = test::Conversation;

TEST_F (History, EmptyRequestDoesNothing)
{
    // Spaces alone leave both flags unset, and the host is not even asked for its state.
    say ("   ");
    EXPECT_FALSE (answer.answered);
    EXPECT_FALSE (answer.handled);
    EXPECT_TRUE (host.calls.isEmpty());
}

// undo, redo and reset in one conversation: each reply, outcome and flag as the panel reads them.
TEST_F (History, UndoRedoResetConversation)
{
    struct Turn
    {
        const char* say;
        const char* reply;
        Outcome outcome;
        // Set by undo and reset, which take changes away, and not by redo, which brings one back.
        bool reverted;
        // The cutoff after the turn; a refused turn repeats the value before it.
        double cutoff;
    };
    // The rows share one history with no reload between them, so none can be moved or dropped
    // alone. The reset is itself a step that can be undone: it takes 2000 to 1000, and the last
    // undo lands on 2000 again.
    const Turn turns[] = {
        { "undo", "Nothing to undo.", Outcome::refused, false, 1000.0 },
        { "brighter", "", Outcome::plain, false, 2000.0 },
        { "undo", "Undone. Say \"redo\" to do it again.", Outcome::done, true, 1000.0 },
        { "redo", "Done again.", Outcome::done, false, 2000.0 },
        { "redo", "Nothing to redo.", Outcome::refused, false, 2000.0 },
        { "reset", "Back to the patch as loaded. Undo goes back to your changes.", Outcome::done, true, 1000.0 },
        { "reset", "It is already as it was loaded.", Outcome::refused, false, 1000.0 },
        { "undo", "Undone. Say \"redo\" to do it again.", Outcome::done, true, 2000.0 },
    };
    for (const auto& t : turns)
    {
        SCOPED_TRACE (t.say);
        say (t.say);
        EXPECT_TRUE (answer.answered);
        EXPECT_EQ (answer.reply, t.reply);
        EXPECT_EQ (answer.outcome, t.outcome);
        // Handled even where the outcome is refused: a history command is used up although nothing
        // moved.
        EXPECT_TRUE (answer.handled);
        EXPECT_EQ (answer.reverted, t.reverted);
        EXPECT_DOUBLE_EQ (host.cutoff(), t.cutoff);
    }
}

TEST_F (History, HistoryPhrasesMatchWithoutSmallWords)
{
    say ("brighter");
    // The extra words must not hide the undo: the cutoff goes from 1000 to 2000 and back.
    say ("undo that please");
    EXPECT_TRUE (answer.historyCommand);
    EXPECT_DOUBLE_EQ (host.cutoff(), 1000.0);
}

struct NextCase
{
    const char* name;
    juce::StringArray matches;
    const char* playing;
    bool edited;
    bool confirmed;
    const char* loads;    // the sound loaded, empty when none
    const char* reply;    // empty when none
    const char* bankLine; // empty when none
};

TEST_F (History, NextWalksTheBankMatches)
{
    SearchIndex index;
    // These three are in the index and have a patch in the host's bank; "zz" in the cases below is
    // in neither.
    for (const auto& [resource, name] : { std::pair { "a", "Alpha" }, { "b", "Bravo" }, { "c", "Charlie" } })
    {
        SoundEntry e;
        e.resource = resource;
        e.name = name;
        index.sounds.push_back (e);
        host.bank[resource] = test::FakeHost::defaultPatch();
    }
    // The requests go to this cascade and not through say, so the result is what handleRequest
    // returns.
    Cascade withIndex (&host, &index);

    // The walk takes the match after the sound playing and wraps at the end: of a, b, c it goes
    // from b to c and from c to a, and from a sound outside the list to the first. An edited patch
    // is replaced only once that is confirmed; until then the answer holds a line naming the sound
    // and loads nothing.
    const NextCase cases[] = {
        { "one match", { "a" }, "a", false, false, "", "Patch it first: the other matches are then one request away.", "" },
        { "playing second", { "a", "b", "c" }, "b", false, false, "c", "From the bank: Charlie.", "" },
        { "playing last wraps", { "a", "b", "c" }, "c", false, false, "a", "From the bank: Alpha.", "" },
        { "playing none", { "a", "b", "c" }, "x", false, false, "a", "From the bank: Alpha.", "" },
        { "edited asks first", { "a", "b" }, "a", true, false, "", "", "Bravo from the bank" },
        { "edited and confirmed", { "a", "b" }, "a", true, true, "b", "From the bank: Bravo.", "" },
        { "not in the index", { "a", "zz" }, "a", false, false, "", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.load (test::FakeHost::defaultPatch(), c.playing);
        // Edited after the load, since a load would replace the edited patch.
        if (c.edited)
            host.mouseEdit ("filter1", "cutoff", 500);
        host.calls.clear();
        // Both fields belong to the cascade and outlive a request, so each case sets them anew.
        withIndex.bankMatches = c.matches;
        withIndex.replaceConfirmed = c.confirmed;

        const auto got = withIndex.handleRequest ("next");
        EXPECT_EQ (host.calls.contains ("loadSound " + juce::String (c.loads)), juce::String (c.loads).isNotEmpty());
        EXPECT_EQ (got.reply, c.reply);
        EXPECT_EQ (got.bankLine, c.bankLine);
        EXPECT_TRUE (got.handled);
        EXPECT_TRUE (got.historyCommand);
    }
}

TEST_F (History, VaryAppliesASeededVariationNotRemembered)
{
    say ("vary");
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].kind, commands::ChangeKind::vary);
    // Flagged like undo and "next", although it does change the patch.
    EXPECT_TRUE (answer.historyCommand);
    EXPECT_TRUE (cascade.lastRequest.isEmpty());
}

//==============================================================================
// Follow-ups: "more", "less", "again" act on the last change while the same sound plays.
TEST_F (History, FollowUpsOfAQuality)
{
    struct Case
    {
        const char* followUp;
        const char* quality; // the quality the follow-up applies
        double strength;
    };
    // "brighter" alone has strength 1. "much" doubles it to 2; "less" turns to the opposite
    // quality at 0.5, and "slightly" halves that to 0.25.
    const Case cases[] = {
        { "more", "brighter", 1.0 },
        { "again", "brighter", 1.0 },
        { "much more", "brighter", 2.0 },
        // Going back after a quality is its opposite, gently, not the same quality again.
        { "less", "darker", 0.5 },
        { "slightly less", "darker", 0.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.followUp);
        host.load (test::FakeHost::defaultPatch(), "s");
        say ("brighter");
        // The log is not cleared between cases, so the follow-up is counted from here.
        const auto before = host.changes.size();
        say (c.followUp);
        ASSERT_EQ (host.changes.size(), before + 1);
        EXPECT_EQ (host.changes.back().target, c.quality);
        EXPECT_DOUBLE_EQ (host.changes.back().strength, c.strength);
        EXPECT_TRUE (answer.handled);
        // The follow-up does not take the place of the request it follows, so the next one still
        // starts from "brighter".
        EXPECT_EQ (cascade.lastRequest, "brighter");
    }
}

TEST_F (History, FollowUpWithNothingToFollow)
{
    const std::pair<const char*, const char*> cases[] = {
        { "again", "Nothing to do again yet: ask for a change first, like \"brighter\" or \"add reverb\"." },
        { "more", "More or less of what? Say what to change, like \"more reverb\", \"less resonance\" or \"brighter\"." },
        { "less", "More or less of what? Say what to change, like \"more reverb\", \"less resonance\" or \"brighter\"." },
    };
    // No reload is needed between the rows: a refused follow-up leaves nothing to follow either.
    for (const auto& [text, sentence] : cases)
    {
        SCOPED_TRACE (text);
        say (text);
        EXPECT_EQ (answer.reply, sentence);
        EXPECT_EQ (answer.outcome, Outcome::refused);
        EXPECT_TRUE (host.changes.empty());
    }
}

TEST_F (History, LoadingAnotherSoundEndsTheFollowUps)
{
    say ("brighter");
    host.load (test::FakeHost::defaultPatch(), "other");
    say ("again");
    EXPECT_EQ (answer.outcome, Outcome::refused);
    // The log survives the load, so a second entry here would mean that "again" had run on the
    // other sound.
    EXPECT_EQ (host.changes.size(), 1u);
}

TEST_F (History, FollowUpsSurviveUndoAndMouseEdits)
{
    say ("brighter");
    say ("undo");
    host.mouseEdit ("osc1", "wave", "square");
    say ("again");
    // What to repeat is tied to the sound and not to its history: the second entry is "brighter"
    // again, though the first was undone and the patch edited since.
    EXPECT_EQ (host.changes.size(), 2u);
    EXPECT_TRUE (answer.handled);
}

//==============================================================================
TEST_F (History, SubtlerRedoesTheLastChangeAtHalfStrength)
{
    say ("brighter");
    EXPECT_DOUBLE_EQ (host.cutoff(), 2000.0);
    // The first change is taken back before the weaker one is applied: half the step from 1000
    // gives 1500. Applied on top of 2000 it would end above 2000.
    say ("subtler");
    EXPECT_TRUE (answer.handled);
    ASSERT_EQ (host.changes.size(), 2u);
    EXPECT_DOUBLE_EQ (host.changes.back().strength, 0.5);
    EXPECT_DOUBLE_EQ (host.cutoff(), 1500.0);
    // One undo returns to the patch before "brighter": the weaker change replaced the first.
    say ("undo");
    EXPECT_DOUBLE_EQ (host.cutoff(), 1000.0);
}

// "subtler" takes back only the pipeline's own last change: after an edit made elsewhere, an
// undo or a redo it refuses instead of undoing something else.
TEST_F (History, SubtlerNeverUndoesSomethingElse)
{
    struct Case
    {
        const char* name;
        std::function<void (test::Conversation&)> meanwhile;
    };
    const Case cases[] = {
        { "mouse edit", [] (test::Conversation& c) { c.host.mouseEdit ("osc1", "wave", "square"); } },
        { "undo", [] (test::Conversation& c) { c.say ("undo"); } },
        { "mouse edit undone and redone elsewhere",
          [] (test::Conversation& c)
          {
              c.host.mouseEdit ("osc1", "wave", "square");
              // Called on the host, past the cascade. The edit is gone again, yet "subtler" must
              // still refuse: a patch that looks the same is not enough.
              c.host.undo();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.load (test::FakeHost::defaultPatch(), "s");
        say ("brighter");
        c.meanwhile (*this);
        // The whole patch is compared as text, so a change to any setting would show, not only one
        // to the cutoff.
        const auto patchBefore = toJsonText (host.current);
        const auto changes = host.changes.size();
        say ("subtler");
        EXPECT_EQ (answer.outcome, Outcome::refused);
        EXPECT_TRUE (answer.reply.contains ("slightly"));
        EXPECT_EQ (toJsonText (host.current), patchBefore);
        EXPECT_EQ (host.changes.size(), changes);
    }
}

TEST_F (History, SubtlerAfterUndoThenRedoStillWorks)
{
    say ("brighter");
    say ("undo");
    say ("redo");
    // The redo makes "brighter" the newest step again, so it can be replaced: 2000 becomes 1500.
    say ("subtler");
    EXPECT_TRUE (answer.handled);
    EXPECT_DOUBLE_EQ (host.cutoff(), 1500.0);
}

TEST_F (History, SubtlerRefusals)
{
    // A melody request changes the patch without a change to weaken.
    say ("new melody");
    // Without this the refusal below could come from a melody that was never made.
    ASSERT_TRUE (answer.handled);
    say ("subtler");
    EXPECT_EQ (answer.reply, "Nothing to make more subtle: undo the change (\"undo\"), then ask for it again with \"slightly\".");

    say ("add reverb, then add delay");
    ASSERT_TRUE (answer.handled);
    say ("subtler");
    EXPECT_EQ (answer.reply, "The request before made several changes: say which one to tone down, for example \"less reverb\".");
    EXPECT_EQ (answer.outcome, Outcome::refused);
}

TEST_F (History, RefusedWeakerChangeBringsTheChangeBack)
{
    int calls = 0;
    host.dispatch = [&calls] (const juce::var& document, const commands::Change&)
    {
        // The first change goes through and each later one is refused, which makes the weaker try
        // fail after the first change was taken back.
        if (++calls > 1)
            return changes::refuse ("Too small to hear.");
        changes::ChangeResult r;
        r.patch = document;
        // The fake's own "brighter" gives 2000, so 3000 can only come from this change.
        commands::findModule (r.patch, "filter1").module.getProperty ("params", {}).getDynamicObject()->setProperty ("cutoff", 3000);
        return r;
    };
    say ("brighter");
    say ("subtler");
    EXPECT_EQ (answer.reply, "Too small to hear.");
    EXPECT_EQ (answer.outcome, Outcome::refused);
    // A weaker change that fails must not cost the player the one already there: without the way
    // back the cutoff would be 1000.
    EXPECT_DOUBLE_EQ (host.cutoff(), 3000.0);
}
} // namespace
} // namespace kt
