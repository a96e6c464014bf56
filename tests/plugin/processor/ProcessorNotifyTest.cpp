/*
 * Checks when a processor tells its change listeners about a new state, and what they can read
 * from it at that moment. Operations started by the editor must call a listener once before
 * returning, while host calls and loads must reach it later through the message loop. A small
 * listener copies the processor's state during the callback, and the tests compare that copy with
 * the state after the call. Pumping the message loop at chosen points separates the two kinds of
 * delivery, so the order of listener, call, check and pump matters throughout. The last test
 * covers loads that fail and leave the previous patch in place.
 */
#include "ProcessorTestSupport.h"
#include "assistant/changes/Dispatcher.h"
#include "assistant/changes/Sequences.h"
#include "assistant/commands/DocumentQueries.h"

#include <functional>

namespace kt
{
namespace
{
// The tests depend on details here: filter1 must have a params object, because cutoffTo writes
// into it, and the bank must offer the direction "brighter", which the moveDirection row asks for.
const char* const brightPatch = R"({"name": "Bright", "modules": [
    {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
    {"id": "filter1", "type": "filter", "params": {"cutoff": 1000}},
    {"id": "env1", "type": "env"},
    {"id": "amp", "type": "vca"},
    {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "amp"}, {"from": "amp", "to": "out"}],
  "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}],
  "bank": {"directions": [{"name": "brighter", "why": "Opens the filter.", "phrases": ["brighter"],
                           "changes": [{"target": "filter1.cutoff", "to": 5000}]}]}})";

// What a listener saw of the processor when it was told, as an editor's synchronisation reads it.
struct Seen
{
    // The numbers start at -1 so that a listener nobody called does not look like one that saw a
    // real generation or serial.
    int calls = 0;
    int generation = -1;
    int64_t commandSerial = -1;
    juce::String name;
    juce::String file;
};

// Registers itself for exactly its own lifetime, so it must not outlive the processor. Creating
// one after a pump keeps earlier messages out of its count.
struct Listener : public juce::ChangeListener
{
    explicit Listener (MarlinProcessor& p) : processor (p) { processor.addChangeListener (this); }
    ~Listener() override { processor.removeChangeListener (this); }

    // Copies the values during the callback because the processor may move on afterwards. A second
    // call overwrites the first, and only the count tells that there were two.
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++seen.calls;
        seen.generation = processor.engineGeneration();
        seen.commandSerial = processor.lastCommand().serial;
        seen.name = processor.currentPatch().patch.name;
        seen.file = processor.patchOrigin().file;
    }

    MarlinProcessor& processor;
    Seen seen;
};

juce::var renamed (const MarlinProcessor& processor, const juce::String& name)
{
    // Assigning a juce::var shares the object behind it, so setting the name without this copy
    // would change the processor's own document before any edit was applied.
    auto copy = cloneVar (processor.currentPatch().document);
    copy.getDynamicObject()->setProperty ("name", name);
    return copy;
}

// Builds the result an edit command would return: a changed copy of the document, a title and the
// path it touched. The document passed in must contain filter1 with a params object.
changes::ChangeResult cutoffTo (const juce::var& document, double hz)
{
    changes::ChangeResult r;
    r.patch = changes::copyDocument (document);
    commands::findModule (r.patch, "filter1").module.getProperty ("params", {}).getDynamicObject()->setProperty ("cutoff", hz);
    r.title = "Cutoff";
    r.addPath ("filter1.cutoff");
    return r;
}

struct Notify : public test::ProcessorFixture
{
    // Stands in for the real dispatch and ignores the change it is given, which is why the
    // applyChange row can pass an empty one and still get an edit.
    static changes::ChangeResult toCutoff2000 (const juce::var& d, const commands::Change&, const changes::ChangeServices&)
    {
        return cutoffTo (d, 2000.0);
    }

    void SetUp() override
    {
        test::ProcessorFixture::SetUp();
        processor->setChangeDispatchForTesting (toCutoff2000);
        ASSERT_TRUE (processor->loadPatchText (brightPatch, {}, true));
        // Lets the message posted by the load go out now, before a test adds its listener.
        test::pumpMessages (5);
    }
};

// The editor's own operations: each tells its listeners once, before it returns, with the
// processor already in its final state (the command recorded, the file named).
TEST_F (Notify, TheEditorsOwnOperationsTellListenersOnceBeforeTheyReturn)
{
    struct Case
    {
        const char* name;
        std::function<void (MarlinProcessor&)> before;
        std::function<bool (MarlinProcessor&, juce::String&)> call;
        bool recordsCommand;
    };
    // An ASSERT macro returns from the function it stands in, so a failure here leaves only this
    // lambda and the row carries on. The redo row captures a copy of it.
    const auto edit = [] (MarlinProcessor& p)
    {
        juce::String m;
        ASSERT_TRUE (p.applyPatchVar (renamed (p, "Edited"), m)) << m;
    };
    // The first five rows work on the patch or its file, and the last four go through a command.
    // Undo and revert need an edit to take back, and redo needs an edit that has already been
    // undone, so before prepares that state.
    const std::vector<Case> cases {
        { "applyPatchVar", {}, [] (MarlinProcessor& p, juce::String& m) { return p.applyPatchVar (renamed (p, "Edited"), m); }, false },
        { "undo", edit, [] (MarlinProcessor& p, juce::String&) { return p.undo(); }, false },
        { "redo", [edit] (MarlinProcessor& p) { edit (p); ASSERT_TRUE (p.undo()); }, [] (MarlinProcessor& p, juce::String&) { return p.redo(); }, false },
        { "revertToLoaded", edit, [] (MarlinProcessor& p, juce::String& m) { return p.revertToLoaded (m); }, false },
        { "savePatchFile under a new name", {}, [] (MarlinProcessor& p, juce::String&) { return p.savePatchFile ("Saved one").isNotEmpty(); }, false },
        { "applyChange", {}, [] (MarlinProcessor& p, juce::String& m) { return p.applyChange (commands::Change {}, m); }, true },
        { "runEdit", {}, [] (MarlinProcessor& p, juce::String& m) { return p.runEdit ([] (const juce::var& d) { return cutoffTo (d, 3000.0); }, m, false); }, true },
        { "runSequence", {}, [] (MarlinProcessor& p, juce::String& m) { return p.runSequence (changes::SequenceSpec {}, m, false); }, true },
        { "moveDirection", {}, [] (MarlinProcessor& p, juce::String& m) { return p.moveDirection ("brighter", m, 1); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (processor->loadPatchText (brightPatch, {}, true));
        // An empty std::function throws when called, so rows without preparation have to be
        // skipped here.
        if (c.before)
            c.before (*processor);
        // The load and the preparation may have left messages waiting. They must be gone before
        // the listener exists, or they would be counted as the call's own.
        test::pumpMessages (5);

        Listener listener (*processor);
        const auto serialBefore = processor->lastCommand().serial;
        juce::String message;
        ASSERT_TRUE (c.call (*processor, message)) << message;

        // Nothing has pumped the loop since the call, so a count of 1 can only come from inside
        // it.
        EXPECT_EQ (listener.seen.calls, 1) << "told before the call returned";
        EXPECT_EQ (listener.seen.generation, processor->engineGeneration());
        EXPECT_EQ (listener.seen.name, processor->currentPatch().patch.name);
        EXPECT_EQ (listener.seen.file, processor->patchOrigin().file);
        EXPECT_EQ (listener.seen.commandSerial, processor->lastCommand().serial);
        if (c.recordsCommand)
            EXPECT_GT (listener.seen.commandSerial, serialBefore) << "the command was recorded before the listener ran";

        // A notification that was posted as well would arrive during this pump and raise the count
        // to 2.
        test::pumpMessages (20);
        EXPECT_EQ (listener.seen.calls, 1) << "and not told a second time";
    }
}

TEST_F (Notify, ARefusedEditTellsNoOne)
{
    Listener listener (*processor);
    juce::String message;
    auto broken = renamed (*processor, "Broken");
    // Replaces the module list with a void value, which makes the document one that applyPatchVar
    // has to refuse with a message.
    broken.getDynamicObject()->setProperty ("modules", juce::var());
    EXPECT_FALSE (processor->applyPatchVar (broken, message));
    EXPECT_TRUE (message.isNotEmpty());
    EXPECT_FALSE (processor->redo()) << "nothing to redo";
    test::pumpMessages (20);
    EXPECT_EQ (listener.seen.calls, 0);
}

// Changes the editor did not ask for reach it later, from the message loop.
TEST_F (Notify, HostCallsAndLoadsArePosted)
{
    struct Case
    {
        const char* name;
        std::function<void (MarlinProcessor&)> call;
    };
    // The program row switches between 0 and 1 so that the number always differs from the current
    // one. The state row gives the processor back its own saved state, and even that must be
    // announced.
    const std::vector<Case> cases {
        { "a program change", [] (MarlinProcessor& p) { p.setCurrentProgram (p.getCurrentProgram() == 0 ? 1 : 0); } },
        { "a state from the host",
          [] (MarlinProcessor& p)
          {
              juce::MemoryBlock state;
              p.getStateInformation (state);
              p.setStateInformation (state.getData(), (int) state.getSize());
          } },
        { "a load", [] (MarlinProcessor& p) { p.loadPatchText (test::simplePatch ("Simple"), {}, true); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Listener listener (*processor);
        c.call (*processor);
        EXPECT_EQ (listener.seen.calls, 0) << "not inside the call";
        test::pumpMessages (20);
        // The pump also empties the loop for the next row, whose new listener must start from
        // nothing.
        EXPECT_EQ (listener.seen.calls, 1);
    }
}

TEST_F (Notify, AFailedLoadKeepsThePreviousPatchAndSaysWhy)
{
    struct Case
    {
        const char* name;
        std::function<bool (MarlinProcessor&)> load;
    };
    // Three different ways to fail: JSON that breaks off, valid JSON whose modules are not a list,
    // and a path that does not exist. All have to end in the same state.
    const std::vector<Case> cases {
        { "unreadable text", [] (MarlinProcessor& p) { return p.loadPatchText ("{\"name\": ", {}, true); } },
        { "a patch with no modules", [] (MarlinProcessor& p) { return p.loadPatchText (R"({"name": "Empty", "modules": 3})", {}, true); } },
        { "a missing file", [] (MarlinProcessor& p) { return p.openPatchFile ("/nonexistent/folder/sound.json"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A good load first gives each row a known patch to fall back on and a cleared failure
        // flag, so the flag checked below belongs to this row's load.
        ASSERT_TRUE (processor->loadPatchText (brightPatch, {}, true));
        EXPECT_FALSE (processor->loadFailed());
        const int generation = processor->engineGeneration();

        EXPECT_FALSE (c.load (*processor));
        EXPECT_TRUE (processor->loadFailed());
        EXPECT_FALSE (processor->patchNotices().isEmpty());
        EXPECT_EQ (processor->engineGeneration(), generation) << "no engine was installed";
        EXPECT_EQ (processor->currentPatch().patch.name, "Bright");

        // The next patch installed, loaded or edited, ends the failure.
        juce::String message;
        ASSERT_TRUE (processor->applyPatchVar (renamed (*processor, "Edited"), message)) << message;
        EXPECT_FALSE (processor->loadFailed());
    }
}
} // namespace
} // namespace kt
