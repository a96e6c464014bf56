#include "ProcessorTestSupport.h"
#include "assistant/changes/Qualities.h"
#include "assistant/changes/SettingRequests.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/StepsInProgress.h"
#include "engine/RenderLevel.h"
#include "plugin/ProcessorCascadeHost.h"

namespace kt
{
namespace
{
// A saw through a filter and an amplifier; `extra` adds top-level keys.
juce::String filterPatch (const juce::String& mode = "lp24", double cutoff = 1000.0, double master = 0.0,
                          const juce::String& extra = {})
{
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

const char* const brighterDirection = R"(, "bank": {"directions": [
    {"name": "brighter", "why": "Opens the filter.", "phrases": ["brighter"], "changes": [{"target": "filter1.cutoff", "to": 5000}]},
    {"name": "glassy", "why": "More glass.", "phrases": ["glassy"], "changes": [{"target": "filter1.cutoff", "to": 9000}]}]})";

double paramOf (const juce::var& document, const juce::String& id, const juce::String& param)
{
    auto v = commands::findModule (document, id).module.getProperty ("params", {}).getProperty (param, {});
    return v.isObject() ? (double) v.getProperty ("value", {}) : (double) v;
}

double masterOf (const juce::var& document)
{
    return (double) document.getProperty ("master_gain_db", 0.0);
}

// A dispatcher for the tests: the existing change operations for qualities and settings, and
// a few edits of its own for what those do not cover yet.
commands::ChangeResult testDispatch (const juce::var& document, const commands::Change& change)
{
    if (change.quality && change.target == "louder")
    {
        commands::ChangeResult r;
        r.patch = commands::copyDocument (document);
        r.patch.getDynamicObject()->setProperty ("master_gain_db", masterOf (document) + 6.0 * change.strength);
        r.title = "Louder";
        r.addPath ("master_gain_db");
        return r;
    }
    if (change.quality)
        return commands::applyQuality (document, commands::findQuality (change.target), change);
    if (change.setting.isNotEmpty())
    {
        commands::ChangeResult working;
        working.patch = commands::copyDocument (document);
        return commands::changeSetting (working, change);
    }
    return commands::refuse ({});
}

struct ProcessorAssistant : public test::ProcessorFixture
{
    commands::ScopedChangeServices services { { {}, testDispatch, {}, {} } };
    std::unique_ptr<ProcessorCascadeHost> host;

    void SetUp() override
    {
        test::ProcessorFixture::SetUp();
        host = std::make_unique<ProcessorCascadeHost> (*processor);
    }

    void load (const juce::String& text) { ASSERT_TRUE (processor->loadPatchText (text, {}, true)); }
    juce::var now() const { return cloneVar (processor->current.document); }

    // A change that writes the given document, through the processor's own applyChange.
    bool applyDocument (const juce::var& document, const juce::StringArray& paths, juce::String& message)
    {
        commands::ScopedChangeServices fixed ({ {}, [document, paths] (const juce::var&, const commands::Change&)
                                                {
                                                    commands::ChangeResult r;
                                                    r.patch = commands::copyDocument (document);
                                                    r.changedPaths = paths;
                                                    return r;
                                                },
                                                {}, {} });
        commands::Change change;
        change.kind = commands::ChangeKind::set;
        return processor->applyChange (change, message);
    }
};

//==============================================================================
TEST_F (ProcessorAssistant, HostReadsThePlayingPatch)
{
    load (filterPatch());
    auto copy = host->patch();
    copy.getDynamicObject()->setProperty ("name", "Edited copy");
    EXPECT_EQ (host->patch().getProperty ("name", {}).toString(), "Filtered");
    EXPECT_EQ (processor->current.patch.name, "Filtered");
    EXPECT_TRUE (host->directions().empty());

    const int loads = host->changeCount();
    EXPECT_FALSE (host->loadSound ("no such sound"));
    EXPECT_EQ (host->changeCount(), loads);
    ASSERT_TRUE (host->newPatch());
    EXPECT_EQ (host->changeCount(), loads + 1);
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
    message.clear();
    EXPECT_FALSE (host->runEdit ([] (const juce::var&) { return commands::refuse ("Not today."); }, message));
    EXPECT_EQ (message, "Not today.");
    message.clear();
    EXPECT_FALSE (host->runEdit ([] (const juce::var&) { return commands::ChangeResult {}; }, message));
    EXPECT_FALSE (message.isEmpty());
    EXPECT_TRUE (processor->undoStack.empty());
    EXPECT_EQ (processor->lastCommand.serial, 0);

    message.clear();
    ASSERT_TRUE (host->runEdit (
        [] (const juce::var& document)
        {
            commands::ChangeResult r;
            r.patch = document;
            commands::findModule (r.patch, "filter1").module.getProperty ("params", {}).getDynamicObject()->setProperty ("cutoff", 3000);
            r.title = "Opened";
            r.explanation = "The filter opens.";
            r.addPath ("filter1.cutoff");
            return r;
        },
        message));
    const auto& record = processor->lastCommand;
    EXPECT_EQ (record.name, "command");
    EXPECT_EQ (record.title, "Opened");
    EXPECT_EQ (record.text, "The filter opens.");
    EXPECT_EQ (record.changedPaths, juce::StringArray ({ "filter1.cutoff" }));
    EXPECT_EQ (record.serial, 1);
    EXPECT_TRUE (record.isCommand);
    EXPECT_FALSE (record.fromPanel);
    EXPECT_EQ (toJsonText (record.before), start);
    EXPECT_DOUBLE_EQ (paramOf (record.after, "filter1", "cutoff"), 3000.0);
    EXPECT_EQ (processor->undoStack.size(), 1u);
    EXPECT_EQ (host->lastCommand().title, "Opened");

    ASSERT_TRUE (host->undo());
    EXPECT_EQ (toJsonText (now()), start);
}

TEST_F (ProcessorAssistant, WithoutADispatcherAChangeIsRefused)
{
    load (filterPatch());
    commands::ScopedChangeServices none ({ {}, [] (const juce::var&, const commands::Change&) { return commands::refuse ({}); }, {}, {} });
    commands::Change change;
    juce::String message;
    EXPECT_FALSE (host->applyChange (change, message));
    EXPECT_EQ (message, "Not a change MARLIN can make.");
    EXPECT_TRUE (processor->undoStack.empty());
}

TEST_F (ProcessorAssistant, AdjustMasterLevel)
{
    struct Case
    {
        double before, master, delta;
        double expected;
        bool note;
    };
    const Case cases[] = {
        { 0.0, 11.5, 2.0, 12.0, true },  { 0.0, 3.0, 0.04, 3.0, false }, { 0.0, -20.0, -9.0, -24.0, true },
        { 0.0, 1.0, -1.26, -0.3, true }, { 3.0, 2.0, 1.0, 3.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.master) + " + " + juce::String (c.delta));
        const auto before = juce::JSON::parse (R"({"master_gain_db": )" + juce::String (c.before) + "}");
        commands::ChangeResult result;
        result.patch = juce::JSON::parse (R"({"master_gain_db": )" + juce::String (c.master) + "}");
        MarlinProcessor::adjustMasterLevel (before, result, "Note.", c.delta);
        EXPECT_NEAR (masterOf (result.patch), c.expected, 1.0e-9);
        EXPECT_EQ (result.changedPaths.contains ("master_gain_db"), std::abs (c.expected - c.master) > 0.0);
        EXPECT_EQ (result.notes.contains ("Note."), c.note);
    }
}
} // namespace
} // namespace kt
