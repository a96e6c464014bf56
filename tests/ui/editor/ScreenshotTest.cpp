#include "EditorFixture.h"

namespace kt
{
using test::EditorFixture;

// The whole editor at the design size and window scale 1, as a picture to look at (a build
// artefact): the top bar, the graph of the playing sound, the macros, the playing bar and the
// keyboard.
TEST_F (EditorFixture, TheEditorAtTheDesignSizeIsSavedAsAPicture)
{
    writeSettings (R"(<VALUE name="uiScale" val="1.0"/>)");
    auto editor = makeEditor();
    editor->setSize (1440, 900);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 1440);
    ASSERT_EQ (image.getHeight(), 900);
    const auto folder = juce::File (MARLIN_EDITOR_ARTEFACTS);
    folder.createDirectory();
    const auto file = folder.getChildFile ("editor-1440x900.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    EXPECT_GT (file.getSize(), 10000);
    // The keyboard's first white key is C1: its name is drawn in the key's lower left.
    EXPECT_EQ (test::ContentProbe (editor->getContent()).keyboard.getLowestVisibleKey(), 24);
}
} // namespace kt
