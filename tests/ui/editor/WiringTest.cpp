#include "ContentFixture.h"

namespace kt
{
using test::ContentFixture;
using test::EditorFixture;

TEST_F (ContentFixture, ChildrensHooksReachTheirHandlers)
{
    loadText (patchWithMacros (2));
    auto& c = *content;
    const auto macroEntry = [this] (int i) {
        return processor->currentPatch().document.getProperty ("macros", {})[i];
    };
    const struct
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> happened;
    } rows[] = {
        { "left fold tab", [&] { c.leftFoldTab.onClick(); }, [&] { return ! processor->viewSettings().showLeftPanel() && ! c.inspector.isVisible() && c.leftFoldTab.folded; } },
        { "modules fold tab", [&] { c.modulesFoldTab.onClick(); }, [&] { return ! processor->viewSettings().showModules() && ! c.moduleBrowser.isVisible(); } },
        { "piano switch", [&] { c.playingBar.onPiano (false); }, [&] { return ! processor->viewSettings().showPiano() && ! c.keyboard.isVisible(); } },
        { "hold switch", [&] { c.playingBar.onHold (true); }, [&] { return processor->midiFrontEnd().holdsNotes(); } },
        { "computer keys switch", [&] { c.playingBar.onKeys (true); }, [&] { return processor->viewSettings().computerKeys() && c.playingBar.computerKeys; } },
        { "voice setting", [&] { c.playingBar.onVoice ("glide_ms", 25.0); }, [&] { return processor->currentPatch().patch.voice.glideMs == 25.0f; } },
        { "macro select", [&] { c.macroKnobs[1]->onSelect (1); }, [&] { return c.selection.kind == 2 && c.selection.macro == 1 && c.macroKnobs[1]->selected; } },
        { "macro select again", [&] { c.macroKnobs[1]->onSelect (1); }, [&] { return c.selection.kind == 0; } },
        { "macro rename", [&] { c.macroKnobs[0]->onRename (0, "Big"); }, [&] { return processor->currentPatch().patch.macros[0].name == "Big"; } },
        { "macro rename to nothing", [&] { c.macroKnobs[0]->onRename (0, ""); }, [&] { return processor->currentPatch().patch.macros[0].name == "Big"; } },
        { "macro wheel on", [&] { c.macroKnobs[0]->onWheel (0, true); }, [&] { return (bool) macroEntry (0).getProperty ("wheel", false); } },
        { "macro wheel off", [&] { c.macroKnobs[0]->onWheel (0, false); }, [&] { return ! macroEntry (0).hasProperty ("wheel"); } },
        { "macro link", [&] { c.macroKnobs[1]->onLink (1); }, [&] { return c.canvas.linkingMacro == 1 && c.macroKnobs[1]->linking; } },
        { "macro link again", [&] { c.macroKnobs[1]->onLink (1); }, [&] { return c.canvas.linkingMacro == -1 && ! c.macroKnobs[1]->linking; } },
        { "stop button", [&] { c.stopButton.onClick(); }, [&] { return processor->midiFrontEnd().isStopAllPending(); } },
        { "arpeggiator on", [&] { c.playingBar.onArp ("on", true); }, [&] {
              int arps = 0;
              for (const auto& m : processor->currentPatch().patch.modules)
                  arps += m.type == "arp" ? 1 : 0;
              return arps == 1;
          } },
        { "arpeggiator on again", [&] { c.playingBar.onArp ("on", true); }, [&] {
              int arps = 0;
              for (const auto& m : processor->currentPatch().patch.modules)
                  arps += m.type == "arp" ? 1 : 0;
              return arps == 1;
          } },
    };
    for (const auto& row : rows)
    {
        row.act();
        EXPECT_TRUE (row.happened()) << row.what;
    }
}

TEST_F (ContentFixture, PatchArrowsRunThroughTheListAsOneRing)
{
    const int n = (int) processor->patchLibrary().entries.size();
    ASSERT_GT (n, 2);
    processor->loadProgram (n - 1);
    pump();
    content->patchSelector.onStep (1);
    pump();
    EXPECT_EQ (processor->patchOrigin().bank, processor->patchLibrary().entries[0].bank);
    content->patchSelector.onStep (-1);
    pump();
    EXPECT_EQ (processor->patchOrigin().bank, processor->patchLibrary().entries[(size_t) n - 1].bank);
}

TEST_F (EditorFixture, TickFoldsTheCardWhenPlayingStartsAndMarksItStaleAfterOtherEdits)
{
    auto editor = makeEditor();
    auto& c = editor->getContent();
    c.runTypedCommand();
    ASSERT_TRUE (c.directionCard.isVisible());
    EXPECT_FALSE (c.directionCard.folded);
    editor->timerCallback();
    EXPECT_FALSE (c.directionCard.folded);
    EXPECT_FALSE (c.directionCard.stale);

    processor->keyboardState().noteOn (1, 60, 0.8f);
    editor->timerCallback();
    EXPECT_TRUE (c.directionCard.folded);

    ParamTarget target;
    target.chain = 0;
    target.module = 0;
    processor->setParameterValue (target, 0, processor->parameterValue (target, 0));
    editor->timerCallback();
    EXPECT_TRUE (c.directionCard.stale);
    processor->keyboardState().allNotesOff (0);
}
} // namespace kt
