/*
 * Drives the editor content's edit calls on a real processor and checks what they leave in the
 * patch, the engine generation, the host parameters and the content's own state. Edits go in
 * through content, and results are read back through processor and probe(). No test body here runs
 * the message loop itself, so what is expected after an edit must be done by the time the call
 * returns.
 */
#include "ContentFixture.h"

#include "patch/ModuleDesc.h"

namespace kt
{
using test::ContentFixture;

namespace
{
int countOf (const Patch& patch, const juce::String& type)
{
    int n = 0;
    for (const auto& m : patch.modules)
        n += m.type == type ? 1 : 0;
    return n;
}

// An unknown type records a failure and yields the first descriptor, so the caller still gets a
// reference and the test runs on.
const ModuleDesc& descOf (const juce::String& type)
{
    for (const auto& d : moduleDescs())
        if (d.type == type)
            return d;
    ADD_FAILURE() << type;
    return moduleDescs().front();
}
} // namespace

TEST_F (ContentFixture, AnEditIsSynchronisedBeforeTheCallReturns)
{
    const int before = probe().seenChangeCount;
    ASSERT_EQ (before, processor->engineGeneration());
    content->editPatch (masterLevel (-7.5));
    // No message loop ran: the processor's notification reached the content inside the call.
    EXPECT_EQ (processor->currentPatch().patch.masterGainDb, -7.5f);
    EXPECT_EQ (probe().seenChangeCount, processor->engineGeneration());
    // Equality alone would also hold if neither counter had moved; this shows that the edit
    // changed the generation.
    EXPECT_NE (probe().seenChangeCount, before);
    EXPECT_EQ (probe().statusTags.status, "STATUS: EDITED");
    EXPECT_TRUE (probe().patchSelector.detail.endsWith ("edited"));
    EXPECT_EQ (probe().canvas.patch, &processor->currentPatch().patch);
}

TEST_F (ContentFixture, ARefusedEditShowsTheErrorAndTheGraphSnapsBack)
{
    const auto name = processor->currentPatch().patch.name;
    const int generation = processor->engineGeneration();
    ASSERT_FALSE (probe().canvas.nodes.empty());
    const auto placed = probe().canvas.nodes[0].bounds;
    probe().canvas.nodes[0].bounds = placed.withPosition (9999.0f, 9999.0f); // as a gesture would leave it

    content->editPatch (breaksThePatch());
    EXPECT_EQ (processor->engineGeneration(), generation);
    EXPECT_EQ (processor->currentPatch().patch.name, name);
    const auto cross = juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x97 "));
    EXPECT_TRUE (probe().statusText.startsWith (cross));
    EXPECT_EQ (probe().statusText, cross + probe().statusTooltip);
    EXPECT_FALSE (probe().statusTooltip.isEmpty());
    EXPECT_EQ (probe().statusTags.status, probe().statusText);
    // Compared as an exact sum, so clockMs must read the same here as it did during the edit.
    EXPECT_EQ (probe().statusUntil, clockMs + 7000);
    EXPECT_EQ (probe().canvas.nodes[0].bounds, placed);
    EXPECT_EQ (probe().canvas.patch, &processor->currentPatch().patch);
    // The change's key is kept and names nothing at the next synchronisation.
    EXPECT_EQ (probe().selectionKey, "gone");
    content->editPatch (masterLevel (-2.0));
    EXPECT_EQ (probe().selection.kind, 0);
}

TEST_F (ContentFixture, RemovingAMacroShiftsTheLaterHostParametersDown)
{
    loadText (patchWithMacros (5));
    // Eight different values, 0.1 to 0.8, let a shifted value be told from its neighbour. None is
    // 0, which is what the last parameter must fall to.
    for (int i = 0; i < 8; ++i)
        processor->macroParameter (i)->setValueNotifyingHost (0.1f * (float) (i + 1));
    const auto valueOf = [this] (int i) { return processor->macroParameter (i)->getValue(); };
    std::array<float, 8> before {};
    for (int i = 0; i < 8; ++i)
        before[(size_t) i] = valueOf (i);

    // The cases run in order on one patch and before is not read again, so the first must leave
    // all eight values alone for the second to start from them.
    const struct
    {
        int remove;
        size_t macrosAfter;
        bool shifts;
    } cases[] = {
        { 7, 5, false }, // no eighth macro: nothing changes
        { 2, 4, true },  // the third of five
    };
    for (const auto& c : cases)
    {
        content->removeMacro (c.remove);
        EXPECT_EQ (processor->currentPatch().patch.macros.size(), c.macrosAfter) << c.remove;
        for (int i = 0; i < 8; ++i)
        {
            float expected = before[(size_t) i];
            // Removing index 2 leaves parameters 0 and 1 alone, gives 2 the old value of 3 (0.4),
            // and so on up to 6, which takes 0.8; 7 has no successor and drops to 0. The shift
            // runs through all eight, even past the last macro.
            if (c.shifts && i >= c.remove)
                expected = i < 7 ? before[(size_t) i + 1] : 0.0f;
            EXPECT_FLOAT_EQ (valueOf (i), expected) << "remove " << c.remove << ", parameter " << (i + 1);
        }
    }
}

TEST_F (ContentFixture, AddingMacrosStopsAtEightAndTheFirstIsSelectedAndLinking)
{
    loadText (patchWithMacros (8));
    const auto depth = processor->history().undoSteps().size();
    content->addMacro();
    EXPECT_EQ (processor->currentPatch().patch.macros.size(), 8u);
    // An add that is refused must not leave an undo step behind.
    EXPECT_EQ (processor->history().undoSteps().size(), depth);

    loadText (patchWithMacros (0));
    content->addMacro();
    ASSERT_EQ (processor->currentPatch().patch.macros.size(), 1u);
    EXPECT_EQ (probe().selection.kind, 2);
    EXPECT_EQ (probe().selection.macro, 0);
    EXPECT_EQ (probe().selectionKey, "macro:" + processor->currentPatch().patch.macros[0].id);
    EXPECT_EQ (probe().canvas.linkingMacro, 0);
    EXPECT_TRUE (probe().macroKnobs[0]->linking);
    EXPECT_TRUE (probe().macroKnobs[0]->selected);
    auto* first = processor->macroParameter (0);
    // getValue is normalised, so 0.5 in the parameter's own units goes through its range first.
    EXPECT_FLOAT_EQ (first->getValue(), first->convertTo0to1 (0.5f));
}

TEST_F (ContentFixture, StopReleasesEveryChannelsNotesAndRaisesTheRequest)
{
    auto& keys = processor->keyboardState();
    keys.noteOn (1, 60, 0.8f);
    keys.noteOn (5, 64, 0.8f);
    keys.noteOn (16, 67, 0.8f);
    // Held notes alone do not raise the request, so the check at the end depends on stopAllSound.
    EXPECT_FALSE (processor->midiFrontEnd().isStopAllPending());
    content->stopAllSound();
    // The mask has one bit per channel, so one query per note covers all sixteen.
    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (keys.isNoteOnForChannels (0xffff, note)) << note;
    EXPECT_TRUE (processor->midiFrontEnd().isStopAllPending());
}

TEST_F (ContentFixture, QuickCommandsAddTheModuleAndTheCanvasShowsIt)
{
    const struct
    {
        const char* what;
        juce::String type;
        std::function<void (MarlinEditor::Content&)> act;
    } cases[] = {
        { "runTypedCommand", "osc", [] (MarlinEditor::Content& c) { c.runTypedCommand(); } },
        { "addAnother", "lfo", [] (MarlinEditor::Content& c) { c.addAnother (descOf ("lfo")); } },
    };
    for (const auto& c : cases)
    {
        const int before = countOf (processor->currentPatch().patch, c.type);
        const auto nodesBefore = probe().canvas.nodes.size();
        c.act (*content);
        const auto& patch = processor->currentPatch().patch;
        EXPECT_EQ (countOf (patch, c.type), before + 1) << c.what;
        EXPECT_EQ (probe().canvas.nodes.size(), nodesBefore + 1) << c.what;
        // Relies on a new module being appended last; patch is bound after the act, so it refers
        // to the edited one.
        const auto& added = patch.modules.back();
        EXPECT_GE (probe().canvas.nodeOfModule (added.id), 0) << c.what;
        EXPECT_NE (probe().statusTags.status, "Could not add it") << c.what;
    }
}
} // namespace kt
