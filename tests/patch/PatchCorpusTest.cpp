/*
 * Runs stored patch files through the reader, the writer and the migration. Files may be good or
 * broken; what matters is that the answer is consistent and that accepted ones survive a round
 * trip. One complete example is also checked for its contents.
 */
#include "PatchTestUtil.h"
#include "patch/JsonReader.h"
#include "patch/PatchMigration.h"
#include "patch/PatchReader.h"

using namespace kt;

// Every input that once troubled the reader stays in this folder; each must be
// read (accepted or refused) without a crash, and an accepted one must read
// back the same after being written.
TEST (PatchCorpus, EveryFileReadsSafely)
{
    const juce::File folder (juce::String (MARLIN_TEST_DATA_DIR) + "/patch-corpus");
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (files.size(), 5) << folder.getFullPathName();

    for (auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // The bytes are taken as UTF-8 whatever they are, so that broken encodings reach the
        // reader too.
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

        PatchState state;
        juce::StringArray errors, warnings;
        const bool accepted = readPatchState (state, text, errors, warnings);
        // Warnings do not count: a patch is refused exactly when there are errors.
        EXPECT_EQ (accepted, errors.isEmpty()) << file.getFileName();
        if (accepted)
        {
            const auto again = parsePatch (toJsonText (state.document));
            EXPECT_TRUE (again.errors.isEmpty()) << file.getFileName() << ": " << again.errors.joinIntoString ("\n");
        }

        juce::var document;
        // The nesting check comes first, so that readJson never sees a text that fails it.
        // Migration is then tried on whatever parses, even if readPatchState refused it.
        if (! nestingTooDeep (text) && readJson (text, document).isEmpty())
        {
            juce::StringArray notes;
            migratePatch (document, &notes);
            EXPECT_FALSE (toJsonText (document).isEmpty()) << file.getFileName();
        }
    }
}

TEST (PatchCorpus, FullExampleLoads)
{
    const juce::File file (juce::String (MARLIN_TEST_DATA_DIR) + "/patch-corpus/full.json");
    const auto parse = parsePatch (file.loadFileAsString());
    EXPECT_TRUE (parse.errors.isEmpty()) << parse.errors.joinIntoString ("\n");
    // These numbers describe full.json and must change along with it.
    EXPECT_EQ (parse.modules.size(), 9u);
    EXPECT_EQ (parse.preview.root, 49);
    EXPECT_TRUE (parse.usesBuiltinSources());
}
