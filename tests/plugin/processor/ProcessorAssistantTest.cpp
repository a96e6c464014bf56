/*
 * Drives a plugin processor through its host interface and checks what changes do to the playing
 * patch, the undo history and the record of the last command. Patches are JSON documents loaded as
 * text. A change goes to the dispatcher installed in the processor, which answers with a new
 * document and the paths it touched, and the processor then applies its level rules and commits or
 * refuses the result. Tests that need an exact proposal swap the dispatcher for one that returns a
 * fixed document. The last tests put a Cascade on top of the host and feed it typed requests,
 * where each request depends on the history left by the ones before it.
 */
#include "ProcessorTestSupport.h"
#include "assistant/changes/ChangeWords.h"
#include "assistant/changes/Qualities.h"
#include "assistant/changes/SettingRequests.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/StepsInProgress.h"
#include "engine/RenderLevel.h"
#include "patch/ValuePaths.h"
#include "plugin/ProcessorCascadeHost.h"

namespace kt
{
namespace
{
// A saw through a filter and an amplifier; `extra` adds top-level keys.
juce::String filterPatch (const juce::String& mode = "lp24", double cutoff = 1000.0, double master = 0.0,
                          const juce::String& extra = {})
{
    // The order of the arrays matters to callers that edit them by index: LoudnessRule inserts a
    // second oscillator at module 1, and FilterRule inserts at module 2 and replaces connection 1,
    // the one from filter1 to amp. `extra` lands between the modulations array and the closing
    // brace, so it has to bring its own leading comma.
    return R"({"name": "Filtered", "master_gain_db": )" + juce::String (master) + R"(, "modules": [
        {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
        {"id": "filter1", "type": "filter", "params": {"mode": ")" + mode + R"(", "cutoff": )" + juce::String (cutoff) + R"(}},
        {"id": "env1", "type": "env", "params": {"release": 150}},
        {"id": "amp", "type": "vca"},
        {"id": "out", "type": "output"}],
      "connections": [{"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "amp"}, {"from": "amp", "to": "out"}],
      "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}])"
           + extra + "}";
}

// Begins with a comma because filterPatch pastes it in after the modulations array. The two
// directions differ in a way the tests use: "brighter" gets an opposite, "darker", in the
// processor's history, while "glassy" stands for a direction without one. "brighter" has to stay
// first, since a test picks it as directions[0].
const char* const brighterDirection = R"(, "bank": {"directions": [
    {"name": "brighter", "why": "Opens the filter.", "phrases": ["brighter"], "changes": [{"target": "filter1.cutoff", "to": 5000}]},
    {"name": "glassy", "why": "More glass.", "phrases": ["glassy"], "changes": [{"target": "filter1.cutoff", "to": 9000}]}]})";

// Reads both forms a parameter can take in a document: a plain number, as filterPatch writes it,
// or an object with "value" and "why", as a direction move leaves it. A parameter that is absent
// gives a void var, which converts to 0, so a mistyped name shows up as 0 and not as an error.
double paramOf (const juce::var& document, const juce::String& id, const juce::String& param)
{
    auto v = commands::findModule (document, id).module.getProperty ("params", {}).getProperty (param, {});
    return v.isObject() ? (double) v.getProperty ("value", {}) : (double) v;
}

// A document without the key counts as 0 dB.
double masterOf (const juce::var& document)
{
    return (double) document.getProperty ("master_gain_db", 0.0);
}

// A dispatcher for the tests: the existing change operations for qualities and settings, and
// a few edits of its own for what those do not cover yet.
changes::ChangeResult testDispatch (const juce::var& document, const commands::Change& change,
                                   const changes::ChangeServices& services)
{
    // Has to come before the general quality branch, which would otherwise take "louder" as well.
    // The step is 6 dB times the strength, so at strength 1 two of them take a patch from 0 dB to
    // 12 dB, the figure ClosingLevelCheckOfAMultiStepRequest measures against.
    if (change.quality && change.target == "louder")
    {
        changes::ChangeResult r;
        // A juce::var that holds an object is a shared reference, so without the copy setProperty
        // would also write into the document passed in, and there would be no unchanged state left
        // to compare with.
        r.patch = changes::copyDocument (document);
        r.patch.getDynamicObject()->setProperty ("master_gain_db", masterOf (document) + 6.0 * change.strength);
        r.title = "Louder";
        r.addPath ("master_gain_db");
        return r;
    }
    if (change.quality)
        return changes::applyQuality (document, commands::findQuality (change.target), change, services);
    if (change.setting.isNotEmpty())
    {
        // changeSetting edits a result in place, so it is given one that already holds a copy of
        // the document.
        changes::ChangeResult working;
        working.patch = changes::copyDocument (document);
        return changes::changeSetting (working, change, services);
    }
    // A refusal without words of its own; the caller's message then becomes the processor's
    // general one, as WithoutADispatcherAChangeIsRefused shows.
    return changes::refuse ({});
}

// A dispatcher for the processor's changes and for the change operations that re-enter it, in
// place for its own lifetime; the processor then goes back to testDispatch.
struct ScopedDispatch
{
    ScopedDispatch (MarlinProcessor& p, const MarlinProcessor::ChangeDispatch& dispatch)
        : processor (p)
    {
        processor.setChangeDispatchForTesting (dispatch);
    }
    // Puts back testDispatch itself, not the dispatcher that was there before. Two of these must
    // not be nested on one processor: the end of the inner one would also end the effect of the
    // outer one.
    ~ScopedDispatch() { processor.setChangeDispatchForTesting (testDispatch); }

    MarlinProcessor& processor;
};

struct ProcessorAssistant : public test::ProcessorFixture
{
    std::unique_ptr<ProcessorCascadeHost> host;

    void SetUp() override
    {
        // gtest calls just the most derived SetUp, so the base one has to be called by hand, and
        // before the lines that use the processor.
        test::ProcessorFixture::SetUp();
        processor->setChangeDispatchForTesting (testDispatch);
        host = std::make_unique<ProcessorCascadeHost> (*processor);
    }

    // ASSERT_TRUE needs a void function and returns from this helper alone. After a failed load
    // the test is marked as failed but its body still runs on.
    void load (const juce::String& text) { ASSERT_TRUE (processor->loadPatchText (text, {}, true)); }
    // A deep copy, so that a snapshot taken before a change still shows the old state afterwards.
    // Tests compare such snapshots as JSON text.
    juce::var now() const { return cloneVar (processor->currentPatch().document); }

    // A change that writes the given document, through the processor's own applyChange.
    bool applyDocument (const juce::var& document, const juce::StringArray& paths, juce::String& message)
    {
        // The dispatcher ignores the request and hands back the given document, which leaves the
        // processor's own rules as the thing under test: they can still lower or raise the master
        // level or refuse the change. The captures are by value, and testDispatch is back in place
        // when the function returns.
        ScopedDispatch fixed (*processor, [document, paths] (const juce::var&, const commands::Change&, const changes::ChangeServices&)
                              {
                                  changes::ChangeResult r;
                                  r.patch = changes::copyDocument (document);
                                  r.changedPaths = paths;
                                  return r;
                              });
        commands::Change change;
        // Only the kind is filled in, since the dispatcher above looks at nothing in the change.
        change.kind = commands::ChangeKind::set;
        return processor->applyChange (change, message);
    }
};

//==============================================================================
TEST_F (ProcessorAssistant, HostReadsThePlayingPatch)
{
    load (filterPatch());
    auto copy = host->patch();
    // Editing the returned document must not reach the playing patch, so both the host's next
    // answer and the processor's parsed patch still have the old name.
    copy.getDynamicObject()->setProperty ("name", "Edited copy");
    EXPECT_EQ (host->patch().getProperty ("name", {}).toString(), "Filtered");
    EXPECT_EQ (processor->currentPatch().patch.name, "Filtered");
    EXPECT_TRUE (host->directions().empty());

    // The count moves for loads that succeed: the unknown sound leaves it alone and newPatch adds
    // one. A new patch also has no sound name, while loadSound sets it to the name it was asked
    // for.
    const int loads = host->loadCount();
    EXPECT_FALSE (host->loadSound ("no such sound"));
    EXPECT_EQ (host->loadCount(), loads);
    ASSERT_TRUE (host->newPatch());
    EXPECT_EQ (host->loadCount(), loads + 1);
    EXPECT_TRUE (host->soundName().isEmpty());
    EXPECT_EQ (host->patch().getProperty ("name", {}).toString(), "New patch");
    ASSERT_TRUE (host->loadSound ("warm_pad"));
    EXPECT_EQ (host->soundName(), "warm_pad");
}

TEST_F (ProcessorAssistant, EditsAreRefusedOrBecomeOneUndoableStep)
{
    load (filterPatch());
    const auto start = toJsonText (now());
    juce::String message;

    // An empty edit is a refusal, never a thrown bad_function_call.
    EXPECT_FALSE (host->runEdit ({}, message));
    EXPECT_EQ (message, "Not a change MARLIN can make.");
    // Cleared before each attempt, so that text left from the previous refusal cannot satisfy the
    // next check.
    message.clear();
    EXPECT_FALSE (host->runEdit ([] (const juce::var&) { return changes::refuse ("Not today."); }, message));
    EXPECT_EQ (message, "Not today.");
    message.clear();
    // A default-constructed result has no document to apply. The wording of the refusal is left
    // open here; it just must not be empty.
    EXPECT_FALSE (host->runEdit ([] (const juce::var&) { return changes::ChangeResult {}; }, message));
    EXPECT_FALSE (message.isEmpty());
    // None of the three failures may leave a trace: no undo entry, and a serial still at 0. That
    // is why the first edit that succeeds below gets serial 1.
    EXPECT_TRUE (processor->history().undoSteps().empty());
    EXPECT_EQ (processor->lastCommand().serial, 0);

    message.clear();
    ASSERT_TRUE (host->runEdit (
        [] (const juce::var& document)
        {
            changes::ChangeResult r;
            // This edits the very object the edit function was given, with no copy. The check on
            // record.before further down shows that the processor's earlier state stays intact all
            // the same.
            r.patch = document;
            commands::findModule (r.patch, "filter1").module.getProperty ("params", {}).getDynamicObject()->setProperty ("cutoff", 3000);
            r.title = "Opened";
            r.explanation = "The filter opens.";
            r.addPath ("filter1.cutoff");
            return r;
        },
        message));
    const auto& record = processor->lastCommand();
    EXPECT_EQ (record.name, "command");
    EXPECT_EQ (record.title, "Opened");
    EXPECT_EQ (record.text, "The filter opens.");
    EXPECT_EQ (record.changedPaths, juce::StringArray ({ "filter1.cutoff" }));
    EXPECT_EQ (record.serial, 1);
    EXPECT_TRUE (record.isCommand);
    EXPECT_FALSE (record.fromPanel);
    EXPECT_EQ (toJsonText (record.before), start);
    // The record carries whole documents from both sides of the change, so before still has the
    // cutoff of 1000 and after has 3000.
    EXPECT_DOUBLE_EQ (paramOf (record.after, "filter1", "cutoff"), 3000.0);
    EXPECT_EQ (processor->history().undoSteps().size(), 1u);
    EXPECT_EQ (host->lastCommand().title, "Opened");

    ASSERT_TRUE (host->undo());
    EXPECT_EQ (toJsonText (now()), start);
}

// The record keeps the request text only when the change says it runs again as it stands, and
// marks a Generate panel's change as one the change card does not show.
TEST_F (ProcessorAssistant, RecordKeepsTheRepeatableRequestAndTheQuietFlag)
{
    load (filterPatch());
    // Sets the filter's cutoff to the change's number; refuses a number of 0.
    const auto cutoffTo = [] (const juce::var& document, double hz)
    {
        // Gives the test a way to get a refusal out of the same dispatcher: a change with number 0
        // is refused, any positive number is written as the cutoff.
        if (hz <= 0.0)
            return changes::refuse ("No cutoff.");
        changes::ChangeResult r;
        r.patch = changes::copyDocument (document);
        commands::findModule (r.patch, "filter1").module.getProperty ("params", {}).getDynamicObject()->setProperty ("cutoff", hz);
        r.addPath ("filter1.cutoff");
        return r;
    };
    // Takes cutoffTo by value, because the processor keeps the dispatcher beyond this statement.
    ScopedDispatch fixed (*processor, [cutoffTo] (const juce::var& document, const commands::Change& change, const changes::ChangeServices&)
                          { return cutoffTo (document, change.number); });
    const auto changeTo = [] (double hz, const juce::String& request, bool repeat)
    {
        commands::Change change;
        change.kind = commands::ChangeKind::set;
        change.number = hz;
        change.request = request;
        change.repeat = repeat;
        return change;
    };

    juce::String message;
    // The last argument is what makes the record quiet. The same kind of edit through the host,
    // next, leaves the flag at 0, and since a bare edit function brings no request text, the
    // record's request is empty.
    ASSERT_TRUE (processor->runEdit ([&] (const juce::var& d) { return cutoffTo (d, 2000.0); }, message, true));
    EXPECT_NE (processor->lastCommand().quiet, 0);
    ASSERT_TRUE (host->runEdit ([&] (const juce::var& d) { return cutoffTo (d, 2500.0); }, message));
    EXPECT_EQ (processor->lastCommand().quiet, 0);
    EXPECT_TRUE (processor->lastCommand().request.isEmpty());

    struct Case
    {
        const char* name;
        bool repeat;
        double cutoff;
        const char* request;
    };
    // Both rows send the same text, "cutoff 1500 Hz", so the repeat flag alone decides whether the
    // record keeps it. The cutoffs differ from each other and from the 2500 set before, which
    // makes each row a real change.
    const Case cases[] = {
        { "repeatable", true, 1500.0, "cutoff 1500 Hz" },
        { "not repeatable", false, 1200.0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (host->commitChange (changeTo (c.cutoff, "cutoff 1500 Hz", c.repeat), message)) << message;
        EXPECT_EQ (processor->lastCommand().request, c.request);
        EXPECT_EQ (processor->lastCommand().quiet, 0);
    }

    // A refused change leaves the record as it was, request included.
    ASSERT_TRUE (host->commitChange (changeTo (1800.0, "cutoff 1800 Hz", true), message));
    // Serial and request are compared together: an unchanged serial shows that no new record was
    // made, and the old text shows that the refused one did not leak into it.
    const auto serial = processor->lastCommand().serial;
    EXPECT_FALSE (host->commitChange (changeTo (0.0, "something else", true), message));
    EXPECT_EQ (processor->lastCommand().serial, serial);
    EXPECT_EQ (processor->lastCommand().request, "cutoff 1800 Hz");

    // A multi-step request's record cannot be run again as one text.
    const auto start = host->historyPosition();
    const auto before = host->patch();
    ASSERT_TRUE (host->commitChange (changeTo (900.0, "a step", true), message));
    // The step just committed was repeatable and had its text in the record. recordCommand
    // replaces that record with one for the whole request, which must drop the text, or a repeat
    // would run the one step and not the whole.
    host->recordCommand (start, before, "Two things", "Both.", {}, { "filter1.cutoff" });
    EXPECT_TRUE (processor->lastCommand().request.isEmpty());
}

TEST_F (ProcessorAssistant, WithoutADispatcherAChangeIsRefused)
{
    load (filterPatch());
    ScopedDispatch none (*processor, [] (const juce::var&, const commands::Change&, const changes::ChangeServices&) { return changes::refuse ({}); });
    commands::Change change;
    juce::String message;
    EXPECT_FALSE (host->commitChange (change, message));
    EXPECT_EQ (message, "Not a change MARLIN can make.");
    EXPECT_TRUE (processor->history().undoSteps().empty());
}

// An operation that needs another change first ("add a filter" before opening its cutoff) asks
// the dispatcher the processor was given, not a dispatcher of its own.
TEST_F (ProcessorAssistant, OperationsReenterTheProcessorsDispatcher)
{
    load (filterPatch());
    int calls = 0;
    // The first call gets "outer" and asks applyFirst for "inner"; the services lead back here for
    // the second call, which does the edit. Two calls therefore prove the re-entry, while another
    // dispatcher would leave the count at 1. The target has to differ in the inner change, or the
    // recursion would not end.
    ScopedDispatch nested (*processor, [&calls] (const juce::var& document, const commands::Change& change,
                                                 const changes::ChangeServices& services)
                           {
                               ++calls;
                               if (change.target == "outer")
                               {
                                   commands::Change inner;
                                   inner.target = "inner";
                                   return changes::applyFirst (document, inner, services);
                               }
                               changes::ChangeResult r;
                               r.patch = changes::copyDocument (document);
                               r.patch.getDynamicObject()->setProperty ("name", "Inner edit");
                               r.addPath ("name");
                               return r;
                           });
    commands::Change change;
    change.target = "outer";
    juce::String message;
    ASSERT_TRUE (host->commitChange (change, message)) << message;
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (processor->currentPatch().patch.name, "Inner edit");
}

TEST_F (ProcessorAssistant, AdjustMasterLevel)
{
    struct Case
    {
        // `before` is the master level ahead of the whole change, `master` the level the change
        // proposes, and `delta` the correction put on top of the proposal. `note` says whether the
        // correction is worth telling.
        double before, master, delta;
        double expected;
        bool note;
        // The card's explanation before and after: one that told where the step took the master
        // level tells where the level check left it.
        const char* told = "";
        const char* expectedTold = "";
    };
    // The sum is rounded to 0.1 dB and held between -24 and 12: 11.5 + 2 gives 12, -20 - 9 gives
    // -24, and 1 - 1.26 = -0.26 gives -0.3. No note is due when rounding swallows the correction
    // (3 + 0.04 stays 3) or when the level ends where it was before the change (2 + 1 = 3, with 3
    // before). A told direction can flip: -6.8 + 1.7 = -5.1 lies above -5.5, so "goes down" turns
    // into "goes up".
    const Case cases[] = {
        { 0.0, 11.5, 2.0, 12.0, true },
        { 0.0, 3.0, 0.04, 3.0, false },
        { 0.0, -20.0, -9.0, -24.0, true },
        { 0.0, 1.0, -1.26, -0.3, true },
        { 3.0, 2.0, 1.0, 3.0, false },
        { -5.5, -5.0, 5.1, 0.1, true, "The octave goes up and the master level goes up from -5.5 dB to -5 dB.",
          "The octave goes up and the master level goes up from -5.5 dB to 0.1 dB." },
        { -5.5, -6.8, 1.7, -5.1, true, "The cutoff goes down and the master level goes down from -5.5 dB to -6.8 dB.",
          "The cutoff goes down and the master level goes up from -5.5 dB to -5.1 dB." },
        { 0.0, -2.0, 2.0, 0.0, false, "The master level goes down from 0 dB to -2 dB.", "The master level stays at 0 dB." },
        { -5.5, -6.8, 1.7, -5.1, true, "The cutoff goes down.", "The cutoff goes down." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.master) + " + " + juce::String (c.delta));
        const auto before = juce::JSON::parse (R"({"master_gain_db": )" + juce::String (c.before) + "}");
        changes::ChangeResult result;
        result.patch = juce::JSON::parse (R"({"master_gain_db": )" + juce::String (c.master) + "}");
        result.explanation = c.told;
        LevelPolicy::adjustMasterLevel (before, result, "Note.", c.delta);
        EXPECT_NEAR (masterOf (result.patch), c.expected, 1.0e-9);
        // The path depends on the proposed level and not on the one before the change: in the row
        // that goes from -2 back to 0 the path is listed although the level ends where it began.
        EXPECT_EQ (result.changedPaths.contains ("master_gain_db"), std::abs (c.expected - c.master) > 0.0);
        EXPECT_EQ (result.notes.contains ("Note."), c.note);
        // An explanation that does not mention the master level stays word for word, as in the
        // last row, even though the level itself moves.
        EXPECT_EQ (result.explanation, juce::String (c.expectedTold));
    }
}
} // namespace
} // namespace kt

namespace kt
{
namespace
{
//==============================================================================
// The two loudness rules run after a change and only for changes near the output.
TEST_F (ProcessorAssistant, LoudnessRule)
{
    struct Case
    {
        const char* name;
        juce::String start;
        juce::String proposed;
        juce::StringArray paths;
        bool applied;
        const char* note;   // the note added, empty when none
        bool masterLowered; // below the proposed master level
    };
    // Adds a second saw into the same filter. The cutoff is set to 20000 to match the start patch
    // of its case, so that the new oscillator and its connection are the only differences between
    // the two.
    const auto twoSaws = [] (double master)
    {
        auto d = juce::JSON::parse (filterPatch ("lp24", 1000, master));
        commands::findModule (d, "filter1").module.getProperty ("params", {}).getDynamicObject()->setProperty ("cutoff", 20000);
        d.getProperty ("modules", {}).getArray()->insert (1, juce::JSON::parse (R"({"id": "osc2", "type": "osc", "params": {"wave": "saw"}})"));
        d.getProperty ("connections", {}).getArray()->add (juce::JSON::parse (R"({"from": "osc2", "to": "filter1"})"));
        return toJsonText (d);
    };
    // The four outcomes: refused when there is no room at all, cut short when there is some,
    // corrected through the master level when a new module adds loudness, and left alone when an
    // existing filter is opened. The last one has its master at 6 dB and opens from 1000 to 20000
    // Hz, yet must keep that level.
    const Case cases[] = {
        { "louder with no room", filterPatch ("lp24", 20000, 0), filterPatch ("lp24", 20000, 6), { "master_gain_db" }, false,
          "", false },
        { "louder up to the limit", filterPatch ("lp24", 20000, -9), filterPatch ("lp24", 20000, -3), { "master_gain_db" }, true,
          "It goes as far as the output limiter leaves room.", true },
        { "a new module that makes it louder", filterPatch ("lp24", 20000, 9), twoSaws (9), { "osc2.wave" }, true,
          "The master level comes down: the output stays clear of the limiter.", true },
        { "an existing voice filter never", filterPatch ("lp24", 1000, 6), filterPatch ("lp24", 20000, 6),
          { "filter1.cutoff" }, true, "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        load (c.start);
        const auto proposed = juce::JSON::parse (c.proposed);
        juce::String message;
        EXPECT_EQ (applyDocument (proposed, c.paths, message), c.applied) << message;
        if (! c.applied)
        {
            EXPECT_EQ (message, "It is already as loud as it goes: any louder and the output limiter would squash it. For more, turn "
                                "up this track's fader in your DAW, or say \"add a compressor\": it holds the peaks down so the body comes up.");
            // A refused case ends here: nothing was committed, so lastCommand and the master level
            // have nothing to say about it.
            EXPECT_TRUE (processor->history().undoSteps().empty());
            continue;
        }
        EXPECT_EQ (processor->lastCommand().notes.contains (c.note), juce::String (c.note).isNotEmpty());
        // The margin of 0.05 dB is half of the 0.1 dB rounding step, so a level counts as lowered
        // when it is at least one step down.
        EXPECT_EQ (masterOf (now()) < masterOf (proposed) - 0.05, c.masterLowered) << masterOf (now());
        if (c.paths == juce::StringArray ({ "master_gain_db" }))
        {
            // A "louder" that is applied must be worth hearing about: from -9 dB the level has to
            // end at -8.7 dB or higher. The case with no room was refused above and does not get
            // this far.
            EXPECT_GE (masterOf (now()) - masterOf (juce::JSON::parse (c.start)), 0.3);
        }
    }
}

// "Louder" that the limiter stops short: the card says where the master level stopped, not where
// the request would have taken it (it said -0.2 dB with the patch at -1 dB).
TEST_F (ProcessorAssistant, ALouderCardSaysWhereTheLevelStopped)
{
    const auto start = juce::JSON::parse (filterPatch ("lp24", 20000, -9));
    const auto proposed = juce::JSON::parse (filterPatch ("lp24", 20000, -3));
    const juce::StringArray paths { "master_gain_db" };
    // The text as an operation would write it, computed from the proposal: it names -3 dB as the
    // end. The dispatcher passes it on as the explanation, and the processor has to correct it
    // once the limiter has stopped the level short.
    const auto told = changes::describeChanges (start, proposed, paths);
    load (filterPatch ("lp24", 20000, -9));
    ScopedDispatch fixed (*processor, [proposed, paths, told] (const juce::var&, const commands::Change&, const changes::ChangeServices&)
                          {
                              changes::ChangeResult r;
                              r.patch = changes::copyDocument (proposed);
                              r.changedPaths = paths;
                              r.explanation = told;
                              return r;
                          });
    commands::Change change;
    change.kind = commands::ChangeKind::set;
    juce::String message;
    ASSERT_TRUE (processor->applyChange (change, message)) << message;
    // A precondition for the two checks below. If the full -3 dB had been granted, the told text
    // would already be right and nothing would be proved.
    ASSERT_LT (masterOf (now()), masterOf (proposed) - 0.05) << "the limiter left room for all of it";
    EXPECT_EQ (processor->lastCommand().text, changes::describeChanges (start, now(), paths));
    EXPECT_NE (processor->lastCommand().text, told);
}

TEST_F (ProcessorAssistant, NoLoudnessCheckWhileStepsRun)
{
    load (filterPatch ("lp24", 20000, 0));
    // From 0 to 6 dB is the very change LoudnessRule sees refused. While this object lives the
    // check is skipped, so the full 6 dB goes through.
    ScopedStepsInProgress steps;
    juce::String message;
    ASSERT_TRUE (applyDocument (juce::JSON::parse (filterPatch ("lp24", 20000, 6)), { "master_gain_db" }, message));
    EXPECT_DOUBLE_EQ (masterOf (now()), 6.0);
}

TEST_F (ProcessorAssistant, FilterRule)
{
    struct Case
    {
        const char* name;
        juce::String start;
        juce::String proposed;
        bool raised;
    };
    // Both start from a low-pass at 5000 Hz under a saw. Turning it into a high-pass removes much
    // of the level, the change to lp12 does not, so only the first gets make-up gain.
    const Case cases[] = {
        { "existing filter to high-pass", filterPatch ("lp24", 5000), filterPatch ("hp24", 5000), true },
        { "existing filter, same level", filterPatch ("lp24", 5000), filterPatch ("lp12", 5000), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        load (c.start);
        juce::String message;
        ASSERT_TRUE (applyDocument (juce::JSON::parse (c.proposed), { "filter1.mode" }, message)) << message;
        // The patches start at a master level of 0 dB, so anything above 0.3 dB can only come from
        // the make-up rule.
        const bool raised = masterOf (now()) > 0.3;
        EXPECT_EQ (raised, c.raised) << masterOf (now());
        EXPECT_EQ (processor->lastCommand().notes.contains (
                       "The filter took most of the level away: the master level comes up to make it up."),
                   c.raised);
    }

    // A new filter: low-pass takes no make-up gain, another mode does.
    for (const auto& [mode, raised] : { std::pair { "lp24", false }, { "hp24", true } })
    {
        SCOPED_TRACE (mode);
        auto before = juce::JSON::parse (filterPatch ("lp24", 5000));
        load (toJsonText (before));
        auto after = juce::JSON::parse (filterPatch ("lp24", 5000));
        after.getProperty ("modules", {}).getArray()->insert (
            2, juce::JSON::parse (R"({"id": "filter2", "type": "filter", "params": {"mode": ")" + juce::String (mode)
                                  + R"(", "cutoff": 5000}})"));
        // Connection 1 is filter1 to amp. It is replaced and a new one added, which gives the
        // chain osc1, filter1, filter2, amp; leaving the old connection in place would let the
        // signal pass around the new filter.
        after.getProperty ("connections", {}).getArray()->getReference (1) = juce::JSON::parse (R"({"from": "filter1", "to": "filter2"})");
        after.getProperty ("connections", {}).getArray()->add (juce::JSON::parse (R"({"from": "filter2", "to": "amp"})"));
        juce::String message;
        ASSERT_TRUE (applyDocument (after, { "filter2.mode" }, message)) << message;
        EXPECT_EQ (masterOf (now()) > 0.3, raised) << masterOf (now());
    }
}

//==============================================================================
TEST_F (ProcessorAssistant, DirectionMovesCountFromThePatchAsLoaded)
{
    load (filterPatch ("lp24", 1000, 0, brighterDirection));
    const auto loaded = now();
    juce::StringArray ignored;
    const auto direction = readBankDirections (loaded, ignored).directions[0];
    // The expected cutoff is worked out from the loaded document with a single strength. A move
    // that built on the result of the previous one would drift away from these values.
    const auto cutoffAt = [&] (float strength)
    { return paramOf (applyDirection (loaded, direction, ignored, strength), "filter1", "cutoff"); };

    struct Step
    {
        int steps;
        int position;
        float strength;
    };
    juce::String message;
    // The strength is 1 at position 1 and grows by 0.5 per position until 2.5, so positions 4 and
    // 5 sound the same although the position still counts on. Nine steps back from 5 stop at 0 and
    // do not run over into the opposite direction.
    for (const auto& s : { Step { 1, 1, 1.0f }, Step { 1, 2, 1.5f }, Step { 2, 4, 2.5f }, Step { 1, 5, 2.5f },
                           Step { -9, 0, 0.0f } })
    {
        SCOPED_TRACE (s.position);
        ASSERT_TRUE (host->moveDirection ("brighter", message, s.steps)) << message;
        EXPECT_EQ (processor->history().directionPosition ("brighter"), s.position);
        EXPECT_NEAR (paramOf (now(), "filter1", "cutoff"), cutoffAt (s.strength), 1.0e-6);
        const auto record = processor->lastCommand();
        EXPECT_EQ (record.name, "brighter");
        EXPECT_EQ (record.position, s.position);
        // The record keeps the number of steps asked for, -9 in the last row, and not the 5 that
        // were really taken.
        EXPECT_EQ (record.steps, s.steps);
        EXPECT_FALSE (record.isCommand);
        EXPECT_TRUE (record.title.isEmpty());
        EXPECT_EQ (record.changedPaths, juce::StringArray ({ "filter1.cutoff" }));
    }
    // Back at position 0 the setting is as loaded, without a reason of the move.
    EXPECT_DOUBLE_EQ (paramOf (now(), "filter1", "cutoff"), 1000.0);
    // The cutoff is a plain number again and not an object with a "why", so going back leaves no
    // mark in the document.
    EXPECT_FALSE (commands::findModule (now(), "filter1").module.getProperty ("params", {}).getProperty ("cutoff", {}).isObject());
    // The patch's bank does not name "darker"; the history tracks it as the opposite of
    // "brighter".
    EXPECT_EQ (processor->history().directionSteps().count ("darker"), 1u);
    EXPECT_EQ (processor->history().directionPosition ("darker"), 0);

    ASSERT_TRUE (host->moveDirection ("brighter", message, 1));
    // Away from position 0 the setting is an object, and its reason joins the size of the move to
    // the direction's own "why" text.
    const auto entry = commands::findModule (now(), "filter1").module.getProperty ("params", {}).getProperty ("cutoff", {});
    ASSERT_TRUE (entry.isObject());
    EXPECT_TRUE (entry.getProperty ("why", {}).toString().startsWith ("Raised by "));
    EXPECT_TRUE (entry.getProperty ("why", {}).toString().endsWith (": Opens the filter."));

    message.clear();
    EXPECT_FALSE (host->moveDirection ("wetter", message, 1));
    EXPECT_EQ (message, "This patch has no \"wetter\" direction.");
}

// A direction with no opposite keeps its place, so each further step goes further.
TEST_F (ProcessorAssistant, DirectionWithoutOppositeKeepsGoing)
{
    load (filterPatch ("lp24", 1000, 0, brighterDirection));
    juce::String message;
    ASSERT_TRUE (host->moveDirection ("glassy", message, 1));
    const double first = paramOf (now(), "filter1", "cutoff");
    ASSERT_TRUE (host->moveDirection ("glassy", message, 1));
    EXPECT_EQ (processor->history().directionPosition ("glassy"), 2);
    EXPECT_GT (paramOf (now(), "filter1", "cutoff"), first);
}

// Macro host parameters are not in the patch: undoing a change that moved a macro through the
// host puts the parameter back too.
TEST_F (ProcessorAssistant, UndoThroughTheHostRestoresMovedMacros)
{
    ASSERT_TRUE (host->loadSound ("warm_pad"));
    auto* macro = processor->macroParameter (0);
    // Parameter values are normalised to 0..1, so they are converted to the macro's own range
    // before they are compared with the document's value.
    const float loaded = macro->convertFrom0to1 (macro->getValue());
    juce::String message;
    ASSERT_TRUE (host->runEdit (
        [] (const juce::var& document)
        {
            changes::ChangeResult r;
            r.patch = document;
            // Writes the first macro of the document, the one that macroParameter (0) mirrors. The
            // processor has to carry the value over to the parameter, and on undo carry the old
            // one back.
            r.patch.getProperty ("macros", {})[0].getDynamicObject()->setProperty ("value", 0.9);
            r.addPath ("macro.m1");
            return r;
        },
        message));
    EXPECT_NEAR (macro->convertFrom0to1 (macro->getValue()), 0.9f, 1.0e-4f);
    ASSERT_TRUE (host->undo());
    EXPECT_NEAR (macro->convertFrom0to1 (macro->getValue()), loaded, 1.0e-4f);
}

//==============================================================================
juce::var withCutoff (const juce::var& document, double cutoff)
{
    auto copy = changes::copyDocument (document);
    commands::findModule (copy, "filter1").module.getProperty ("params", {}).getDynamicObject()->setProperty ("cutoff", cutoff);
    return copy;
}

TEST_F (ProcessorAssistant, RecordCommandMergesTheStepsIntoOneUndo)
{
    struct Case
    {
        const char* name;
        int steps;
        int startBack; // the start position given, counted back from the position before the steps
        size_t undoEntries;
    };
    // `startBack` is subtracted from the start, so -3 points at the position after all three
    // steps, where nothing is left to merge, and -2 leaves a single entry above it, which is one
    // already. Both keep three entries. With 0 the whole run becomes one.
    const Case cases[] = {
        { "three steps", 3, 0, 1 },
        { "one step", 1, 0, 1 },
        { "start at the current position", 3, -3, 3 },
        { "start one below", 3, -2, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        load (filterPatch());
        const auto before = now();
        const auto start = processor->history().position();
        juce::String message;
        for (int i = 1; i <= c.steps; ++i)
            ASSERT_TRUE (host->runEdit ([i] (const juce::var& d)
                                        {
                                            changes::ChangeResult r;
                                            // The cutoffs are 1500, 2000 and 2500, none of them
                                            // the loaded 1000, so no step is without effect.
                                            r.patch = withCutoff (d, 1000.0 + 500.0 * i);
                                            return r;
                                        },
                                        message));
        host->recordCommand (start - c.startBack, before, "A + B", "One. Two.", { "Note." }, { "filter1.cutoff" });
        EXPECT_EQ (processor->history().undoSteps().size(), c.undoEntries);
        // The record is written in all four cases, whether or not entries were merged.
        const auto& record = processor->lastCommand();
        EXPECT_EQ (record.name, "command");
        EXPECT_EQ (record.title, "A + B");
        EXPECT_EQ (record.text, "One. Two.");
        EXPECT_EQ (record.notes, juce::StringArray ({ "Note." }));
        EXPECT_TRUE (record.isCommand);
        EXPECT_EQ (toJsonText (record.before), toJsonText (before));
        // One undo leads back to the state before the steps only if they were merged; otherwise it
        // takes back just the last of them.
        if (c.undoEntries == 1)
        {
            ASSERT_TRUE (host->undo());
            EXPECT_EQ (toJsonText (now()), toJsonText (before));
        }
    }
}

TEST_F (ProcessorAssistant, RecordCommandBringsBackEntriesTheStepsPushedOut)
{
    load (filterPatch());
    juce::String message;
    // Fills the history exactly to its limit, so that the next edit has to push out an entry.
    for (int i = 0; i < (int) UndoHistory::undoLimit; ++i)
        ASSERT_TRUE (processor->applyPatchVar (withCutoff (now(), 100.0 + i), message));
    // The three steps push out the three oldest entries; merged into one, two come back.
    const auto secondOldest = processor->history().undoSteps()[1].text;
    const auto before = now();
    const auto start = processor->history().position();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (processor->applyPatchVar (withCutoff (now(), 5000.0 + i), message));
    // Makes sure that the entry really was pushed out; otherwise finding it again below would show
    // nothing.
    ASSERT_NE (processor->history().undoSteps().front().text, secondOldest);

    processor->recordCommand (start, before, "Steps", {}, {}, {});
    EXPECT_EQ (processor->history().undoSteps().size(), UndoHistory::undoLimit);
    // With the limit full, a single command would have pushed out one entry. Three steps merged
    // into one must cost the same: the oldest stays lost, the second and third oldest return, and
    // the second oldest is at the front.
    EXPECT_EQ (processor->history().undoSteps().front().text, secondOldest);
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (toJsonText (now()), toJsonText (before));
}

//==============================================================================
// Whole requests through the pipeline on the processor, with the program's vocabulary.
struct ProcessorConversation : public ProcessorAssistant
{
    // Works on a raw pointer to the host. As a member of the derived fixture it is destroyed
    // before the host, which belongs to the base.
    std::unique_ptr<Cascade> cascade;

    void SetUp() override
    {
        // Builds the host that the cascade is given on the next line.
        ProcessorAssistant::SetUp();
        cascade = std::make_unique<Cascade> (host.get(), &processor->searchService()->index);
    }

    void say (const juce::String& text) { answer = cascade->handleRequest (text); }
    RequestResult answer;

    // Reads the playing document directly, so its value changes with each request; a test that
    // needs an earlier one has to store it first.
    double cutoff() const { return paramOf (processor->currentPatch().document, "filter1", "cutoff"); }
};

TEST_F (ProcessorConversation, QualitiesSettingsAndHistory)
{
    load (filterPatch ("lp24", 1000));
    say ("brighter");
    ASSERT_TRUE (answer.handled) << answer.reply;
    const double brighter = cutoff();
    EXPECT_GT (brighter, 1000.0);
    EXPECT_EQ (processor->lastCommand().quality, "brighter");
    EXPECT_EQ (processor->history().undoSteps().size(), 1u);

    // Repeats the last request on top of the first one, which gives "undo" something to take back
    // without losing the first step.
    say ("again");
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_GT (cutoff(), brighter);

    say ("undo");
    EXPECT_EQ (answer.reply, "Undone. Say \"redo\" to do it again.");
    EXPECT_NEAR (cutoff(), brighter, 0.01);

    // After the undo the last command standing is "brighter", so "less" turns into its opposite
    // and the record names "darker".
    say ("less");
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_LT (cutoff(), brighter);
    EXPECT_EQ (processor->lastCommand().quality, "darker");

    say ("cutoff 800 Hz");
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_NEAR (cutoff(), 800.0, 1.0e-6);
    // The cascade remembers the module a request touched, here found from the word "cutoff" alone.
    EXPECT_EQ (cascade->lastModule, "filter1");

    say ("reset");
    EXPECT_EQ (answer.outcome, Outcome::done);
    // Back to the value the patch was loaded with, past all the steps in between.
    EXPECT_DOUBLE_EQ (cutoff(), 1000.0);

    say ("what does the filter do?");
    EXPECT_EQ (answer.reply, replies::question);
}

TEST_F (ProcessorConversation, SubtlerTakesBackOnlyItsOwnChange)
{
    load (filterPatch ("lp24", 1000));
    say ("brighter");
    const double full = cutoff();
    say ("subtler");
    ASSERT_TRUE (answer.handled) << answer.reply;
    // The result lies between the loaded value and the full step, and the history still has one
    // entry: the first change is replaced by a weaker one, not followed by a second.
    EXPECT_GT (cutoff(), 1000.0);
    EXPECT_LT (cutoff(), full);
    EXPECT_EQ (processor->history().undoSteps().size(), 1u);

    // An edit made elsewhere since: "subtler" refuses rather than undo that edit.
    juce::String message;
    // Goes straight to the processor, past the cascade, so the newest history entry is no longer
    // the change that "subtler" would weaken.
    ASSERT_TRUE (processor->applyPatchVar (withCutoff (now(), 4321.0), message));
    say ("subtler");
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_NEAR (cutoff(), 4321.0, 1.0e-6);
    // The two entries are "brighter" in its weaker form and the direct edit; the refusal took
    // nothing away and added nothing.
    EXPECT_EQ (processor->history().undoSteps().size(), 2u);
}

// Two steps that each push the level up: the steps skip their own checks, and the one check at
// the end compares with the patch from before the first step, so the master comes down.
TEST_F (ProcessorConversation, ClosingLevelCheckOfAMultiStepRequest)
{
    load (filterPatch ("lp24", 20000, 0));
    const auto before = now();
    say ("louder, then louder");
    ASSERT_TRUE (answer.handled) << answer.reply;
    // Without the closing check the two steps of 6 dB would end at 12 dB.
    EXPECT_LT (masterOf (now()), 12.0);
    const auto& record = processor->lastCommand();
    EXPECT_EQ (record.title, "Louder + Louder");
    EXPECT_TRUE (record.notes.contains ("The master level came down: the output stays clear of the limiter"));
    EXPECT_TRUE (record.changedPaths.contains ("master_gain_db"));
    EXPECT_EQ (processor->history().undoSteps().size(), 1u);
    // Back at 0 means that the level checks work again; a count left above it would switch them
    // off for later changes.
    EXPECT_EQ (stepsInProgress(), 0);

    // The closing correction of the master level is part of the same entry, so a single undo
    // brings back the document exactly.
    say ("undo");
    EXPECT_EQ (toJsonText (now()), toJsonText (before));
}
} // namespace
} // namespace kt
