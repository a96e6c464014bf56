/*
 * Sends requests to a Cascade on a fake host and checks how each is read: as a question, the name
 * of a sound, a melody, a tempo, one change or several steps. Changes handed to the host collect
 * in host.changes and melodies in host.sequences, which tells the readings apart; the reply and
 * the outcome are what the player gets. Some tests call applySteps directly with the steps already
 * split and read lastResult. Others replace host.dispatch to force refusals, or load a patch with
 * directions of its own to reach the fallbacks.
 */
#include "Conversation.h"
#include "assistant/pipeline/ClauseKinds.h"

namespace kt
{
namespace
{
using Requests = test::Conversation;

// A reply equal to this sentence is how the test below tells that a text was read as a question.
const juce::String questionSentence = replies::question;

// Which requests are questions, which openings are dropped, and the pipeline's own words that
// must never be read as a question ("do" is a question word and the French note C).
TEST_F (Requests, QuestionsAndPoliteOpenings)
{
    // Declared before the writers, whose lambda holds a reference to it, so that it is destroyed
    // after them.
    std::vector<int> scales;
    ScopedSequenceServices writers ({ {}, [&scales] (const juce::var& document, int scale, int)
                                                {
                                                    scales.push_back (scale);
                                                    changes::ChangeResult r;
                                                    r.patch = document;
                                                    r.patch.getDynamicObject()->setProperty ("scale", scale);
                                                    return r;
                                                } });
    struct Case
    {
        const char* say;
        bool question;
        const char* applied; // target of the change handed to the host, empty when none
    };
    const Case cases[] = {
        { "what is a filter", true, "" },
        { "is it too dark?", true, "" },
        { "brighter?", true, "" },
        { "how do I add reverb", false, "reverb" },
        { "how do I become famous", true, "" },
        { "please add reverb", false, "reverb" },
        { "could you add reverb?", false, "reverb" },
        { "do majeur", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.say);
        host.load (test::FakeHost::defaultPatch(), "s");
        // The load leaves the log as it was, and the count below is for this row alone.
        host.changes.clear();
        say (c.say);
        EXPECT_EQ (answer.reply == questionSentence, c.question) << answer.reply;
        if (juce::String (c.applied).isNotEmpty())
        {
            ASSERT_EQ (host.changes.size(), 1u);
            EXPECT_EQ (host.changes[0].target, c.applied);
            EXPECT_TRUE (answer.handled);
        }
    }
    // One entry for the whole table: no other row may reach the scale writer.
    ASSERT_EQ (scales.size(), 1u); // "do majeur" is C major
    EXPECT_EQ (scales[0], 1);
}

TEST_F (Requests, HoldQuestionsAreAnsweredNotCorrected)
{
    for (const char* text : { "hold", "hold on", "Turn on HOLD", "hold the notes" })
    {
        SCOPED_TRACE (text);
        say (text);
        EXPECT_EQ (answer.reply, replies::hold);
        EXPECT_EQ (answer.outcome, Outcome::done);
        // Answered but not handled, since the patch did not change.
        EXPECT_FALSE (answer.handled);
        EXPECT_TRUE (host.changes.empty());
    }
    // Here the word has the filter as its object, so the request must not get the reply about
    // HOLD.
    EXPECT_FALSE (isHoldRequest ("hold the filter open"));
}

TEST_F (Requests, KindsOfSoundAndBankSounds)
{
    // The three sounds are found in different ways: Alpha Lead by its name or its alias, Beta Pad
    // by the kind in its name, Gamma by its tag.
    SearchIndex index;
    SoundEntry e;
    e.resource = "alpha.json";
    e.name = "Alpha Lead";
    e.aliases = { "the alpha" };
    index.sounds.push_back (e);
    // New sound has pads and basses to find, and no kick.
    SoundEntry pad;
    pad.resource = "beta_pad.json";
    pad.name = "Beta Pad";
    index.sounds.push_back (pad);
    SoundEntry bass;
    bass.resource = "gamma.json";
    bass.name = "Gamma";
    // Neither the name nor the resource says bass, so only the tag can answer "give me a bass".
    bass.tags = { "bass" };
    index.sounds.push_back (bass);
    Cascade withIndex (&host, &index);

    const std::pair<const char*, const char*> cases[] = {
        { "a pad", "\"pad\" names a kind of sound, not a change to this one." },
        { "give me a bass", "\"bass\" names a kind of sound, not a change to this one." },
        { "give me a kick", "The bank has no other sound like \"kick\"" },
        { "alpha lead", "\"Alpha Lead\" is a sound of the bank, not a change to this one." },
        { "The Alpha", "\"Alpha Lead\" is a sound of the bank, not a change to this one." },
    };
    // Only the start of each reply is compared; what comes after it may change without breaking
    // the test.
    for (const auto& [text, start] : cases)
    {
        SCOPED_TRACE (text);
        const auto got = withIndex.handleRequest (text);
        EXPECT_TRUE (got.reply.startsWith (start)) << got.reply;
        EXPECT_EQ (got.outcome, Outcome::refused);
    }
    // Checked once for all rows: none of them may fall through to a change, as "bass" or "kick"
    // could.
    EXPECT_TRUE (host.changes.empty());
}

TEST_F (Requests, TypoCorrectedRequestSaysWhatItUnderstood)
{
    say ("add reverv");
    EXPECT_EQ (answer.reply, "Understood \"reverb\"."); // nothing after it: no trailing space
    // A notice and not plain: the change went through, but the player has to be told which word
    // was read.
    EXPECT_EQ (answer.outcome, Outcome::notice);
    EXPECT_TRUE (answer.handled);
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].target, "reverb");
    // The corrected text is kept, not the typed one, so what follows works from words the parser
    // knows.
    EXPECT_EQ (cascade.lastRequest, "add reverb");
}

TEST_F (Requests, TypoCorrectedRefusalStaysARefusal)
{
    host.dispatch = [] (const juce::var&, const commands::Change&) { return changes::refuse ("No room for it."); };
    say ("add reverv");
    // The reading goes in front of the reason, and the outcome is that of the change: refused, not
    // a notice.
    EXPECT_EQ (answer.reply, "Understood \"reverb\". No room for it.");
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_FALSE (answer.handled);
}

TEST_F (Requests, SuggestionsWhenNothingIsUnderstood)
{
    say ("florp blang");
    EXPECT_EQ (answer.reply, "Not a change MARLIN can make. Try: \"add reverb\", \"cutoff 800 Hz\", \"faster attack\", "
                              "\"add an LFO on the cutoff\".");
    EXPECT_EQ (answer.outcome, Outcome::refused);

    auto withDirections = test::FakeHost::defaultPatch();
    // The patch's own directions come first among the suggestions, with the underscore of more_air
    // read as a space. The list stays at four, so the LFO example drops out.
    withDirections.getDynamicObject()->setProperty (
        "bank", juce::JSON::parse (R"({"directions": [{"name": "more_air", "why": "Air.", "phrases": ["airy"],
                                      "changes": [{"target": "filter1.cutoff", "to": 4000}]}]})"));
    host.load (withDirections, "s");
    say ("florp blang");
    EXPECT_EQ (answer.reply, "Not a change MARLIN can make. Try: more air, \"add reverb\", \"cutoff 800 Hz\", "
                              "\"faster attack\".");
}

// Clauses the change parser does not read alone still reach a change: a part alone is added,
// "hard sync" is the oscillator sync part, not the drive mode "hard".
TEST_F (Requests, BarePartsAreAdded)
{
    const std::pair<const char*, const char*> cases[] = { { "reverb", "reverb" }, { "hard sync", "sync" } };
    for (const auto& [text, target] : cases)
    {
        SCOPED_TRACE (text);
        // The patch is not reloaded, so "hard sync" is added to the one that already has the
        // reverb; only the log starts afresh.
        host.changes.clear();
        say (text);
        ASSERT_EQ (host.changes.size(), 1u);
        EXPECT_EQ (host.changes[0].kind, commands::ChangeKind::add);
        EXPECT_EQ (host.changes[0].target, target);
    }
}

// A change read straight from the request carries that text for the change card to run again;
// what a follow-up derives from the last change does not.
TEST_F (Requests, ChangesReadFromTheRequestCarryItsText)
{
    struct Case
    {
        const char* first;
        const char* followUp; // said after `first`, or null
        const char* request;  // the text the applied change carries; null when it must carry none
    };
    // The text carried is the one that was read: the spaces around it go, "reverb" gains its "add"
    // and "reverv" is corrected. "more" means nothing without the request before it, so a
    // follow-up carries no text.
    const Case cases[] = {
        { "brighter", nullptr, "brighter" },
        { "  make it brighter ", nullptr, "make it brighter" },
        { "reverb", nullptr, "add reverb" },
        { "add reverv", nullptr, "add reverb" },
        { "brighter", "more", nullptr },
        { "brighter", "a bit less", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.first) + " / " + (c.followUp != nullptr ? c.followUp : ""));
        host.load (test::FakeHost::defaultPatch(), "s");
        host.changes.clear();
        say (c.first);
        if (c.followUp != nullptr)
            say (c.followUp);
        // The first change is in the log too, so a follow-up makes two and the one to check is the
        // last.
        ASSERT_EQ (host.changes.size(), c.followUp != nullptr ? 2u : 1u);
        const auto& applied = host.changes.back();
        EXPECT_EQ (applied.repeat, c.request != nullptr);
        EXPECT_EQ (applied.request, c.request != nullptr ? juce::String (c.request) : juce::String());
    }
}

TEST_F (Requests, TempoValueGetsTheTempoNotice)
{
    say ("tempo 120 bpm");
    EXPECT_EQ (answer.reply, replies::tempoNotice);
    EXPECT_EQ (answer.outcome, Outcome::done);
    EXPECT_FALSE (answer.handled);
    // The tempo is only explained: no edit may reach the host.
    EXPECT_EQ (countCalls ("runEdit"), 0);
}

TEST_F (Requests, SlowerHalvesTheArpeggiator)
{
    auto withArp = test::FakeHost::defaultPatch();
    // Half the speed means notes twice as long, so 1/8 has to become 1/4.
    withArp.getProperty ("modules", {}).getArray()->add (
        juce::JSON::parse (R"({"id": "arp1", "type": "arp", "params": {"division": "1/8"}})"));
    host.load (withArp, "s");
    say ("slow down");
    EXPECT_TRUE (answer.handled);
    EXPECT_EQ (commands::findModule (host.current, "arp1").module.getProperty ("params", {}).getProperty ("division", {}).toString(),
               "1/4");
    EXPECT_EQ (host.record.title, "Half speed");
}

TEST_F (Requests, MelodyRequestsReachTheSequencer)
{
    // The two 2s below are separate things: root 2 is the D and scale 2 the minor, where major is
    // 1.
    say ("make a bassline in d minor");
    ASSERT_EQ (host.sequences.size(), 1u);
    EXPECT_EQ (host.sequences[0].style, 0);
    EXPECT_EQ (host.sequences[0].scale, 2);
    EXPECT_EQ (host.sequences[0].root, 2);
    EXPECT_TRUE (answer.handled);
}

// Words the pipeline reads itself are never "corrected" into other words: "write an acid line"
// is not "white an acid life", which the change parser would read as something else.
TEST_F (Requests, MelodyWordsAreNotTypoCorrected)
{
    for (const char* text : { "write an acid line", "write a random melody" })
    {
        SCOPED_TRACE (text);
        // The patch stays from one text to the next, but both logs must show this text alone.
        host.sequences.clear();
        host.changes.clear();
        say (text);
        ASSERT_EQ (host.sequences.size(), 1u);
        EXPECT_TRUE (host.changes.empty());
        EXPECT_FALSE (answer.reply.startsWith ("Understood"));
        // The text as typed: a correction would have left other words here.
        EXPECT_EQ (cascade.lastRequest, text);
    }
}

TEST_F (Requests, MelodyAndScaleReachTheWritersInUse)
{
    say ("change the scale to dorian");
    // With writers installed any reply will do except the one that says there are none.
    EXPECT_NE (answer.reply, noMelodyWriterSentence);

    ScopedSequenceServices none ({});
    installSequenceServices ({});
    // The same words with no writer installed: the request is still recognised, and refused with
    // the reason rather than passed on as not understood.
    say ("change the scale to dorian");
    EXPECT_EQ (answer.reply, noMelodyWriterSentence);
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_FALSE (answer.handled);
}

//==============================================================================
TEST_F (Requests, TwoStepsAreOneRecordedCommand)
{
    // Taken before the request, because the one record must start here and not at the position
    // between the two steps.
    const auto start = host.pushes;
    const auto before = toJsonText (host.current);
    say ("add reverb, then add delay");
    EXPECT_TRUE (answer.handled);
    EXPECT_EQ (answer.reply, "");
    EXPECT_EQ (answer.outcome, Outcome::plain);
    EXPECT_EQ (host.recordCalls, 1);
    EXPECT_EQ (host.recorded.start, start);
    EXPECT_EQ (host.recorded.before, before);
    // The cards of both steps are joined in step order: titles with a plus sign, explanations with
    // a space, paths in one list.
    EXPECT_EQ (host.recorded.title, "Add reverb + Add delay");
    EXPECT_EQ (host.recorded.text, "Added reverb1. Added delay1.");
    EXPECT_EQ (host.recorded.paths, juce::StringArray ({ "reverb1.level", "delay1.level" }));

    // The history position comes first, the level check right before the one record.
    juce::StringArray order;
    // Other calls to the host are left out, so the check holds whatever else is asked in between.
    for (const auto& c : host.calls)
        if (c == "historyPosition" || c == "commitChange" || c == "levelCheck" || c == "recordCommand")
            order.add (c);
    EXPECT_TRUE (order.joinIntoString (" ").startsWith ("historyPosition commitChange commitChange levelCheck recordCommand"));
    EXPECT_EQ (countCalls ("recordCommand"), 1);

    // One undo returns to the patch before the request.
    say ("undo");
    // Comparing the whole text shows that neither of the two modules is left behind.
    EXPECT_EQ (toJsonText (host.current), before);
}

TEST_F (Requests, AStepWhoseCardSaysNothingLeavesNoSpaceInTheJoinedExplanation)
{
    // The fake's quality change moves the cutoff and explains nothing.
    const struct
    {
        const char* request;
        const char* text;
    } cases[] = {
        { "brighter, then add reverb", "Added reverb1." },
        { "add reverb, then brighter", "Added reverb1." },
        { "add reverb, then brighter, then add delay", "Added reverb1. Added delay1." },
    };
    // The empty explanation comes first, last and in the middle. Joined as it is, it would leave a
    // space at the start, a space at the end, or two spaces between the other sentences.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        host.load (test::FakeHost::defaultPatch(), "sound_a");
        say (c.request);
        EXPECT_EQ (host.recorded.text, juce::String (c.text));
    }
}

TEST_F (Requests, ClosingLevelCheckAddsItsNote)
{
    host.levelLowers = true;
    say ("add reverb, then add delay");
    // The note and the path have to be in the record of the steps, which is why the level is
    // checked before the record is made.
    EXPECT_TRUE (host.recorded.notes.contains ("The master level came down: the output stays clear of the limiter"));
    EXPECT_TRUE (host.recorded.paths.contains ("master_gain_db"));
}

TEST_F (Requests, AtMostEightStepsAtATime)
{
    juce::StringArray steps;
    for (int i = 0; i < 9; ++i)
        steps.add ("brighter");
    // Nine steps are refused as a whole: the first eight are not run with the ninth dropped.
    EXPECT_EQ (cascade.applySteps (steps), ClauseResult::answered);
    EXPECT_EQ (cascade.lastResult().reply, "Up to 8 changes at a time: ask for the others next.");
    EXPECT_TRUE (host.changes.empty());

    // Eight is the limit itself and still runs, as one recorded command.
    steps.remove (0);
    EXPECT_EQ (cascade.applySteps (steps), ClauseResult::changed);
    EXPECT_EQ (host.changes.size(), 8u);
    EXPECT_EQ (host.recordCalls, 1);
    EXPECT_EQ (cascade.stepCount, 8);
}

TEST_F (Requests, LastStandsForTheModuleAnEarlierStepAdded)
{
    struct Case
    {
        const char* first;
        size_t itemsOfSecond; // "add reverb after lfo1" names a place, "add reverb" none
    };
    // After "add lfo" the second step reads "add reverb after lfo1", which gives one item.
    // "brighter" adds no module for {last} to stand for, so the place is dropped and the reverb is
    // added without one.
    for (const auto& c : { Case { "add lfo", 1u }, Case { "brighter", 0u } })
    {
        SCOPED_TRACE (c.first);
        host.changes.clear();
        EXPECT_EQ (cascade.applySteps ({ c.first, "add reverb after {last}" }), ClauseResult::changed);
        ASSERT_EQ (host.changes.size(), 2u);
        EXPECT_EQ (host.changes[1].target, "reverb");
        EXPECT_EQ (host.changes[1].items.size(), c.itemsOfSecond);
    }
}

TEST_F (Requests, FailedStepsAreReportedAfterWhatWasDone)
{
    struct Case
    {
        const char* name;
        juce::StringArray steps;
        size_t changes;
        const char* reply;
    };
    // A step that fails does not hold up the ones after it, unless one of them needs {last}: in
    // the second case the delay has no module from step 2 to follow, so the run ends there. Steps
    // are numbered from 1 in the reply.
    const Case cases[] = {
        { "later step runs", { "add reverb", "florp blang", "add delay" }, 2,
          "Add reverb, Add delay done. Step 2 was not understood." },
        { "a step that needs {last} stops", { "add reverb", "florp blang", "add delay after {last}" }, 1,
          "Add reverb done. Step 2 was not understood." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.load (test::FakeHost::defaultPatch(), "s");
        host.changes.clear();
        // Reset by hand, because the load does not do it and one record per case is expected.
        host.recordCalls = 0;
        EXPECT_EQ (cascade.applySteps (c.steps), ClauseResult::changed);
        EXPECT_EQ (host.changes.size(), c.changes);
        EXPECT_EQ (cascade.lastResult().reply, c.reply);
        // The result says changed while the outcome says refused: part of the request was done,
        // and the player has to see that part was not.
        EXPECT_EQ (cascade.lastResult().outcome, Outcome::refused);
        // The steps that worked still make one command, so they are undone together.
        EXPECT_EQ (host.recordCalls, 1);
    }
}

TEST_F (Requests, EveryStepRefusedShowsTheFirstRefusal)
{
    int n = 0;
    // The refusals are numbered, so the reply shows which of them was kept.
    host.dispatch = [&n] (const juce::var&, const commands::Change&)
    { return changes::refuse ("Refusal " + juce::String (++n) + "."); };
    EXPECT_EQ (cascade.applySteps ({ "add reverb", "add delay" }), ClauseResult::answered);
    EXPECT_EQ (cascade.lastResult().reply, "Refusal 1.");
    EXPECT_EQ (cascade.lastResult().outcome, Outcome::refused);
    // Nothing changed, so there is no level to check, and a record would be a history entry that
    // undoes nothing.
    EXPECT_EQ (host.recordCalls, 0);
    EXPECT_EQ (countCalls ("levelCheck"), 0);

    host.dispatch = {};
    // A first step that is not understood makes the whole list not understood, and nothing is
    // recorded, although "add delay" could be done. A later one is only reported, as in the test
    // before.
    EXPECT_EQ (cascade.applySteps ({ "florp blang", "add delay" }), ClauseResult::notUnderstood);
    EXPECT_EQ (host.recordCalls, 0);
}

// Whatever is typed, a request ends in a reply or nothing, never in a throw or a change made
// of noise.
TEST_F (Requests, BadInputIsRefusedQuietly)
{
    // In turn: 400 requests run together with no separator, separators with nothing between them,
    // broken UTF-8 with a control character, {last} with no step before it, punctuation alone, and
    // 20 steps, past the limit of 8.
    const juce::String cases[] = {
        juce::String::repeatedString ("add reverb ", 400),
        juce::String::repeatedString ("then ", 50) + "add reverb",
        juce::String::fromUTF8 ("\xff\xfe add \x01 reverb"),
        "{last} {last}",
        "\"\"\"???",
        "....",
        juce::String::repeatedString ("add reverb, ", 20),
    };
    for (const auto& text : cases)
    {
        // The first text has 4400 characters, too many for a trace.
        SCOPED_TRACE (text.substring (0, 40));
        host.load (test::FakeHost::defaultPatch(), "s");
        host.changes.clear();
        EXPECT_NO_THROW (say (text));
        // Some of these texts hold a request that can be read, so changes are allowed, but never
        // more than the limit.
        EXPECT_LE (host.changes.size(), (size_t) Cascade::maxSteps);
        if (! answer.handled)
        {
            // A text that was not handled ends in one of two ways: refused, or left without an
            // answer.
            EXPECT_TRUE (answer.outcome == Outcome::refused || ! answer.answered) << answer.reply;
        }
    }
}

TEST_F (Requests, DirectionMovesTakeOneOrTwoSteps)
{
    auto withDirections = test::FakeHost::defaultPatch();
    withDirections.getDynamicObject()->setProperty (
        "bank", juce::JSON::parse (R"({"directions": [{"name": "brighter", "why": "More air.", "phrases": ["brighter"],
                                      "changes": [{"target": "filter1.cutoff", "to": 4000}]}]})"));
    host.load (withDirections, "s");
    // An amount of 1.5 is still one step and 1.6 is two, so rounding a half upwards would break
    // the first of these.
    EXPECT_TRUE (cascade.moveDirection ("brighter", 1.5));
    EXPECT_TRUE (cascade.moveDirection ("brighter", 1.6));
    EXPECT_EQ (host.moves, juce::StringArray ({ "brighter 1", "brighter 2" }));

    // The patch has no direction of this name. The move fails with a reply and the host is not
    // asked, so the list of moves stays at two.
    EXPECT_FALSE (cascade.moveDirection ("wetter", 1.0));
    EXPECT_EQ (cascade.lastResult().reply, "Could not apply this change.");
    EXPECT_EQ (cascade.lastResult().outcome, Outcome::refused);
    EXPECT_EQ (host.moves.size(), 2);
}

TEST_F (Requests, RefusedQualityFallsBackToTheDirectionOfThatName)
{
    auto withDirections = test::FakeHost::defaultPatch();
    withDirections.getDynamicObject()->setProperty (
        "bank", juce::JSON::parse (R"({"directions": [{"name": "brighter", "why": "More air.", "phrases": ["brighter"],
                                      "changes": [{"target": "filter1.cutoff", "to": 4000}]}]})"));
    host.load (withDirections, "s");
    // Every change is refused, so whatever still moves the patch must have come as a direction.
    host.dispatch = [] (const juce::var&, const commands::Change&) { return changes::refuse ("No filter to open."); };

    // "much" gives strength 2, which is above 1.5 and so moves the direction two steps.
    say ("much brighter");
    EXPECT_TRUE (answer.handled);
    EXPECT_EQ (answer.outcome, Outcome::plain);
    EXPECT_EQ (host.moves, juce::StringArray ({ "brighter 2" }));
    // The move is not kept as a change, and neither is the quality that was refused.
    EXPECT_FALSE (cascade.lastChange.has_value());

    // No direction is called "darker", so the refusal stands and the one move is still the first.
    say ("darker");
    EXPECT_EQ (answer.reply, "No filter to open.");
    EXPECT_EQ (host.moves.size(), 1);
}
} // namespace
} // namespace kt
