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
        { "left fold tab", [&] { test::ContentProbe (c).leftFoldTab.onClick(); }, [&] { return ! processor->viewSettings().showLeftPanel() && ! test::ContentProbe (c).inspector.isVisible() && test::ContentProbe (c).leftFoldTab.folded; } },
        { "modules fold tab", [&] { test::ContentProbe (c).modulesFoldTab.onClick(); }, [&] { return ! processor->viewSettings().showModules() && ! test::ContentProbe (c).moduleBrowser.isVisible(); } },
        { "piano switch", [&] { test::ContentProbe (c).playingBar.onPiano (false); }, [&] { return ! processor->viewSettings().showPiano() && ! test::ContentProbe (c).keyboard.isVisible(); } },
        { "hold switch", [&] { test::ContentProbe (c).playingBar.onHold (true); }, [&] { return processor->midiFrontEnd().holdsNotes(); } },
        { "computer keys switch", [&] { test::ContentProbe (c).playingBar.onKeys (true); }, [&] { return processor->viewSettings().computerKeys() && test::ContentProbe (c).playingBar.computerKeys; } },
        { "voice setting", [&] { test::ContentProbe (c).playingBar.onVoice ("glide_ms", 25.0); }, [&] { return processor->currentPatch().patch.voice.glideMs == 25.0f; } },
        { "macro select", [&] { test::ContentProbe (c).macroKnobs[1]->onSelect (1); }, [&] { return test::ContentProbe (c).selection.kind == 2 && test::ContentProbe (c).selection.macro == 1 && test::ContentProbe (c).macroKnobs[1]->selected; } },
        { "macro select again", [&] { test::ContentProbe (c).macroKnobs[1]->onSelect (1); }, [&] { return test::ContentProbe (c).selection.kind == 0; } },
        { "macro rename", [&] { test::ContentProbe (c).macroKnobs[0]->onRename (0, "Big"); }, [&] { return processor->currentPatch().patch.macros[0].name == "Big"; } },
        { "macro rename to nothing", [&] { test::ContentProbe (c).macroKnobs[0]->onRename (0, ""); }, [&] { return processor->currentPatch().patch.macros[0].name == "Big"; } },
        { "macro wheel on", [&] { test::ContentProbe (c).macroKnobs[0]->onWheel (0, true); }, [&] { return (bool) macroEntry (0).getProperty ("wheel", false); } },
        { "macro wheel off", [&] { test::ContentProbe (c).macroKnobs[0]->onWheel (0, false); }, [&] { return ! macroEntry (0).hasProperty ("wheel"); } },
        { "macro link", [&] { test::ContentProbe (c).macroKnobs[1]->onLink (1); }, [&] { return test::ContentProbe (c).canvas.linkingMacro == 1 && test::ContentProbe (c).macroKnobs[1]->linking; } },
        { "macro link again", [&] { test::ContentProbe (c).macroKnobs[1]->onLink (1); }, [&] { return test::ContentProbe (c).canvas.linkingMacro == -1 && ! test::ContentProbe (c).macroKnobs[1]->linking; } },
        { "stop button", [&] { test::ContentProbe (c).stopButton.onClick(); }, [&] { return processor->midiFrontEnd().isStopAllPending(); } },
        { "arpeggiator on", [&] { test::ContentProbe (c).playingBar.onArp ("on", true); }, [&] {
              int arps = 0;
              for (const auto& m : processor->currentPatch().patch.modules)
                  arps += m.type == "arp" ? 1 : 0;
              return arps == 1;
          } },
        { "arpeggiator on again", [&] { test::ContentProbe (c).playingBar.onArp ("on", true); }, [&] {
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
    c.runTypedCommand();
    ASSERT_TRUE (test::ContentProbe (c).directionCard.isVisible());
    EXPECT_FALSE (test::ContentProbe (c).directionCard.folded);
    editor->timerCallback();
    EXPECT_FALSE (test::ContentProbe (c).directionCard.folded);
    EXPECT_FALSE (test::ContentProbe (c).directionCard.stale);

    processor->keyboardState().noteOn (1, 60, 0.8f);
    editor->timerCallback();
    EXPECT_TRUE (test::ContentProbe (c).directionCard.folded);

    ParamTarget target;
    target.chain = 0;
    target.module = 0;
    processor->setParameterValue (target, 0, processor->parameterValue (target, 0));
    editor->timerCallback();
    EXPECT_TRUE (test::ContentProbe (c).directionCard.stale);
    processor->keyboardState().allNotesOff (0);
}
} // namespace kt
