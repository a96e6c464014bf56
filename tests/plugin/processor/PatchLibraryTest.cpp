/*
 * Checks the patch list built from a bank of in-memory resources followed by the JSON files of the
 * user's patch folder, all under a temporary home. buildPatchLibrary fills both parts, and
 * scanUserPatches then refreshes the user part and returns whether anything changed. The tests
 * therefore build first, alter files and scan again. The remaining tests cover where the folder
 * lies and which name a patch text yields.
 */
#include "assistant/TempHome.h"
#include "plugin/FactoryBank.h"
#include "plugin/PatchLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kt
{
namespace
{
struct LibraryFixture : ::testing::Test
{
    test::TempHome home;
    PatchLibrary library;

    juce::File folder() const { return userPatchFolder(); }

    // Creates the folder on demand, so a test that does not write a file runs without a patch
    // folder. Writing to an existing name replaces that file.
    void write (const juce::String& fileName, const juce::String& text)
    {
        folder().createDirectory();
        folder().getChildFile (fileName).replaceWithText (text);
    }

    juce::StringArray names() const
    {
        juce::StringArray n;
        for (const auto& e : library.entries)
            n.add (e.name);
        return n;
    }

    // The resources' bytes are their texts here.
    static FactoryBank bank()
    {
        auto ref = [] (const char* file, const char* text)
        {
            // The size leaves out the terminating null, matching the byte count that the decoding
            // function below passes to fromUTF8. The pointers refer to string literals, so they
            // outlive the bank.
            return FactoryBank::SealedResource { file, text, (int) std::strlen (text) };
        };
        // Deliberately unsorted. Of the eight resources four are patches; aliases, directions, the
        // queries_ file and the .txt file must not be listed.
        return FactoryBank ({ ref ("zed.json", "{\"name\": \"Zed Lead\"}"),
                              ref ("aliases.json", "{}"),
                              ref ("directions.json", "{}"),
                              ref ("queries_one.json", "{}"),
                              ref ("noname.json", "{\"summary\": \"x\"}"),
                              ref ("pad2.json", "{\"name\": \"Pad 10\"}"),
                              ref ("pad1.json", "{\"name\": \"pad 9\"}"),
                              ref ("README.txt", "{}") },
                            [] (const FactoryBank::SealedResource& r) { return juce::String::fromUTF8 (r.data, r.size); });
    }
};

TEST_F (LibraryFixture, DocumentsFolderFollowsUserDirsFile)
{
    EXPECT_EQ (userPatchFolder(), home.folder.getChildFile ("Documents/MARLIN/Patches"));
    // The folder must exist before the setting is read, because a setting that names a missing
    // folder is ignored. The line written below is indented and follows a comment, and its $HOME
    // stands for the temporary home.
    const auto docs = home.folder.getChildFile ("Docs Elsewhere");
    docs.createDirectory();
    home.folder.getChildFile (".config").createDirectory();
    home.folder.getChildFile (".config/user-dirs.dirs")
        .replaceWithText ("# comment\n  XDG_DOCUMENTS_DIR=\"$HOME/Docs Elsewhere\"\n");
    EXPECT_EQ (userPatchFolder(), docs.getChildFile ("MARLIN/Patches"));
    // A line that names a missing folder falls back to ~/Documents.
    home.folder.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/nowhere\"\n");
    EXPECT_EQ (userPatchFolder(), home.folder.getChildFile ("Documents/MARLIN/Patches"));
}

TEST_F (LibraryFixture, BankPartIsSortedNaturallyAndSkipsNonPatches)
{
    buildPatchLibrary (library, bank());
    EXPECT_EQ (library.bankCount, 4);
    // Numbers compare by value and case is ignored: plain character order would put "Pad 10"
    // before "pad 9". A bank patch without a name is listed under its file name, extension
    // included.
    EXPECT_EQ (names(), juce::StringArray ({ "noname.json", "pad 9", "Pad 10", "Zed Lead" }));
    EXPECT_EQ (library.entries[1].bank, "pad1");
    EXPECT_EQ (library.entries[1].resource, "pad1.json");
    EXPECT_TRUE (library.entries[1].isBank);
}

TEST_F (LibraryFixture, UserPartFollowsTheFolder)
{
    // Five of these files become entries. An empty name and unparsable text both fall back to the
    // file name without its extension, while the .txt file and the one in the subfolder are left
    // out.
    write ("b.json", "{\"name\": \"Beta\"}");
    write ("unnamed.json", "{\"name\": \"\"}");
    write ("broken.json", "{ nope");
    write ("notes.txt", "{\"name\": \"Ignored\"}");
    folder().getChildFile ("sub").createDirectory();
    folder().getChildFile ("sub/deep.json").replaceWithText ("{\"name\": \"Deep\"}");
    write ("twin1.json", "{\"name\": \"Twin\"}");
    write ("twin2.json", "{\"name\": \"Twin\"}");

    buildPatchLibrary (library, bank());
    // The user part is sorted on its own after the bank, so "Beta" follows "Zed Lead". Two files
    // with the same name both stay listed.
    EXPECT_EQ (names(), juce::StringArray ({ "noname.json", "pad 9", "Pad 10", "Zed Lead",
                                             "Beta", "broken", "Twin", "Twin", "unnamed" }));
    EXPECT_FALSE (library.entries.back().isBank);
    EXPECT_FALSE (scanUserPatches (library)); // nothing changed

    // A rename inside the file (another size) re-sorts the user part.
    write ("b.json", "{\"name\": \"Zulu patch\"}");
    // The text grows from 16 to 22 characters, so the change shows even if both writes fall within
    // the same second.
    EXPECT_TRUE (scanUserPatches (library));
    EXPECT_EQ (library.entries.back().name, "Zulu patch");
    EXPECT_EQ (library.bankCount, 4);

    folder().getChildFile ("twin2.json").deleteFile();
    EXPECT_TRUE (scanUserPatches (library));
    // Four bank entries plus Twin, broken, unnamed and the renamed Zulu patch.
    EXPECT_EQ (library.entries.size(), 4u + 4u);

    // A rebuild lists the user part again although the folder is as the last scan found it.
    buildPatchLibrary (library, bank());
    EXPECT_EQ (library.entries.size(), 4u + 4u);
    EXPECT_FALSE (scanUserPatches (library));
}

TEST_F (LibraryFixture, SameSecondSameSizeRewriteKeepsTheCachedName)
{
    write ("a.json", "{\"name\": \"Alpha\"}");
    // With an empty bank the user's file is entry 0.
    buildPatchLibrary (library, FactoryBank ({}, {}));
    const auto f = folder().getChildFile ("a.json");
    // Restoring this time after the rewrite leaves both size and time as the last scan saw them,
    // so the file is not read again and the old name stays.
    const auto when = f.getLastModificationTime();
    f.replaceWithText ("{\"name\": \"Omega\"}"); // same length
    f.setLastModificationTime (when);
    EXPECT_FALSE (scanUserPatches (library));
    EXPECT_EQ (library.entries[0].name, "Alpha");
    // The text is already "Omega" here; moving the time on by two seconds is what makes the scan
    // read it.
    f.setLastModificationTime (when + juce::RelativeTime::seconds (2));
    EXPECT_TRUE (scanUserPatches (library));
    EXPECT_EQ (library.entries[0].name, "Omega");
}

TEST_F (LibraryFixture, MissingFolderLeavesOnlyTheBank)
{
    // No file has been written, so there is no patch folder: the build adds no user entries and
    // the scan reports no change.
    buildPatchLibrary (library, bank());
    EXPECT_EQ (static_cast<int> (library.entries.size()), library.bankCount);
    EXPECT_FALSE (scanUserPatches (library));
}

TEST (PatchName, FallbacksTable)
{
    struct Case { const char* text; const char* name; };
    // A number is turned into text and used as the name. An empty name, a root that is not an
    // object and unparsable text all give the fallback.
    const Case cases[] = {
        { "{\"name\": \"Lead\"}", "Lead" },
        { "{\"name\": \"\"}", "fallback" },
        { "{\"name\": 12}", "12" },
        { "[1, 2]", "fallback" },
        { "garbage", "fallback" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readPatchName (c.text, "fallback"), c.name) << c.text;

    // Seventy brackets opened and none closed: deeply nested, incomplete text must also come back
    // as the fallback.
    juce::String deep;
    for (int i = 0; i < 70; ++i)
        deep << "[";
    EXPECT_EQ (readPatchName (deep, "fallback"), "fallback");
}
} // namespace
} // namespace kt
