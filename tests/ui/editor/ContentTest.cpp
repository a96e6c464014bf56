/*
 * Checks the editor content as a whole: the order of its children, its panels, file drops, double
 * clicks, the folder button, painted pixels and the characters in its texts. The tests build a
 * Content on the fixture's processor and reach its parts through a ContentProbe. Fixed coordinates
 * hold for a size of 1440 by 900, so tests that use them set it first. Changed view settings reach
 * the panels through a layout or a change message.
 */
#include "EditorFixture.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Typefaces.h"

#include <unistd.h>

namespace kt
{
using test::EditorFixture;

namespace
{
// Lists the direct children only, from the back to the front, which is also the order they are
// painted in.
juce::StringArray childNames (const juce::Component& c)
{
    juce::StringArray names;
    for (auto* child : c.getChildren())
        names.add (child->getName());
    return names;
}
} // namespace

TEST_F (EditorFixture, ChildrenStackInTheirOrder)
{
    ui::LookAndFeel look;
    auto content = std::make_unique<MarlinEditor::Content> (*processor);
    const test::ContentProbe parts (*content);
    // The list is compared whole, so a child that is added, renamed or moved has to be entered
    // here too.
    const auto expected = juce::StringArray::fromTokens (
        "brand open save folder undo redo history settings stop "
        "patchSelector statusTags meters assistantPanel canvas directionCard inspector moduleBrowser "
        "macrosCaption macroKnob0 macroKnob1 macroKnob2 macroKnob3 macroKnob4 macroKnob5 macroKnob6 "
        "macroKnob7 keyboard playingBar leftFoldTab modulesFoldTab",
        false);
    // Added in this order; the first synchronisation's layout then brings the fold tabs to the front.
    EXPECT_EQ (childNames (*content).joinIntoString (" "), expected.joinIntoString (" "));
    EXPECT_FALSE (parts.directionCard.isVisible());
    EXPECT_FALSE (parts.tempoBox.isShowing());
    // The used macro slots and the first free one show; the rest are hidden.
    const int macros = (int) processor->currentPatch().patch.macros.size();
    // The slot after the last used one has the index equal to the number of macros: with 3 macros,
    // knobs 0 to 3 show and 4 to 7 are hidden. With 8 there is no free slot and all show.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (parts.macroKnobs[(size_t) k]->isVisible(), k <= macros) << k;

    // After a layout the fold tabs sit above the panels they border.
    content->setSize (1440, 900);
    const auto laidOut = childNames (*content);
    EXPECT_EQ (laidOut[laidOut.size() - 2], "leftFoldTab");
    EXPECT_EQ (laidOut[laidOut.size() - 1], "modulesFoldTab");
    EXPECT_EQ (parts.leftFoldTab.getTooltip(), "Hide the assistant and the description");

    // Torn down before the processor: later change messages find no listener left.
    content.reset();
    // The synchronous call reaches listeners at once, so one left behind would be called right
    // here.
    processor->sendSynchronousChangeMessage();
}

TEST_F (EditorFixture, ViewFlagsShowAndHidePanels)
{
    MarlinEditor::Content content (*processor);
    const test::ContentProbe parts (content);
    processor->viewSettings().setShowPiano (false);
    processor->viewSettings().setShowLeftPanel (false);
    processor->viewSettings().setShowModules (false);
    // The flags were set without a message; this first layout is what applies them.
    content.setSize (1440, 900);
    EXPECT_FALSE (parts.keyboard.isVisible());
    EXPECT_FALSE (parts.assistantPanel.isVisible());
    EXPECT_FALSE (parts.inspector.isVisible());
    EXPECT_FALSE (parts.moduleBrowser.isVisible());
    EXPECT_EQ (parts.leftFoldTab.getTooltip(), "Show the assistant and the description");
    EXPECT_EQ (parts.modulesFoldTab.getTooltip(), "Show the modules");
    // Without the keyboard the playing bar moves down into the strip from 790 to 890 that the
    // keyboard otherwise takes.
    EXPECT_EQ (parts.playingBar.getY(), 862);

    processor->viewSettings().setShowPiano (true);
    // The size stays the same this time, so the change message has to bring about the new layout.
    processor->sendSynchronousChangeMessage();
    EXPECT_TRUE (parts.keyboard.isVisible());
    EXPECT_EQ (parts.keyboard.getBounds(), juce::Rectangle<int> (12, 790, 1416, 100));
    // 43 white keys share the width of 1416, about 32.93 each.
    EXPECT_FLOAT_EQ (parts.keyboard.getKeyWidth(), 1416.0f / 43.0f);
}

TEST_F (EditorFixture, OnlyOneJsonFileIsTakenFromADrop)
{
    MarlinEditor::Content content (*processor);
    // A drop is taken when it is exactly one file whose last extension is .json in either case.
    // "ajson" has no dot and "a.json.txt" ends in .txt. These paths need not exist, since only the
    // names are looked at.
    const struct
    {
        juce::StringArray files;
        bool accepted;
    } cases[] = {
        { { "/tmp/a.json" }, true },
        { { "/tmp/LOUD.JSON" }, true },
        { { "/tmp/a.json", "/tmp/b.json" }, false },
        { { "/tmp/a.txt" }, false },
        { { "/tmp/ajson" }, false },
        { { "/tmp/a.json.txt" }, false },
        { {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (content.isInterestedInFileDrag (c.files), c.accepted) << c.files.joinIntoString (",");

    const auto file = home.folder.getChildFile ("Dropped.JSON");
    file.replaceWithText (R"({"name": "Dropped", "modules": [{"id": "out", "type": "output"}]})");
    // The file is loaded within this call, so its origin and name can be read right after it.
    content.filesDropped ({ file.getFullPathName() }, 10, 10);
    EXPECT_EQ (processor->patchOrigin().file, file.getFullPathName());
    EXPECT_EQ (processor->currentPatch().patch.name, "Dropped");
}

TEST_F (EditorFixture, TopBarDoubleClickLeavesFullScreenOnlyWhereThereIsOne)
{
    MarlinEditor::Content content (*processor);
    const test::ContentProbe parts (content);
    content.setSize (1440, 900);
    // Builds the event by hand with a click count of 2 and passes it straight to the content. The
    // position is relative to the target, which may be a child, so the content has to tell its own
    // clicks from those of its children.
    const auto doubleClick = [&] (juce::Component& target, juce::Point<float> at) {
        auto* source = juce::Desktop::getInstance().getMouseSource (0);
        const juce::MouseEvent e (*source, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &target, &target, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 2, false);
        content.mouseDoubleClick (e);
    };
    doubleClick (content, { 1000, 30 }); // the plug-in: no hooks, nothing happens

    int toggles = 0;
    content.services().isFullScreen = [] { return true; };
    content.services().toggleFullScreen = [&] { ++toggles; };
    doubleClick (content, { 1000, 30 });
    EXPECT_EQ (toggles, 1);
    doubleClick (content, { 1000, 56 }); // below the top bar
    doubleClick (parts.openButton, { 5, 5 }); // on a child
    EXPECT_EQ (toggles, 1);
    // The hook is still there, but with no full screen to leave the double click must not toggle
    // into it.
    content.services().isFullScreen = [] { return false; };
    doubleClick (content, { 1000, 30 });
    EXPECT_EQ (toggles, 1);
}

TEST_F (EditorFixture, FolderButtonStartsTheFileManagerWithThePathAsOneArgument)
{
    // A documents folder whose name would run a command if it went through a shell.
    const auto documents = home.folder.getChildFile ("docs $(touch injected) `touch injected2`");
    ASSERT_TRUE (documents.createDirectory());
    home.folder.getChildFile (".config").createDirectory();
    // The documents folder is looked up in this file, so the odd name becomes part of the path
    // that the button opens.
    home.folder.getChildFile (".config/user-dirs.dirs")
        .replaceWithText ("XDG_DOCUMENTS_DIR=\"" + documents.getFullPathName() + "\"\n");

    // A stand-in file manager first on the path records what it was given.
    const auto bin = home.folder.getChildFile ("bin");
    bin.createDirectory();
    const auto record = home.folder.getChildFile ("xdg-open-args");
    const auto opener = bin.getChildFile ("xdg-open");
    // The script writes the number of its arguments and then the first one, each on its own line.
    // Plain line feeds are asked for because the shell would take a carriage return as part of the
    // command.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.getFullPathName() + "'\n", false, false, "\n");
    ASSERT_TRUE (opener.setExecutePermission (true));
    // The old path stays behind the new entry, so other programs are still found, and it is put
    // back once the record has been awaited.
    const juce::String oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    MarlinEditor::Content content (*processor);
    const test::ContentProbe parts (content);
    ASSERT_TRUE (parts.folderButton.onClick);
    parts.folderButton.onClick();
    // The file manager is a separate process, so its record is awaited for at most 200 times 10
    // ms, about two seconds.
    for (int i = 0; i < 200 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (10);
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);

    const auto folder = documents.getChildFile ("MARLIN/Patches");
    EXPECT_TRUE (folder.isDirectory());
    juce::StringArray lines;
    lines.addLines (record.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 2);
    // One argument means that the spaces in the folder's name did not split it.
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], folder.getFullPathName());
    // Had a shell expanded the name, touch would have left these files behind.
    EXPECT_FALSE (home.folder.getChildFile ("injected").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected2").exists());
}

TEST_F (EditorFixture, PaintedBackgroundLinesAndLeftCard)
{
    ui::LookAndFeel look;
    for (const float scale : { 1.0f, 2.0f })
    {
        MarlinEditor::Content content (*processor);
        content.setLookAndFeel (&look);
        content.setSize (1440, 900);
        const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, scale);
        // Takes layout coordinates and scales them to the picture, so the same points serve both
        // sizes: (1000, 30) is read at (2000, 60) when the scale is 2.
        const auto at = [&] (int x, int y) {
            return image.getPixelAt (juce::roundToInt ((float) x * scale), juce::roundToInt ((float) y * scale)).getARGB();
        };
        EXPECT_EQ (at (1000, 30), 0xff0e0e0eu) << scale;  // top bar background
        EXPECT_EQ (at (1000, 56), 0xff2a2a2au) << scale;  // line under the top bar
        EXPECT_EQ (at (700, 780), 0xff2a2a2au) << scale;  // line over the keyboard
        EXPECT_EQ (at (700, 735), 0xff2a2a2au) << scale;  // line over the playing bar
        EXPECT_EQ (at (762, 20), 0xff2a2a2au) << scale;   // divider between file and edit buttons
        EXPECT_EQ (at (100, 400), 0xff151515u) << scale;  // card behind the left column
        // The curve leaves the outermost pixel of the card uncovered, so the background shows
        // there.
        EXPECT_EQ (at (12, 68), 0xff0e0e0eu) << scale;    // its rounded corner
        content.setLookAndFeel (nullptr);
    }

    processor->viewSettings().setShowPiano (false);
    processor->viewSettings().setShowLeftPanel (false);
    MarlinEditor::Content content (*processor);
    content.setSize (1440, 900);
    const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (6, 780).getARGB(), 0xff0e0e0eu);  // no keyboard line
    EXPECT_EQ (image.getPixelAt (32, 400).getARGB(), 0xff0e0e0eu); // no card between the fold strip and the graph
    // The line over the playing bar has moved from 735 to 855, 7 above the bar's new top at 862.
    EXPECT_EQ (image.getPixelAt (700, 855).getARGB(), 0xff2a2a2au);
}

TEST_F (EditorFixture, EveryTextOfTheContentCanBeDrawnByItsFace)
{
    // Tooltips and titles are drawn in Inter Regular; a character the face lacks must have a drawn
    // form, or it would show as a box.
    MarlinEditor::Content content (*processor);
    content.setSize (1440, 900);
    juce::SharedResourcePointer<ui::Typefaces> faces;
    const auto inter = faces->face (ui::Typefaces::interRegular);
    // Counts the characters seen, so that a walk that finds hardly any text cannot pass.
    int checked = 0;
    // A std::function, because the walk calls itself for each child. Hidden children are visited
    // too, since their texts can show later.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
        juce::StringArray texts { c.getTitle() };
        if (auto* tip = dynamic_cast<juce::TooltipClient*> (&c))
            texts.add (tip->getTooltip());
        for (const auto& text : texts)
            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto ch = *p;
                ++checked;
                // Characters below 0x80 are only counted. The others need a glyph in the face or a
                // drawn symbol with a path that is not empty.
                if (ch >= 0x80)
                {
                    EXPECT_TRUE (faces->covers (inter.get(), ch) || ! ui::symbolGlyph (ch).path.isEmpty())
                        << c.getName() << ": U+" << juce::String::toHexString ((int) ch);
                }
            }
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (content);
    EXPECT_GT (checked, 500);
}
} // namespace kt
