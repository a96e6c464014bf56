/*
 * Drives the processor's timer callback by hand against a clock the test sets, and checks what a
 * single tick does with pending problems, live edits, the open patch file and the user patch
 * folder. The fixture stops the real timer, replaces the monotonic clock with its own `now` and
 * counts change messages. A test alters time, files or the patch, calls `timerCallback()`, then
 * compares the processor's state, the files on disk and the messages delivered. Messages arrive
 * only once the loop is pumped, so tests drain earlier ones before counting new ones.
 */
#include "ProcessorTestSupport.h"

#include <thread>
#include <utility>

namespace kt
{
namespace
{
using test::simplePatch;

// Callbacks run on the message thread, which is also the test thread, so a plain int is enough.
struct MessageCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

class TimerTick : public test::ProcessorFixture
{
public:
    void SetUp() override
    {
        // The base creates the processor, so it has to run before anything below touches it.
        ProcessorFixture::SetUp();
        processor->stopTimer(); // every tick of these tests is called by hand
        // The lambda reads the fixture's `now` at each call, so adding to `now` moves time on
        // without any sleeping.
        processor->setMonotonicClock ([this] { return now; });
        processor->addChangeListener (&messages);
    }

    void TearDown() override
    {
        // Must come before the base's TearDown, which destroys the processor.
        processor->removeChangeListener (&messages);
        ProcessorFixture::TearDown();
    }

    juce::Array<juce::File> captures() const
    {
        // Counts direct subfolders only, so a plain file such as `enabled` never adds to the
        // result.
        return diagnosticsFolder().findChildFiles (juce::File::findDirectories, false, "*");
    }

    // A file in the patch folder, opened; its next change on disk gets a later time.
    juce::File openSong (const juce::String& text)
    {
        // EXPECT is used here because ASSERT returns without a value, which a function returning a
        // File cannot do.
        const auto file = userPatchFolder().getChildFile ("song.json");
        EXPECT_TRUE (file.create());
        EXPECT_TRUE (file.replaceWithText (text));
        EXPECT_TRUE (processor->openPatchFile (file.getFullPathName()));
        return file;
    }

    void rewrite (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        // Puts the file 10000 ms past the time the processor holds for it. Two writes in quick
        // succession could otherwise carry the same time and the change would not show.
        ASSERT_TRUE (file.setLastModificationTime (juce::Time (processor->openFileTime() + 10000)));
    }

    // Names of the library entries that are not from a bank, in library order; the tests compare
    // that order too.
    juce::StringArray userEntries() const
    {
        juce::StringArray names;
        for (const auto& e : processor->patchLibrary().entries)
            if (! e.isBank)
                names.add (e.name);
        return names;
    }

    // Pumps the loop so that posted messages arrive, then returns the count and resets it, so each
    // call reports only what came since the previous one. Several change messages sent before the
    // loop runs arrive as one callback.
    int deliveredMessages()
    {
        test::pumpMessages (5);
        return std::exchange (messages.count, 0);
    }

    // Milliseconds, as the two-second and five-minute steps in the tests show.
    double now = 5000.0;
    MessageCounter messages;
};

// The clock runs 5000 (raised), 6000 (second text), 6999 (still pending), 7000 (captured). Later
// problems come due at 9000 and 307000, both refused, and at 309000, which is captured.
TEST_F (TimerTick, AProblemIsCapturedTwoSecondsLaterAndAtMostOnceInFiveMinutes)
{
    prepare();
    run();
    ASSERT_TRUE (diagnosticsFolder().createDirectory());
    ASSERT_TRUE (diagnosticsFolder().getChildFile ("enabled").create());
    auto& rec = processor->problemRecorder();

    rec.raise (problemText::nonFinite);
    processor->timerCallback();
    now += 1000.0;
    rec.raise (problemText::dropout); // within the first two seconds: the first text stays
    processor->timerCallback();
    now += 999.0;
    processor->timerCallback();
    EXPECT_NE (rec.pendingProblem(), nullptr) << "1999 ms: still pending";
    EXPECT_EQ (captures().size(), 0);
    now += 1.0;
    processor->timerCallback();
    EXPECT_EQ (rec.pendingProblem(), nullptr);
    ASSERT_EQ (captures().size(), 1);
    // The text belongs to the first problem raised, which shows that the second did not replace
    // it.
    EXPECT_TRUE (captures()[0].getChildFile ("what happened.txt").loadFileAsString().contains ("NaN"));
    const double firstCapture = now;
    // Removed so that the counts below start again from zero.
    captures()[0].deleteRecursively();

    // Right after: cleared after two seconds, nothing written.
    rec.raise (problemText::dropout);
    processor->timerCallback();
    now += 2000.0;
    processor->timerCallback();
    EXPECT_EQ (rec.pendingProblem(), nullptr);
    EXPECT_EQ (captures().size(), 0);

    // Five minutes after the first capture, to the millisecond: still too early.
    now = firstCapture + 300000.0 - 2000.0;
    rec.raise (problemText::dropout);
    processor->timerCallback();
    now += 2000.0;
    processor->timerCallback();
    EXPECT_EQ (captures().size(), 0);

    // Comes due 302000 ms after the first capture. The refusal 2000 ms earlier did not restart the
    // five minutes.
    rec.raise (problemText::dropout);
    processor->timerCallback();
    now += 2000.0;
    processor->timerCallback();
    EXPECT_EQ (captures().size(), 1);
}

TEST_F (TimerTick, LiveEditsReachTheSnapshotAtTheNextTick)
{
    ASSERT_TRUE (processor->loadPatchText (simplePatch ("Knobs"), {}, true));
    // Index 0 is the patch's only modulation, env1 to amp.gain, which starts at 1.
    processor->setModulationAmount (0, 0.5f);
    EXPECT_NE (processor->stateBlob().snapshotChangeCount(), processor->liveEditCount());
    processor->timerCallback();
    EXPECT_EQ (processor->stateBlob().snapshotChangeCount(), processor->liveEditCount());

    // A host thread receives the snapshot built here.
    juce::MemoryBlock seen;
    std::thread host ([&] { processor->getStateInformation (seen); }); // the message loop is not run: it times out
    // Joining blocks the message thread, unlike `onHostThread`, which keeps pumping. It also makes
    // `seen` ready to read.
    host.join();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (seen.getData(), (int) seen.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->getStringAttribute ("patch").contains ("\"amount\": 0.5")) << xml->getStringAttribute ("patch");
}

TEST_F (TimerTick, AValidFileRewrittenOnDiskIsReloadedAsAnUndoableStep)
{
    const auto file = openSong (simplePatch ("Song"));
    const auto before = toJsonText (processor->currentPatch().document);
    const int loads = processor->loadCount();
    rewrite (file, simplePatch ("Song rewritten"));

    processor->timerCallback();
    EXPECT_EQ (processor->currentPatch().patch.name, "Song rewritten");
    // The processor now holds the new file time, so the next tick finds nothing changed.
    EXPECT_EQ (processor->openFileTime(), fileTimeMs (file));
    // A reload from disk does not count as a load; it appears as an undo step instead.
    EXPECT_EQ (processor->loadCount(), loads);
    ASSERT_FALSE (processor->history().undoSteps().empty());
    EXPECT_EQ (processor->history().undoSteps().back().text, before);
    const auto history = processor->listHistory();
    ASSERT_EQ (history.size(), 2u);
    // The newest entry comes first.
    EXPECT_EQ (history[0].note, "Changed on disk");
    EXPECT_EQ (history[1].note, "Opened");

    // Nothing changed since: the next tick does not load again.
    processor->timerCallback();
    EXPECT_EQ (processor->history().undoSteps().size(), 1u);
}

TEST_F (TimerTick, AFileFromANewerVersionOnDiskIsLeftAloneAndTheOriginCleared)
{
    const auto file = openSong (simplePatch ("Song"));
    // Drains the messages from opening the file, so the later count covers the tick alone.
    deliveredMessages();
    const juce::String future = R"({"format": 4, "name": "Future", "modules": []})";
    rewrite (file, future);

    processor->timerCallback();
    EXPECT_EQ (processor->currentPatch().patch.name, "Song") << "the playing sound stays";
    EXPECT_TRUE (processor->patchOrigin().file.isEmpty() && processor->patchOrigin().bank.isEmpty() && processor->patchOrigin().resource.isEmpty());
    EXPECT_EQ (processor->patchNotices()[processor->patchNotices().size() - 1],
               "The sound open here is kept. Saving it writes a new file: song.json stays as it is.");
    EXPECT_GE (deliveredMessages(), 1);

    // With the origin cleared, an empty name saves to a new file in the user folder.
    const auto saved = processor->savePatchFile ("");
    EXPECT_EQ (juce::File (saved).getParentDirectory(), userPatchFolder());
    EXPECT_NE (saved, file.getFullPathName());
    EXPECT_EQ (file.loadFileAsString(), future);
}

TEST_F (TimerTick, ABrokenFileOnDiskMakesTheNextSavesGoToOneNewFile)
{
    const auto file = openSong (simplePatch ("Song"));
    rewrite (file, "{ broken");

    processor->timerCallback();
    EXPECT_EQ (processor->currentPatch().patch.name, "Song");
    EXPECT_TRUE (processor->savesAsNewFile());
    // Unlike a file from a newer version, a broken one keeps its origin; `savesAsNewFile()` is
    // what diverts the save.
    EXPECT_EQ (processor->patchOrigin().file, file.getFullPathName());
    EXPECT_TRUE (processor->patchNotices().contains ("The sound open here is kept. Saving it writes a new file: song.json stays as it is."));
    processor->timerCallback();
    EXPECT_EQ (processor->currentPatch().patch.name, "Song") << "the same broken file is read once";

    const auto moved = processor->savePatchFile ("");
    EXPECT_NE (moved, file.getFullPathName());
    EXPECT_EQ (file.loadFileAsString(), "{ broken");
    processor->timerCallback(); // the file written is what the watch follows now
    // The diversion happens once: the second save goes to the same new file.
    EXPECT_EQ (processor->savePatchFile (""), moved);
    EXPECT_EQ (file.loadFileAsString(), "{ broken");
}

TEST_F (TimerTick, NewAndRemovedUserFilesReachTheLibraryWithinOneTickWhileAViewShowsThem)
{
    processor->watchUserPatches (true); // the editor's browser is open
    processor->timerCallback();
    deliveredMessages();
    EXPECT_TRUE (userEntries().isEmpty());

    const auto dropped = userPatchFolder().getChildFile ("dropped.json");
    ASSERT_TRUE (dropped.create());
    ASSERT_TRUE (dropped.replaceWithText (simplePatch ("Dropped In")));
    ASSERT_TRUE (userPatchFolder().getChildFile ("notes.txt").replaceWithText ("not a patch"));
    processor->timerCallback();
    // The entry is named by the patch's own name, not the file name, and notes.txt adds none.
    EXPECT_EQ (userEntries(), juce::StringArray ("Dropped In"));
    EXPECT_EQ (deliveredMessages(), 1);

    processor->timerCallback();
    EXPECT_EQ (deliveredMessages(), 0) << "no change, no message";

    ASSERT_TRUE (dropped.deleteFile());
    processor->timerCallback();
    EXPECT_TRUE (userEntries().isEmpty());
    EXPECT_EQ (deliveredMessages(), 1);
    processor->watchUserPatches (false);
}

// With no window open the folder is not listed at every tick; the first view to open, and only the
// first, finds the files as they are by then, and its closing stops the ticks' looks again.
TEST_F (TimerTick, TheUserFolderIsListedOnlyWhileAViewShowsIt)
{
    processor->timerCallback();
    deliveredMessages();
    ASSERT_TRUE (userEntries().isEmpty());

    const auto dropped = userPatchFolder().getChildFile ("dropped.json");
    ASSERT_TRUE (dropped.create());
    ASSERT_TRUE (dropped.replaceWithText (simplePatch ("Dropped In")));
    processor->timerCallback();
    processor->timerCallback();
    EXPECT_TRUE (userEntries().isEmpty()) << "no view: the ticks leave the folder alone";
    EXPECT_EQ (deliveredMessages(), 0);

    processor->watchUserPatches (true);
    // No tick has run since the view opened, so the call itself lists the folder.
    EXPECT_EQ (userEntries(), juce::StringArray ("Dropped In")) << "the view opens on the folder as it is";
    EXPECT_EQ (deliveredMessages(), 1);

    // A second view of the same instance: the list is already current, nothing is told again.
    const auto second = userPatchFolder().getChildFile ("second.json");
    ASSERT_TRUE (second.replaceWithText (simplePatch ("Second")));
    processor->watchUserPatches (true);
    EXPECT_EQ (userEntries(), juce::StringArray ("Dropped In"));
    EXPECT_EQ (deliveredMessages(), 0);
    processor->timerCallback();
    EXPECT_EQ (userEntries(), juce::StringArray ({ "Dropped In", "Second" }));
    EXPECT_EQ (deliveredMessages(), 1);

    // One of the two closes: the other still watches.
    processor->watchUserPatches (false);
    ASSERT_TRUE (second.deleteFile());
    processor->timerCallback();
    EXPECT_EQ (userEntries(), juce::StringArray ("Dropped In"));

    // The last one closes: a file removed now stays listed until a view opens again.
    processor->watchUserPatches (false);
    ASSERT_TRUE (dropped.deleteFile());
    processor->timerCallback();
    EXPECT_EQ (userEntries(), juce::StringArray ("Dropped In"));
    processor->watchUserPatches (true);
    EXPECT_TRUE (userEntries().isEmpty());
    // Balances the last open, leaving no view counted.
    processor->watchUserPatches (false);
}
} // namespace
} // namespace kt
