/*
 * Drives the editor's content through loads, edits, undo and a failed load, and checks that what
 * it shows follows the processor. Steps within a test share one processor and run in order, so
 * each starts from the state the one before left. Changes made on the processor reach the content
 * as posted messages and need a pump, while editPatch is expected to show its result at once.
 * Message times are measured on the fixture's clockMs, which the test moves by hand.
 */
#include "ContentFixture.h"

namespace kt
{
using test::ContentFixture;

TEST_F (ContentFixture, EveryProcessorChangeResynchronisesAndOnlyFreshOnesLayTheGraphOutAnew)
{
    const auto missing = home.folder.getChildFile ("no such patch.json").getFullPathName();
    const struct
    {
        const char* what;
        std::function<void (ContentFixture&)> act;
        // True where the view is expected to be fitted again, which the loop sees as a pan that
        // left its marker value of 777, 333.
        bool fresh;
        const char* status;
    } steps[] = {
        { "a program jump", [] (ContentFixture& f) { f.processor->loadProgram (3); }, true, "STATUS: READY" },
        { "an edit", [] (ContentFixture& f) { f.content->editPatch (masterLevel (-3.0)); }, false, "STATUS: EDITED" },
        // Back to the patch as loaded: nothing is edited, and the graph lays itself out anew.
        { "an undo to the unedited patch", [] (ContentFixture& f) { f.processor->undo(); }, true, "STATUS: READY" },
        { "two edits", [] (ContentFixture& f) { f.content->editPatch (masterLevel (-4.0)); f.content->editPatch (masterLevel (-5.0)); },
          false, "STATUS: EDITED" },
        { "two edits heard in one notification", [] (ContentFixture& f) {
              // As when the changes come from a host thread: one posted message for both.
              f.processor->removeChangeListener (f.content.get());
              // With the listener off, neither edit is heard by itself, and the content meets both
              // at the one message. The view is then fitted anew although the status is EDITED,
              // unlike in the step before, where editPatch keeps it.
              juce::String error;
              for (const double db : { -6.0, -8.0 })
              {
                  // The copy is taken inside the loop, so the second edit builds on the patch the
                  // first one installed.
                  auto copy = ui::copyOfDocument (f.processor->currentPatch().document);
                  masterLevel (db) (copy);
                  f.processor->applyPatchVar (copy, error);
              }
              f.processor->addChangeListener (f.content.get());
              // Sent by hand once the listener is back, since a broadcaster without listeners
              // posts nothing.
              f.processor->sendChangeMessage();
          },
          true, "STATUS: EDITED" },
        { "another bank sound", [] (ContentFixture& f) { f.processor->loadProgram (0); }, true, "STATUS: READY" },
        { "a reload of the same sound, unedited", [] (ContentFixture& f) { f.processor->loadProgram (0); }, true, "STATUS: READY" },
        { "a failed load", [&missing] (ContentFixture& f) { f.processor->openPatchFile (missing); }, false, "LOAD FAILED" },
    };
    for (const auto& step : steps)
    {
        const auto nameBefore = processor->currentPatch().patch.name;
        // A view the user has moved: only a fresh patch fits it again.
        probe().canvas.pan = { 777.0f, 333.0f };
        probe().canvas.userMovedView = true;
        step.act (*this);
        pump();
        // Equal counts mean the content has taken in the newest state, even where two edits came
        // in one message.
        EXPECT_EQ (probe().seenChangeCount, processor->engineGeneration()) << step.what;
        // The canvas points at the processor's patch and not at a copy, so it must hold the
        // address of the patch now installed.
        EXPECT_EQ (probe().canvas.patch, &processor->currentPatch().patch) << step.what;
        EXPECT_EQ (probe().canvas.pan != juce::Point<float> (777.0f, 333.0f), step.fresh) << step.what;
        EXPECT_EQ (probe().statusTags.status, step.status) << step.what;
        EXPECT_EQ (probe().patchSelector.title, processor->currentPatch().patch.name) << step.what;
        if (juce::String (step.status) == "LOAD FAILED")
        {
            EXPECT_EQ (processor->currentPatch().patch.name, nameBefore) << "the previous patch keeps playing";
            EXPECT_TRUE (probe().statusTags.getTooltip().contains (missing));
            EXPECT_TRUE (probe().statusTags.getTooltip().endsWith ("\n\nThe previous patch keeps playing."));
            EXPECT_EQ (probe().statusTags.statusColour, juce::Colour (0xffff1f1f));
        }
        else
        {
            EXPECT_EQ (probe().statusTags.statusColour, juce::Colour (0xffffd400)) << step.what;
        }
    }
}

TEST_F (ContentFixture, TransientMessagesLastTheirTimeUnlessASyncEndsThem)
{
    const struct
    {
        const char* what;
        std::function<void (MarlinEditor::Content&)> act;
        juce::uint32 ms;
        bool error;
    } cases[] = {
        // No command has run yet, so there is no direction to step along.
        { "a notice", [] (MarlinEditor::Content& c) { c.stepLastChange (1); }, 4000, false },
        { "an error", [] (MarlinEditor::Content& c) { c.editPatch (breaksThePatch()); }, 7000, true },
    };
    for (const auto& c : cases)
    {
        // Each message is shown twice: once left to run out, then cut short by a load.
        for (const bool interrupted : { false, true })
        {
            const auto start = clockMs;
            c.act (*content);
            const auto shown = probe().statusTags.status;
            EXPECT_NE (shown, "STATUS: READY") << c.what;
            EXPECT_EQ (shown.startsWith (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x97 "))), c.error) << c.what;
            EXPECT_EQ (probe().statusTags.statusColour, juce::Colour (c.error ? 0xffff1f1f : 0xffffd400)) << c.what;
            if (interrupted)
            {
                // 1000 ms is short of both 4000 and 7000, so only the load can have ended the
                // message.
                clockMs = start + 1000;
                processor->loadProgram (2); // any change of the processor ends the message
                pump();
                EXPECT_NE (probe().statusTags.status, shown) << c.what;
            }
            else
            {
                // The limit itself no longer counts: a notice is there at 3999 ms and gone at
                // 4000, an error at 6999 and 7000.
                clockMs = start + c.ms - 1;
                content->showStatus();
                EXPECT_EQ (probe().statusTags.status, shown) << c.what;
                clockMs = start + c.ms;
                content->showStatus();
                EXPECT_NE (probe().statusTags.status, shown) << c.what;
            }
            // Longer than the longest message, so nothing from this pass is still showing when the
            // next one starts.
            clockMs += 10000;
        }
    }
}

TEST_F (ContentFixture, SelectionFollowsItsKeyThroughRebuilds)
{
    const auto& modules = processor->currentPatch().patch.modules;
    ASSERT_GE (modules.size(), 3u);
    ui::Selection s;
    s.kind = 1;
    s.target.chain = 0;
    s.target.module = 2;
    // The ids are copied before the first edit, because the indices shift with it.
    const auto id = modules[2].id;
    const auto first = modules[0].id;
    content->select (s);
    EXPECT_EQ (probe().selectionKey, id);

    // The module before it goes: the selection moves with the id, and the canvas shows it.
    content->editPatch ([first] (juce::var& document) {
        removeModule (document, first);
        return juce::String();
    });
    EXPECT_EQ (probe().selection.kind, 1);
    // Module 0 went, so index 2 became 1 while the id stayed the same.
    EXPECT_EQ (probe().selection.target.module, 1);
    EXPECT_EQ (processor->currentPatch().patch.modules[1].id, id);
    EXPECT_TRUE (probe().canvas.selection == probe().selection);
    EXPECT_TRUE (probe().inspector.shownSelection() == probe().selection);

    // Its own module goes: nothing is selected, and the key stays for a later undo.
    content->editPatch ([id] (juce::var& document) {
        removeModule (document, id);
        return juce::String();
    });
    EXPECT_EQ (probe().selection.kind, 0);
    EXPECT_EQ (probe().selectionKey, id);
    processor->undo();
    pump();
    EXPECT_EQ (probe().selection.kind, 1);
    // One undo brings back only the module removed last, so the index is read from the selection
    // and not written out.
    EXPECT_EQ (processor->currentPatch().patch.modules[(size_t) probe().selection.target.module].id, id);
}

TEST_F (ContentFixture, MacroKnobsShowTheMacrosAndOneEmptySlot)
{
    const struct
    {
        int macros;
    } cases[] = { { 0 }, { 3 }, { 8 } };
    for (const auto& c : cases)
    {
        loadText (patchWithMacros (c.macros));
        for (int k = 0; k < 8; ++k)
        {
            const auto& knob = *probe().macroKnobs[(size_t) k];
            using Shows = editorparts::MacroKnob::Shows;
            // With 3 macros, knobs 0 to 2 show them, knob 3 is the empty slot and 4 to 7 show
            // nothing. With 8 macros no k equals the count, so there is no empty slot.
            const auto expected = k < c.macros ? Shows::macro : (k == c.macros ? Shows::emptySlot : Shows::nothing);
            EXPECT_EQ (knob.shows, expected) << c.macros << " macros, knob " << k;
            EXPECT_EQ (knob.isVisible(), expected != Shows::nothing) << c.macros << " macros, knob " << k;
        }
    }
}
} // namespace kt
