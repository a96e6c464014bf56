/*
 * Checks that a failed import returns null and leaves an error text, looked up by the same path,
 * that names the cause. The test builds a scratch folder with one entry for each kind of failure,
 * then asks for the paths in turn.
 */
#include "dsp/import/AudioImport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kt
{
// A path that leads to no file says why: missing, a loop of links, a folder.
TEST (ImportFileErrors, EachPathSaysWhyItCannotBeRead)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("marlin-import-errors-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ASSERT_TRUE (dir.createDirectory().wasOk());
    const auto a = dir.getChildFile ("a.wav").getFullPathName();
    const auto b = dir.getChildFile ("b.wav").getFullPathName();
    ASSERT_EQ (::symlink (b.toRawUTF8(), a.toRawUTF8()), 0);
    // symlink takes the target first, and the target need not exist yet, so a could point to b
    // before b was there; this second link closes the loop.
    ASSERT_EQ (::symlink (a.toRawUTF8(), b.toRawUTF8()), 0);
    ASSERT_TRUE (dir.getChildFile ("folder.wav").createDirectory().wasOk());
    ASSERT_TRUE (dir.getChildFile ("plain").replaceWithText ("x"));

    struct Case { juce::String path; const char* error; };
    const Case cases[] = {
        { a, "The path loops through symbolic links and leads to no file." },
        { dir.getChildFile ("gone.wav").getFullPathName(), "The file does not exist." },
        { dir.getChildFile ("plain/below.wav").getFullPathName(), "A part of the path that should be a folder is not one." },
        { dir.getChildFile ("folder.wav").getFullPathName(), "Not a regular file." },
    };
    // EXPECT lets the loop carry on after a mismatch and still reach the removal of the folder.
    for (auto& c : cases)
    {
        EXPECT_EQ (importAudioFile (c.path), nullptr) << c.path;
        EXPECT_EQ (lastImportError (c.path), c.error) << c.path;
    }
    dir.deleteRecursively();
}
} // namespace kt
