/*
 * Checks what opening and saving patches does on disk: which file a save writes, what the patch's
 * origin becomes, and which versions the History folder holds. Opening or saving a file with new
 * content records a version and a note of the reason, and the origin decides whether the next save
 * rewrites a file or makes a new one. The tests run at a fixed local time, so version names can be
 * written out and clashes within one second are certain. Steps within a test build on one another,
 * because origin, edits and undo live on in the processor.
 */
#include "ProcessorTestSupport.h"

#include <unistd.h>

namespace kt
{
namespace
{
using test::simplePatch;

class PatchFiles : public test::ProcessorFixture
{
public:
    // The base class goes first because it provides the processor that the clock is set on. The
    // clock reads the stamp at each call, and its month is 11 because juce::Time counts months
    // from zero.
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        processor->setLocalClock ([this] { return stamp; });
    }

    juce::File folder() const { return userPatchFolder(); }

    bool load (const juce::String& text) { return processor->loadPatchText (text, {}, true); }

    // Changes the current patch as an edit, in place of loading a new one: the tests below rely on
    // the origin staying as it was and on the patch then counting as edited. The message is
    // dropped; callers look only at the result.
    bool apply (const juce::String& text)
    {
        juce::String message;
        return processor->applyPatchVar (juce::JSON::parse (text), message);
    }

    juce::StringArray historyNames() const
    {
        juce::StringArray names;
        for (const auto& v : processor->listHistory())
            names.add (juce::File (v.path).getFileName());
        return names;
    }

    // Local time of the History stamps: 2026-12-17 09:05:07.
    juce::Time stamp { 2026, 11, 17, 9, 5, 7, 0, true };
};

TEST_F (PatchFiles, SavingTwiceWithoutANameRewritesTheSameFileAndKeepsOneVersion)
{
    ASSERT_TRUE (load (simplePatch ("Lead")));
    const auto path = processor->savePatchFile ("");
    const auto file = folder().getChildFile ("Lead.json");
    ASSERT_EQ (path, file.getFullPathName());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("{")) << "no byte-order mark";
    EXPECT_TRUE (text.contains ("\r\n"));
    // Both sides are reduced to LF so that only the content is compared; the line endings were
    // checked just above.
    EXPECT_EQ (text.replace ("\r\n", "\n"), toJsonText (processor->currentPatch().document).replace ("\r\n", "\n"));
    EXPECT_EQ (processor->patchOrigin().file, path);
    EXPECT_TRUE (processor->patchOrigin().bank.isEmpty() && processor->patchOrigin().resource.isEmpty());
    EXPECT_EQ (processor->openFileTime(), fileTimeMs (file));
    EXPECT_FALSE (processor->isEdited());

    auto history = processor->listHistory();
    ASSERT_EQ (history.size(), 1u);
    EXPECT_EQ (juce::File (history[0].path).getFileName(), "2026-12-17_09-05-07.json");
    EXPECT_EQ (history[0].note, "Saved");
    EXPECT_GT (history[0].time, 0);

    // Unchanged: same file, no second version. Changed: same file, a second version.
    EXPECT_EQ (processor->savePatchFile ("  "), path);
    // A name of blanks counts as no name. Content equal to the version already kept is not
    // recorded again, so the save leaves the History as it was.
    EXPECT_EQ (processor->listHistory().size(), 1u);
    ASSERT_TRUE (apply (simplePatch ("Lead", 300.0f)));
    EXPECT_TRUE (processor->isEdited());
    EXPECT_EQ (processor->savePatchFile (""), path);
    // The clock stands still, so the second version would get the first one's name. The suffix _2
    // keeps both, and the suffixed version is still listed ahead as the newer one.
    EXPECT_EQ (historyNames(), juce::StringArray ({ "2026-12-17_09-05-07_2.json", "2026-12-17_09-05-07.json" }));
    EXPECT_TRUE (folder().findChildFiles (juce::File::findFiles, false, "*.json").size() == 1);

    // The library lists the new file.
    bool listed = false;
    for (const auto& e : processor->patchLibrary().entries)
        listed = listed || (! e.isBank && e.file == file);
    EXPECT_TRUE (listed);
}

TEST_F (PatchFiles, ANewNameRenamesThePatchAsOneUndoStep)
{
    ASSERT_TRUE (load (simplePatch ("Lead")));
    // Blanks around the name are trimmed. The new name goes into the patch as well as the file, so
    // the two agree, and one undo takes back the whole rename.
    const auto path = processor->savePatchFile (" Lead 2 ");
    EXPECT_EQ (path, folder().getChildFile ("Lead 2.json").getFullPathName());
    EXPECT_EQ (processor->currentPatch().patch.name, "Lead 2");
    EXPECT_EQ (juce::JSON::parse (juce::File (path).loadFileAsString())["name"].toString(), "Lead 2");
    EXPECT_FALSE (processor->isEdited());
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (processor->currentPatch().patch.name, "Lead");

    // A name that is no legal file name is made one.
    const auto odd = processor->savePatchFile ("Bass: Low?");
    EXPECT_EQ (juce::File (odd).getParentDirectory(), folder());
    EXPECT_TRUE (juce::File (odd).existsAsFile());
    EXPECT_FALSE (juce::File (odd).getFileName().containsAnyOf (":?"));
}

TEST_F (PatchFiles, AFileFromElsewhereIsSavedAsANewFileInThePatchFolder)
{
    const auto outside = home.folder.getChildFile ("Elsewhere/song.json");
    ASSERT_TRUE (outside.create());
    ASSERT_TRUE (outside.replaceWithText (simplePatch ("Song")));
    ASSERT_TRUE (folder().createDirectory());
    const auto taken = folder().getChildFile ("Song.json");
    // Occupies the very name that a patch called Song would be saved under. The save below has to
    // find a free one, because this file is not the patch's origin and must not be replaced.
    ASSERT_TRUE (taken.replaceWithText ("someone else's"));

    const auto outsideText = outside.loadFileAsString();
    ASSERT_TRUE (processor->openPatchFile (outside.getFullPathName()));
    EXPECT_EQ (processor->patchOrigin().file, outside.getFullPathName());
    auto history = processor->listHistory();
    ASSERT_EQ (history.size(), 1u);
    EXPECT_EQ (history[0].note, "Opened");
    const auto versions = juce::File (history[0].path).getParentDirectory();
    EXPECT_EQ (versions.getParentDirectory(), productFolder().getChildFile ("History"));
    EXPECT_TRUE (versions.getFileName().startsWith ("song.")) << "named after the file, told apart by its path";

    const auto path = processor->savePatchFile ("");
    const juce::File written (path);
    EXPECT_EQ (written.getParentDirectory(), folder());
    EXPECT_NE (written, taken);
    EXPECT_EQ (taken.loadFileAsString(), "someone else's");
    EXPECT_EQ (outside.loadFileAsString(), outsideText);
    EXPECT_EQ (processor->patchOrigin().file, path);
}

TEST_F (PatchFiles, FilesOfOneNameInDifferentFoldersKeepTheirOwnHistories)
{
    // A version kept for the patch folder's Lead.json before folders carried the path.
    const auto kept = productFolder().getChildFile ("History/Lead/2026-01-02_03-04-05.json");
    ASSERT_TRUE (kept.create());
    ASSERT_TRUE (kept.replaceWithText (simplePatch ("Lead", 20.0f)));
    // A version's note is a text file of the same name beside it.
    ASSERT_TRUE (kept.withFileExtension ("txt").replaceWithText ("Saved"));

    struct Case
    {
        juce::File file;
        float release;
        size_t versions; // after every file has been opened twice
    };
    // The patch folder's file has two versions, the one kept above and its own; the others have
    // one each. Each file is opened three times in all, but unchanged text is recorded once. The
    // release values differ so that a version's content tells which file it came from.
    const Case cases[] = {
        { folder().getChildFile ("Lead.json"), 100.0f, 2 },
        { home.folder.getChildFile ("One/Lead.json"), 200.0f, 1 },
        { home.folder.getChildFile ("Two/Lead.json"), 300.0f, 1 },
        { home.folder.getChildFile ("Two/Deeper/Lead.json"), 400.0f, 1 },
    };
    // The second pass reopens each file after others of the same name have been opened in between.
    // With a shared history the text would then differ from the newest version, and the counts
    // would grow.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& c : cases)
        {
            ASSERT_TRUE (c.file.create());
            ASSERT_TRUE (c.file.replaceWithText (simplePatch ("Lead", c.release)));
            ASSERT_TRUE (processor->openPatchFile (c.file.getFullPathName())) << c.file.getFullPathName();
        }

    for (const auto& c : cases)
    {
        ASSERT_TRUE (processor->openPatchFile (c.file.getFullPathName()));
        const auto history = processor->listHistory();
        ASSERT_EQ (history.size(), c.versions) << c.file.getFullPathName();
        EXPECT_EQ (history.front().note, "Opened");
        EXPECT_TRUE (juce::File (history.front().path).loadFileAsString().contains (juce::String (c.release)))
            << c.file.getFullPathName() << ": another file's version";
    }
    // The patch folder's file still finds the version kept before.
    ASSERT_TRUE (processor->openPatchFile (cases[0].file.getFullPathName()));
    // The list is newest first, so the version stamped in January comes last, behind the one from
    // December.
    EXPECT_EQ (processor->listHistory().back().path, kept.getFullPathName());
}

TEST_F (PatchFiles, OpeningAMissingFileChangesNothing)
{
    const auto before = toJsonText (processor->currentPatch().document);
    const auto missing = home.folder.getChildFile ("gone.json").getFullPathName();
    // A loop of symbolic links is not a missing file: the notice says what it is.
    const auto loopA = home.folder.getChildFile ("a.json").getFullPathName();
    const auto loopB = home.folder.getChildFile ("b.json").getFullPathName();
    // The second argument is the link that is created: a.json points to b.json, which does not
    // exist yet. symlink does not require its target to exist, and the next call closes the loop.
    ASSERT_EQ (::symlink (loopB.toRawUTF8(), loopA.toRawUTF8()), 0);
    ASSERT_EQ (::symlink (loopA.toRawUTF8(), loopB.toRawUTF8()), 0);
    struct Case { juce::String path, notice; };
    const Case cases[] = {
        { missing, "File not found: " + missing },
        { loopA, "Cannot open " + loopA + ": The path loops through symbolic links and leads to no file." },
    };
    for (auto& c : cases)
    {
        EXPECT_FALSE (processor->openPatchFile (c.path));
        // The whole list is compared, so the notice of the previous round has to be gone by now.
        EXPECT_EQ (processor->patchNotices(), juce::StringArray (c.notice));
        EXPECT_EQ (toJsonText (processor->currentPatch().document), before);
    }
    EXPECT_EQ (processor->patchOrigin().bank, "supersaw_lead");
    EXPECT_TRUE (processor->listHistory().empty()) << "bank sounds have no History";
    // Asking for a version directly makes no difference: the origin is a bank sound without a
    // file, so not even the History folder is created.
    processor->addHistorySnapshot ("Saved");
    EXPECT_FALSE (productFolder().getChildFile ("History").exists());
}

TEST_F (PatchFiles, AFolderThatCannotBeWrittenLeavesOriginAndHistory)
{
    // Applied as an edit, so the origin is still the default bank sound. The failed save must
    // leave both that origin and the edited state alone, or unsaved work would look saved.
    ASSERT_TRUE (apply (simplePatch ("Blocked")));
    ASSERT_TRUE (folder().create()) << "a plain file where the patch folder should be";
    const auto path = processor->savePatchFile ("");
    EXPECT_TRUE (path.isEmpty());
    EXPECT_EQ (processor->patchNotices(), juce::StringArray ("Could not write " + folder().getChildFile ("Blocked.json").getFullPathName()));
    EXPECT_EQ (processor->patchOrigin().bank, "supersaw_lead");
    EXPECT_TRUE (processor->isEdited());
    EXPECT_FALSE (productFolder().getChildFile ("History").exists());
}

TEST_F (PatchFiles, ASaveKeepsTheFiftyNewestEarlierVersions)
{
    const auto file = folder().getChildFile ("Kept.json");
    ASSERT_TRUE (file.create());
    ASSERT_TRUE (file.replaceWithText (simplePatch ("Kept")));
    const auto history = productFolder().getChildFile ("History/Kept");
    ASSERT_TRUE (history.createDirectory());
    for (int i = 0; i < 60; ++i)
    {
        const auto name = juce::String::formatted ("2020-01-01_00-%02d-00", i);
        ASSERT_TRUE (history.getChildFile (name + ".json").replaceWithText (simplePatch ("Old " + juce::String (i))));
        ASSERT_TRUE (history.getChildFile (name + ".txt").replaceWithText ("Saved"));
    }

    ASSERT_TRUE (processor->openPatchFile (file.getFullPathName())); // the 61st version
    const auto names = historyNames();
    // Sixty old versions and the opened one make 61. The new one and the fifty before it stay, so
    // minutes 00 to 09 are removed. From index 1 on, names[k] is minute 60 - k, which puts minute
    // 10 at index 50.
    ASSERT_EQ (names.size(), 51);
    EXPECT_EQ (names[0], "2026-12-17_09-05-07.json");
    EXPECT_EQ (names[1], "2020-01-01_00-59-00.json");
    EXPECT_EQ (names[50], "2020-01-01_00-10-00.json");
    EXPECT_FALSE (history.getChildFile ("2020-01-01_00-09-00.txt").exists()) << "notes go with their versions";
    EXPECT_TRUE (history.getChildFile ("2020-01-01_00-10-00.txt").exists());
    EXPECT_EQ (history.findChildFiles (juce::File::findFiles, false, "*.txt").size(), 51);
}

TEST_F (PatchFiles, AfterASaveMovedToANewFileTheNextSaveWritesThatFileAgain)
{
    const auto original = folder().getChildFile ("Mine.json");
    ASSERT_TRUE (original.create());
    ASSERT_TRUE (original.replaceWithText (simplePatch ("Mine")));
    const auto originalText = original.loadFileAsString();
    ASSERT_TRUE (processor->openPatchFile (original.getFullPathName()));
    // Without this flag the save would rewrite Mine.json, since the origin lies in the patch
    // folder and the name is unchanged.
    processor->setSaveAsNewFileForTesting (true); // the file changed on disk into something unreadable

    const auto moved = processor->savePatchFile ("");
    EXPECT_NE (moved, original.getFullPathName());
    EXPECT_EQ (juce::File (moved).getParentDirectory(), folder());
    EXPECT_EQ (original.loadFileAsString(), originalText);
    // The flag holds for one save. The origin now names the new file, so the next save rewrites
    // that one; were the flag still set, the final count would be three files, not two.
    EXPECT_FALSE (processor->savesAsNewFile());

    ASSERT_TRUE (apply (simplePatch ("Mine", 400.0f)));
    EXPECT_EQ (processor->savePatchFile (""), moved);
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*.json").size(), 2);
}
} // namespace
} // namespace kt
