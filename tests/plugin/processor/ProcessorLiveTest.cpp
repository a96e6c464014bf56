/*
 * Checks live edits of a loaded sound: parameter values, module bypass and modulation amounts
 * written straight to a processor. A write can show up in three places, the patch struct, its JSON
 * document and the graph of the installed engine, and the tests read these back through the
 * fixture's helpers. Engine pointer, engine generation, live edit count and undo list are noted
 * before a write and compared after it, which tells a write in place from one that installs a new
 * engine. Two tests load patches of their own; the others start from the one that SetUp loads.
 */
#include "patch/SourceNames.h"
#include "ProcessorTestSupport.h"
#include "dsp/blocks/Wavetable.h"
#include "dsp/effects/ReverbFx.h"
#include "support/AllocCounter.h"

namespace kt
{
namespace
{
using test::midiOf;
using test::noteOn;

// Voice modules osc1, filt, env1, amp, out; master effect verb; send s1 with echo.
const char* const livePatch = R"({"name": "Live", "modules": [
    {"id": "osc1", "type": "osc", "params": {"wave": "saw", "unison": 3}},
    {"id": "filt", "type": "filter", "params": {"cutoff": {"value": 800, "why": "dark"}, "drive": 2}},
    {"id": "env1", "type": "env"},
    {"id": "amp", "type": "vca"},
    {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "filt"}, {"from": "filt", "to": "amp"}, {"from": "amp", "to": "out"}],
  "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}, {"from": "env1", "to": "filt.cutoff", "amount": 2}],
  "fx": [{"id": "verb", "type": "reverb"}],
  "sends": [{"id": "s1", "fx": [{"id": "echo", "type": "delay"}]}]})";

// The numbers are chain, send and module, in that order. Chain 0 holds the voice modules, 1 the
// master effects and 2 the effects of a send. The module number is a position in the patch's list:
// amp is 3 because env1 takes 2. Reordering livePatch means changing these too.
const ParamTarget osc1 { 0, 0, 0 }, filt { 0, 0, 1 }, amp { 0, 0, 3 }, out { 0, 0, 4 };
const ParamTarget verb { 1, 0, 0 }, echo { 2, 0, 0 };

// Gives the tests one ParamTarget seen from the patch, the document and the running graph. The
// helpers ask the processor again at every call and cache nothing, so they stay right after an
// undo or a new engine.
class LiveSettings : public test::ProcessorFixture
{
public:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        ASSERT_TRUE (processor->loadPatchText (livePatch, {}, true)) << processor->patchNotices().joinIntoString ("\n");
    }

    // Follows a target into the graph of the engine installed at this moment. The reference
    // belongs to that graph, so fetch it again after a write that may install another engine
    // instead of keeping one from before.
    const GraphModule& runtime (const ParamTarget& t)
    {
        auto& g = *processor->installedEngine()->compiledGraph();
        if (t.chain == 0)
            return g.modules[(size_t) t.module];
        if (t.chain == 1)
            return g.masterFx[(size_t) t.module];
        // Only this chain looks at the send number; the two above ignore it, which is why their
        // targets carry a plain 0 there.
        return g.sends[(size_t) t.send].fx[(size_t) t.module];
    }

    // Dereferences what findModule returns, so the target has to exist in the current patch. The
    // tests for missing modules therefore pass their targets straight to the processor.
    const PatchModule& patchModule (const ParamTarget& t) { return *findModule (processor->currentPatch(), t); }

    // A module without a params object, or one that lacks this id, gives a void var, because each
    // getProperty falls back to an empty default. A parameter that carries a why comes back as the
    // whole object, and the caller has to take its value out.
    juce::var documentParam (const ParamTarget& t, const juce::String& id)
    {
        return chainVar (processor->currentPatch().document, t).getProperty ("params", {}).getProperty (id, {});
    }

    int indexOf (const ParamTarget& t, const juce::String& id) { return patchModule (t).desc->paramIndex (id); }
};

TEST_F (LiveSettings, AWriteReachesPatchDocumentAndRunningGraphWithoutARebuild)
{
    struct Case
    {
        const char* what;
        ParamTarget target;
        const char* param;
        float value;
        float stored;       // in the patch and the graph
        juce::var document; // the value under "params" (or its "value" when it carries a why)
    };
    // Limits apply to the stored number, rounding only to the document: character 1.4 stays 1.4 in
    // patch and graph but is written as the choice at 1, while 2.6 and 7 are both cut to the
    // maximum of 2. Drive 3.00005 is near enough to 3 to be written as a whole number, 3.2 is not.
    // A toggle keeps its raw number as well and becomes a bool only in the document.
    const Case cases[] = {
        { "past the maximum", filt, "cutoff", 25000.0f, 20000.0f, juce::var ((juce::int64) 20000) },
        { "choice rounded", filt, "character", 1.4f, 1.4f, "clean" },
        { "choice rounded up to the third", filt, "character", 2.6f, 2.0f, "acid" },
        { "choice past the last", filt, "character", 7.0f, 2.0f, "acid" },
        { "nearly whole", filt, "drive", 3.00005f, 3.00005f, juce::var ((juce::int64) 3) },
        { "fraction", filt, "drive", 3.2f, 3.2f, juce::var (3.2) },
        { "toggle off", osc1, "track", 0.2f, 0.2f, false },
        { "toggle on", osc1, "track", 0.7f, 0.7f, true },
        { "no params object yet", amp, "gain", 0.25f, 0.25f, juce::var (0.25) },
        { "master effect", verb, "size", 0.7f, 0.7f, juce::var (0.7) },
        { "send effect", echo, "feedback", 0.5f, 0.5f, juce::var (0.5) },
    };

    auto* const engineBefore = processor->installedEngine();
    const int generation = processor->engineGeneration();
    const auto undoEntries = processor->history().undoSteps().size();
    for (const auto& c : cases)
    {
        const int index = indexOf (c.target, c.param);
        ASSERT_GE (index, 0) << c.param;
        const int changes = processor->liveEditCount();
        const auto writes = processor->installedEngine()->compiledGraph()->paramVersion;

        processor->setParameterValue (c.target, index, c.value);

        EXPECT_FLOAT_EQ (patchModule (c.target).values[(size_t) index], c.stored) << c.what;
        EXPECT_FLOAT_EQ (runtime (c.target).values[(size_t) index], c.stored) << c.what;
        // One step per write, no more and no less: a value changed without the counter moving
        // fails here, and so does a write that counts twice.
        EXPECT_EQ (processor->installedEngine()->compiledGraph()->paramVersion, writes + 1) << c.what;
        auto stored = documentParam (c.target, c.param);
        // This parameter was loaded as an object with a value and a why. The write may replace
        // only the value inside it, so the two are checked apart.
        if (c.target.module == filt.module && juce::String (c.param) == "cutoff")
        {
            EXPECT_EQ (stored.getProperty ("why", {}).toString(), "dark") << "the why text stays";
            stored = stored.getProperty ("value", {});
        }
        EXPECT_EQ (stored, c.document) << c.what << ": " << stored.toString();
        // A juce::var holding 3 equals one holding 3.0, so the comparison above cannot tell a
        // whole number from a fraction. The type checks pin down how the value will look as JSON.
        EXPECT_EQ (stored.isDouble(), c.document.isDouble()) << c.what;
        EXPECT_EQ (stored.isBool(), c.document.isBool()) << c.what;
        EXPECT_EQ (processor->liveEditCount(), changes + 1) << c.what;
    }
    EXPECT_TRUE (processor->isEdited());
    EXPECT_EQ (processor->installedEngine(), engineBefore) << "no new engine";
    EXPECT_EQ (processor->engineGeneration(), generation);
    EXPECT_EQ (processor->history().undoSteps().size(), undoEntries) << "live writes push no undo entry";
    // The eleven writes raised the edit count but left the snapshot's count behind. Switching a
    // bypass brings the two level at once, as the bypass test below checks.
    EXPECT_NE (processor->stateBlob().snapshotChangeCount(), processor->liveEditCount()) << "the timer refreshes the snapshot later";
}

TEST_F (LiveSettings, WritesToMissingModulesOrParametersOnlyCountAsChanges)
{
    const auto before = toJsonText (processor->currentPatch().document);
    // In order: a voice module past the last one, a negative module, a send the patch lacks, and a
    // master effect past the only one.
    const ParamTarget missing[] = { { 0, 0, 9 }, { 0, 0, -1 }, { 2, 3, 0 }, { 1, 0, 5 } };
    for (const auto& t : missing)
        processor->setParameterValue (t, 0, 0.5f);
    processor->setParameterValue (filt, -1, 0.5f);
    processor->setParameterValue (filt, 40, 0.5f);
    EXPECT_EQ (toJsonText (processor->currentPatch().document), before);
    // Four missing modules and two parameter numbers out of range make six: a write counts whether
    // or not it finds its place. The sum also relies on the count being 0 after the load in SetUp.
    EXPECT_EQ (processor->liveEditCount(), 6);
    EXPECT_TRUE (processor->isEdited());
}

TEST_F (LiveSettings, TheWavetableNumberIsBuiltWhenChosen)
{
    ASSERT_TRUE (processor->loadPatchText (R"({"name": "Tables", "modules": [
        {"id": "wt", "type": "wavetable"}, {"id": "env1", "type": "env"}, {"id": "amp", "type": "vca"},
        {"id": "out", "type": "output"}],
      "connections": [{"from": "wt", "to": "amp"}, {"from": "amp", "to": "out"}],
      "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}]})",
                                           {}, true));
    // Tables are built once per process and kept: choose one that nothing has built yet, so that
    // the test means the same whatever ran before it (the highest first, which few sounds use).
    int table = dsp::wavetableCount - 1;
    // Stops at 1, so table 0 is never picked. If table 1 turns out to be built as well, nothing is
    // left to observe and the test skips itself.
    while (table > 1 && dsp::builtWavetable (table) != nullptr)
        --table;
    if (dsp::builtWavetable (table) != nullptr)
        GTEST_SKIP() << "every table has been built in this process already";
    // The wavetable is module 0 of this patch and its table is parameter 0. A value 0.3 below the
    // number still rounds to it (for table 7, 6.7 gives 7), so a write that cut off the fraction
    // would build and name the table before it.
    processor->setParameterValue ({ 0, 0, 0 }, 0, (float) table - 0.3f);
    EXPECT_NE (dsp::builtWavetable (table), nullptr);
    EXPECT_EQ (documentParam ({ 0, 0, 0 }, "table").toString(), kt::wavetableNames()[table]);
}

// The reverb is built with the network of its type only; the other one is made when a live edit
// first chooses it, on this thread and before the value reaches the audio thread, which then plays
// it without allocating and without a rebuild.
TEST_F (LiveSettings, TheReverbOfTheOtherTypeIsMadeWhenChosen)
{
    prepare();
    const int type = indexOf (verb, "type");
    auto* engine = processor->installedEngine();
    // Borrowed from the engine, which owns the effect. The pointer stays usable through the test
    // only because the edit below keeps the same engine, and that is checked before the pointer is
    // used again.
    const auto* reverb = dynamic_cast<const ReverbFx*> (engine->masterEffects()[0].get());
    ASSERT_NE (reverb, nullptr);
    ASSERT_FALSE (ReverbFx::isPlateType (runtime (verb).values[(size_t) type])) << "the catalogue's reverb is a hall";
    EXPECT_TRUE (reverb->holdsHall());
    EXPECT_FALSE (reverb->holdsPlate());
    run (midiOf ({ { noteOn (60), 0 }, { noteOn (64), 0 } }));

    const int generation = processor->engineGeneration();
    // Value 0 selects a plate. The missing network has to be added inside the reverb that is
    // already running, and the hall stays beside it, so both are held afterwards.
    processor->setParameterValue (verb, type, 0.0f);
    EXPECT_EQ (processor->installedEngine(), engine);
    EXPECT_EQ (processor->engineGeneration(), generation);
    EXPECT_EQ (processor->installedEngine()->masterEffects()[0].get(), reverb) << "the same instance goes on";
    EXPECT_TRUE (reverb->holdsPlate() && reverb->holdsHall());

    float peak = 0.0f;
    {
        // The guard spans just the eight blocks, after the edit has done its allocating. Moving
        // the edit inside this scope would count the making of the plate.
        test::AllocGuard guard;
        for (int b = 0; b < 8; ++b)
            peak = std::max (peak, run());
        EXPECT_EQ (guard.count(), 0u);
    }
    EXPECT_TRUE (reverb->playingPlate());
    EXPECT_GT (peak, 0.0f);
}

TEST_F (LiveSettings, TheFirstOscillatorSpreadReinstallsThePatchOnce)
{
    const int spread = indexOf (osc1, "spread");
    const int generation = processor->engineGeneration();
    // The graph starts without spread, and writing 0 leaves it so. The step to 0.1 is the one that
    // raises the generation; 0.4 then goes into the new graph in place.
    processor->setParameterValue (osc1, spread, 0.0f);
    EXPECT_EQ (processor->engineGeneration(), generation) << "no spread yet";
    processor->setParameterValue (osc1, spread, 0.1f);
    EXPECT_EQ (processor->engineGeneration(), generation + 1);
    // Reads the graph of the newly installed engine, so the value that caused the reinstall must
    // have been carried over into it.
    EXPECT_FLOAT_EQ (runtime (osc1).values[(size_t) spread], 0.1f);
    EXPECT_FLOAT_EQ (patchModule (osc1).values[(size_t) spread], 0.1f);
    processor->setParameterValue (osc1, spread, 0.4f);
    EXPECT_EQ (processor->engineGeneration(), generation + 1) << "the graph has spread now";
    EXPECT_FLOAT_EQ (runtime (osc1).values[(size_t) spread], 0.4f);

    // Other parameters and chains never reinstall.
    processor->setParameterValue (filt, indexOf (filt, "resonance"), 0.5f);
    EXPECT_EQ (processor->engineGeneration(), generation + 1);
}

TEST_F (LiveSettings, BypassIsOneUndoStepAndReachesTheGraph)
{
    struct Case
    {
        ParamTarget target;
        bool bypassed;
        bool changes;
    };
    // Rows build on each other: the filter goes on and then off again, and the reverb and the
    // delay stay bypassed to the end. The output accepts the call but never becomes bypassed.
    const Case cases[] = {
        { filt, true, true }, { filt, false, true }, { verb, true, true }, { echo, true, true }, { out, true, false },
    };
    int messages = 0;
    struct Counter : juce::ChangeListener
    {
        int& count;
        explicit Counter (int& c) : count (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter (messages);
    processor->addChangeListener (&counter);

    for (const auto& c : cases)
    {
        // Cleared for every row, so that the check further down shows this call marking the patch
        // as edited, and not an earlier one.
        processor->setEditedForTesting (false);
        const auto before = toJsonText (processor->currentPatch().document);
        const auto undoEntries = processor->history().undoSteps().size();
        messages = 0;

        processor->setModuleBypass (c.target, c.bypassed);
        test::pumpMessages (5);

        const bool expected = c.changes && c.bypassed;
        EXPECT_EQ (patchModule (c.target).bypass, expected);
        EXPECT_EQ (runtime (c.target).bypass, expected);
        const auto moduleVar = chainVar (processor->currentPatch().document, c.target);
        // Not bypassed is written as no property at all, so switching the filter back off has to
        // remove the key instead of storing false.
        EXPECT_EQ (moduleVar.hasProperty ("bypass"), expected);
        if (! c.changes)
        {
            EXPECT_EQ (toJsonText (processor->currentPatch().document), before);
        }
        // Holds for the output row too: a switch that alters nothing still pushes a step, with the
        // unchanged document as its text. The undo calls at the end count on this.
        EXPECT_EQ (processor->history().undoSteps().size(), undoEntries + 1);
        EXPECT_EQ (processor->history().undoSteps().back().text, before);
        EXPECT_TRUE (processor->isEdited());
        EXPECT_EQ (processor->stateBlob().snapshotChangeCount(), processor->liveEditCount()) << "the snapshot is refreshed at once";
        EXPECT_EQ (messages, 1);
    }
    // The counter is a local object that refers to a local int, so it has to leave the processor's
    // list before both go out of scope.
    processor->removeChangeListener (&counter);

    ASSERT_TRUE (processor->undo()); // the output switch, which changed nothing
    EXPECT_TRUE (processor->currentPatch().patch.sends[0].fx[0].bypass);
    // The second undo takes back the delay's switch, the last row that changed anything.
    ASSERT_TRUE (processor->undo());
    EXPECT_FALSE (processor->currentPatch().patch.sends[0].fx[0].bypass);
}

TEST_F (LiveSettings, BypassingTheArpeggiatorReleasesTheHeldNotes)
{
    // Adds the arpeggiator by replacing the literal end of the module list, so this text must
    // match what simplePatch writes. Coming after the output, it gets module number 4, which the
    // bypass call and the last check use.
    ASSERT_TRUE (processor->loadPatchText (test::simplePatch ("Arp", 150.0f).replace (
                                               R"({"id": "out", "type": "output"}])",
                                               R"({"id": "out", "type": "output"}, {"id": "arp", "type": "arp"}])"),
                                           {}, true))
        << processor->patchNotices().joinIntoString ("\n");
    prepare();
    run (midiOf ({ { noteOn (60), 0 }, { noteOn (64), 0 } }));
    run();
    ASSERT_FALSE (processor->installedEngine()->arpeggiator().heldKeys().empty());
    processor->setModuleBypass ({ 0, 0, 4 }, true);
    // No block runs between the switch and these checks, so the call itself has to let the keys
    // go.
    EXPECT_TRUE (processor->installedEngine()->arpeggiator().heldKeys().empty());
    EXPECT_TRUE (processor->installedEngine()->heldNotes().empty());
    EXPECT_TRUE (processor->installedEngine()->compiledGraph()->modules[4].bypass);
}

TEST_F (LiveSettings, ModulationAmountsKeepTheirPrecisionOutsideTheDocument)
{
    auto* const engineBefore = processor->installedEngine();
    processor->setModulationAmount (1, 0.12345f);
    EXPECT_FLOAT_EQ (processor->currentPatch().patch.modulations[1].amount, 0.12345f);
    // The document keeps three decimals, 0.12345 becoming 0.123, while patch and graph hold the
    // full number.
    EXPECT_EQ ((double) processor->currentPatch().document["modulations"][1]["amount"], 0.123);
    // routeRefs is indexed like the patch's modulations and leads to the module and slot where the
    // running graph keeps the amount.
    const auto& ref = processor->installedEngine()->compiledGraph()->routeRefs[1];
    EXPECT_FLOAT_EQ (ref.module->routes[(size_t) ref.index].amount, 0.12345f);
    EXPECT_EQ (processor->installedEngine(), engineBefore);

    const auto before = toJsonText (processor->currentPatch().document);
    const int changes = processor->liveEditCount();
    // The patch has modulations 0 and 1, so these numbers lie just outside on both sides. They
    // change nothing in the document but still count as two edits.
    processor->setModulationAmount (-1, 0.5f);
    processor->setModulationAmount (2, 0.5f);
    EXPECT_EQ (toJsonText (processor->currentPatch().document), before);
    EXPECT_EQ (processor->liveEditCount(), changes + 2);
    EXPECT_TRUE (processor->isEdited());
}

TEST_F (LiveSettings, TheValueADoubleClickPutsBackIsTheLoadedOneOrTheDefault)
{
    const int cutoff = indexOf (filt, "cutoff");
    processor->setParameterValue (filt, cutoff, 5000.0f);
    // The live value is 5000 by now; what comes back is the 800 from the loaded text.
    EXPECT_FLOAT_EQ (processor->parameterValue (filt, cutoff), 800.0f);
    EXPECT_FLOAT_EQ (processor->parameterValue (verb, indexOf (verb, "size")), 0.32f) << "default as loaded";
    EXPECT_EQ (processor->parameterValue (filt, -1), 0.0f);
    EXPECT_EQ (processor->parameterValue (filt, 40), 0.0f);
    EXPECT_EQ (processor->parameterValue ({ 0, 0, 12 }, 0), 0.0f);

    // A module added after loading, and one whose type changed under the same id.
    auto document = cloneVar (processor->currentPatch().document);
    auto* modules = document["modules"].getArray();
    modules->getReference (1).getDynamicObject()->setProperty ("type", "drive");
    modules->getReference (1).getDynamicObject()->removeProperty ("params");
    document["modulations"].getArray()->remove (1); // the drive has no cutoff
    juce::DynamicObject::Ptr extra = new juce::DynamicObject();
    extra->setProperty ("id", "filt2");
    extra->setProperty ("type", "filter");
    juce::DynamicObject::Ptr params = new juce::DynamicObject();
    params->setProperty ("cutoff", 300);
    extra->setProperty ("params", params.get());
    modules->add (extra.get());
    juce::String message;
    ASSERT_TRUE (processor->applyPatchVar (document, message)) << message;

    // The loaded filter had a drive of 2 under this same id. The answer is the new type's default
    // of 12, so a loaded value counts only while the type still matches.
    EXPECT_FLOAT_EQ (processor->parameterValue (filt, indexOf (filt, "drive")), 12.0f);
    const ParamTarget added { 0, 0, 5 };
    // The edit set this cutoff to 300, but the module was not in the loaded patch, so the default
    // of 2000 comes back.
    EXPECT_FLOAT_EQ (processor->parameterValue (added, indexOf (added, "cutoff")), 2000.0f);
}
} // namespace
} // namespace kt
