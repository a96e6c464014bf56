/*
 * Calls the hooks that the editor's child components expose and checks the result in the
 * processor, the view settings and the children themselves. The patch arrows and the editor's
 * timer tick are driven by hand in the same way, without mouse input or waiting for a timer. Rows
 * of the hook table share one patch and run in order, so several rely on the row before.
 */
#include "ContentFixture.h"

namespace kt
{
using test::ContentFixture;
using test::EditorFixture;

TEST_F (ContentFixture, ChildrensHooksReachTheirHandlers)
{
    loadText (patchWithMacros (2));
    auto& c = *content;
    const test::ContentProbe parts (c);
    // Reads the document and not the parsed patch, because the row that switches the wheel off
    // expects the property to be absent, not merely false.
    const auto macroEntry = [this] (int i) {
        return processor->currentPatch().document.getProperty ("macros", {})[i];
    };
    // Some rows use a hook a second time: another select or link of macro 1 switches it off again,
    // and a rename to nothing has to leave the name Big from the row before.
    const struct
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> happened;
    } rows[] = {
        { "left fold tab", [&] { parts.leftFoldTab.onClick(); }, [&] { return ! processor->viewSettings().showLeftPanel() && ! parts.inspector.isVisible() && parts.leftFoldTab.folded; } },
        { "modules fold tab", [&] { parts.modulesFoldTab.onClick(); }, [&] { return ! processor->viewSettings().showModules() && ! parts.moduleBrowser.isVisible(); } },
        { "piano switch", [&] { parts.playingBar.onPiano (false); }, [&] { return ! processor->viewSettings().showPiano() && ! parts.keyboard.isVisible(); } },
        { "hold switch", [&] { parts.playingBar.onHold (true); }, [&] { return processor->midiFrontEnd().holdsNotes(); } },
        { "computer keys switch", [&] { parts.playingBar.onKeys (true); }, [&] { return processor->viewSettings().computerKeys() && parts.playingBar.computerKeys; } },
        { "voice setting", [&] { parts.playingBar.onVoice ("glide_ms", 25.0); }, [&] { return processor->currentPatch().patch.voice.glideMs == 25.0f; } },
        { "macro select", [&] { parts.macroKnobs[1]->onSelect (1); }, [&] { return parts.selection.kind == 2 && parts.selection.macro == 1 && parts.macroKnobs[1]->selected; } },
        { "macro select again", [&] { parts.macroKnobs[1]->onSelect (1); }, [&] { return parts.selection.kind == 0; } },
        { "macro rename", [&] { parts.macroKnobs[0]->onRename (0, "Big"); }, [&] { return processor->currentPatch().patch.macros[0].name == "Big"; } },
        { "macro rename to nothing", [&] { parts.macroKnobs[0]->onRename (0, ""); }, [&] { return processor->currentPatch().patch.macros[0].name == "Big"; } },
        { "macro wheel on", [&] { parts.macroKnobs[0]->onWheel (0, true); }, [&] { return (bool) macroEntry (0).getProperty ("wheel", false); } },
        { "macro wheel off", [&] { parts.macroKnobs[0]->onWheel (0, false); }, [&] { return ! macroEntry (0).hasProperty ("wheel"); } },
        { "macro link", [&] { parts.macroKnobs[1]->onLink (1); }, [&] { return parts.canvas.linkingMacro == 1 && parts.macroKnobs[1]->linking; } },
        { "macro link again", [&] { parts.macroKnobs[1]->onLink (1); }, [&] { return parts.canvas.linkingMacro == -1 && ! parts.macroKnobs[1]->linking; } },
        { "stop button", [&] { parts.stopButton.onClick(); }, [&] { return processor->midiFrontEnd().isStopAllPending(); } },
        { "arpeggiator on", [&] { parts.playingBar.onArp ("on", true); }, [&] {
              int arps = 0;
              for (const auto& m : processor->currentPatch().patch.modules)
                  arps += m.type == "arp" ? 1 : 0;
              return arps == 1;
          } },
        { "arpeggiator on again", [&] { parts.playingBar.onArp ("on", true); }, [&] {
              // "on" is not a toggle and does not add up: with an arpeggiator already in the patch
              // the count stays 1.
              int arps = 0;
              for (const auto& m : processor->currentPatch().patch.modules)
                  arps += m.type == "arp" ? 1 : 0;
              return arps == 1;
          } },
    };
    for (const auto& row : rows)
    {
        // Nothing is pumped between act and check, so a handler has to have its effect before it
        // returns.
        row.act();
        EXPECT_TRUE (row.happened()) << row.what;
    }
}

TEST_F (ContentFixture, PatchArrowsRunThroughTheListAsOneRing)
{
    const int n = (int) processor->patchLibrary().entries.size();
    // With just two patches a step forward and a step back would land on the same entry, and the
    // directions could not be told apart.
    ASSERT_GT (n, 2);
    processor->loadProgram (n - 1);
    pump();
    // From the last entry, n - 1, one step on has to give entry 0; the step back below goes from 0
    // to n - 1.
    probe().patchSelector.onStep (1);
    pump();
    EXPECT_EQ (processor->patchOrigin().bank, processor->patchLibrary().entries[0].bank);
    probe().patchSelector.onStep (-1);
    pump();
    EXPECT_EQ (processor->patchOrigin().bank, processor->patchLibrary().entries[(size_t) n - 1].bank);
}

TEST_F (EditorFixture, TickFoldsTheCardWhenPlayingStartsAndMarksItStaleAfterOtherEdits)
{
    auto editor = makeEditor();
    auto& c = editor->getContent();
    const test::ContentProbe parts (c);
    c.runTypedCommand();
    ASSERT_TRUE (parts.directionCard.isVisible());
    EXPECT_FALSE (parts.directionCard.folded);
    // A tick with no note and no edit leaves the card as it is, so the later changes come from
    // those two.
    editor->timerCallback();
    EXPECT_FALSE (parts.directionCard.folded);
    EXPECT_FALSE (parts.directionCard.stale);

    processor->keyboardState().noteOn (1, 60, 0.8f);
    editor->timerCallback();
    EXPECT_TRUE (parts.directionCard.folded);

    ParamTarget target;
    target.chain = 0;
    target.module = 0;
    // Writes the value already there: the card goes stale because a parameter was set, not because
    // its value differs.
    processor->setParameterValue (target, 0, processor->parameterValue (target, 0));
    editor->timerCallback();
    EXPECT_TRUE (parts.directionCard.stale);
    processor->keyboardState().allNotesOff (0);
}
} // namespace kt
