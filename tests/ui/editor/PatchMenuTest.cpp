/*
 * Exercises the patch menu and the controls around it: saving, opening, history, the confirmation
 * card, the assistant's request and the Delete key. The fixture replaces the service that shows a
 * menu with one that records the items, the target and the callback, so a test opens a menu, reads
 * what it holds and then picks a result by calling that callback. Results are judged on the
 * processor: its current patch, the origin of that patch, the library and the undo history. Clicks
 * and text changes are posted as messages, so pump() has to run between an action of that kind and
 * the checks on it. The first two tests need no fixture and call the menu's own functions
 * directly.
 */
#include "ContentFixture.h"

#include "plugin/PatchFiles.h"
#include "plugin/PatchLibrary.h"
#include "ui/editor/PatchMenu.h"
#include "ui/panels/ConfirmOverlay.h"
#include "ui/panels/SaveAsPanel.h"

#include <cstdlib>

namespace kt::test
{
namespace
{
namespace pm = ui::patchmenu;
using Item = pm::Item;

// The level lands in the output module, which lets a test tell two versions of one patch apart.
// The name goes into the JSON unescaped, so a quote or a backslash in it would make the text
// unreadable as a patch.
juce::String minimalPatch (const juce::String& name, double level = -6.0)
{
    return R"({"name": ")" + name + R"(", "modules": [{"id": "out", "type": "output", "params": {"level": )" + juce::String (level)
           + R"(}}], "connections": [], "macros": [{"id": "m0", "name": "Bright", "value": 0.2}]})";
}

// Gives the results of the ticked rows, not their positions. Comparing with a one-element vector
// therefore also proves that no second row is ticked, and an empty vector means no tick at all.
std::vector<int> tickedResults (const std::vector<Item>& items)
{
    std::vector<int> out;
    for (const auto& item : items)
        if (item.ticked)
            out.push_back (item.result);
    return out;
}

// The content on the real processor, its menus and file chooser in the test's hands.
struct PatchMenuFixture : ContentFixture
{
    // One recorded request to show a menu. The callback stays callable after the request, so a
    // test may choose several times from one recorded menu, as the history test does.
    struct Shown
    {
        std::vector<Item> items;
        juce::Component* target = nullptr;
        std::function<void (int)> choose;
    };
    // Oldest first, and it grows with each menu opened. Tests that count menus start from an empty
    // list or clear it beforehand.
    std::vector<Shown> menus;

    void SetUp() override
    {
        // The base has to run first, because the next statement reaches into content.
        ContentFixture::SetUp();
        content->services().presentPatchMenu = [this] (std::vector<Item> items, juce::Component& target, std::function<void (int)> onResult) {
            menus.push_back ({ std::move (items), &target, std::move (onResult) });
        };
    }

    // Writes a patch into the user's folder under the same name inside and out. An empty text
    // stands for minimalPatch (name).
    juce::File writeUserPatch (const juce::String& name, const juce::String& text = {})
    {
        const auto folder = userPatchFolder();
        folder.createDirectory();
        const auto f = folder.getChildFile (name + ".json");
        f.replaceWithText (text.isEmpty() ? minimalPatch (name) : text);
        // Scanning here puts the file into the library at once, without waiting for the
        // processor's timer.
        scanUserPatches (processor->patchLibrary());
        return f;
    }

    // Finds the card among the direct children of the content, or gives null when none is up.
    // Tests ask again after an answer instead of keeping the pointer, since an answered card goes
    // away.
    ConfirmOverlay* overlay() const
    {
        for (auto* child : content->getChildren())
            if (auto* o = dynamic_cast<ConfirmOverlay*> (child))
                return o;
        return nullptr;
    }

    // Presses the button whose text matches exactly. A failure in here ends this helper and not
    // the calling test, which goes on to its own checks.
    void clickChoice (const juce::String& label)
    {
        auto* o = overlay();
        ASSERT_NE (o, nullptr);
        for (auto* b : o->choiceButtons())
            if (b->getButtonText() == label)
            {
                // triggerClick posts the click, so the loop must run before it counts. The return
                // has to follow at once: the answer may have taken the card and its buttons away,
                // and the loop must not touch them again.
                b->triggerClick();
                pump();
                return;
            }
        FAIL() << "no choice " << label;
    }

    // Changes the master level so that the patch counts as changed. The assertion catches a loaded
    // patch that the edit leaves as it was.
    void makeEdited()
    {
        content->editPatch (masterLevel (-3.0));
        ASSERT_TRUE (processor->isChangedSinceLoad());
    }

    // Opens the patch menu and takes its last result.
    void choose (int result)
    {
        content->showPatchMenu();
        ASSERT_FALSE (menus.empty());
        EXPECT_EQ (menus.back().target, &probe().patchSelector);
        // A result is the library index plus one: choose (4) asks for entries[3], and 0 is a
        // dismissed menu. The pump runs what the callback posted, so a card or a loaded patch can
        // be checked straight after.
        menus.back().choose (result);
        pump();
    }

    int bankCount() const { return processor->patchLibrary().bankCount; }
    // The index counts from 0 and is not checked, so tests assert bankCount() before they use a
    // fixed one.
    juce::String bankName (int i) const { return processor->patchLibrary().entries[(size_t) i].name; }
};

// Writes the whole menu as one line, so order, texts, results and the disabled state are compared
// together. The second argument of build is the library index of the current patch: 1 ticks the
// row with result 2, and -1 ticks none.
TEST (PatchMenu, ItemsInOrderWithTheUserSectionNeverEmpty)
{
    PatchLibrary library;
    const auto entry = [] (const char* name, bool bank) {
        PatchLibraryEntry e;
        e.name = name;
        e.isBank = bank;
        return e;
    };
    library.entries = { entry ("Bass", true), entry ("Pad", true) };
    // Set by hand, so it has to agree with the two entries flagged as bank sounds above.
    library.bankCount = 2;
    // Separators and headers are written without their result, while a disabled row gets " off"
    // after its number.
    const auto describe = [] (const std::vector<Item>& items) {
        juce::StringArray lines;
        for (const auto& i : items)
            lines.add (i.kind == Item::Kind::separator ? "---"
                       : i.kind == Item::Kind::header  ? "[" + i.text + "]"
                                                       : i.text + " " + juce::String (i.result) + (i.enabled ? "" : " off"));
        return lines.joinIntoString ("|");
    };
    EXPECT_EQ (describe (pm::build (library, 1)), "New patch 10002|---|[BANK]|Bass 1|Pad 2|[MY PATCHES]|(none yet: Save one) 10001 off");
    EXPECT_EQ (tickedResults (pm::build (library, 1)), std::vector<int> { 2 });
    // The first user entry takes the place of the disabled placeholder, and its result carries on
    // from the bank: index 2 gives 3.
    library.entries.push_back (entry ("Mine", false));
    EXPECT_EQ (describe (pm::build (library, -1)), "New patch 10002|---|[BANK]|Bass 1|Pad 2|[MY PATCHES]|Mine 3");
    EXPECT_TRUE (tickedResults (pm::build (library, -1)).empty());
}

TEST (PatchMenu, HistoryLinesAreCutPast90Characters)
{
    // juce::Time counts months from 0, so month 0 is shown as 01, after the day. The time is built
    // as local time.
    const juce::Time at (2026, 0, 2, 10, 30, 0, 0, true);
    const juce::String prefix = juce::String::fromUTF8 ("02/01 10:30  \xc2\xb7  "); // 16 characters
    const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const struct
    {
        int noteLength;
        int shownLength;
        // The prefix takes 16 characters. A note of 74 makes 90, which still fits; one of 75 would
        // make 91, so the line is cut to 88 characters plus the ellipsis, 89 in all. A longer
        // note, such as 300, ends at the same 89.
        bool cut;
    } cases[] = { { 0, 16, false }, { 74, 90, false }, { 75, 89, true }, { 300, 89, true } };
    for (const auto& c : cases)
    {
        const auto note = juce::String::repeatedString ("n", c.noteLength);
        const auto text = pm::versionText (at, note);
        EXPECT_EQ (text.length(), c.shownLength) << c.noteLength;
        EXPECT_TRUE (text.startsWith (prefix)) << text;
        EXPECT_EQ (text.endsWith (ellipsis), c.cut) << c.noteLength;
    }
}

TEST_F (PatchMenuFixture, TheTickFollowsWhereThePatchCameFrom)
{
    // Program 2 has to exist in the bank for the first case, whose tick is expected at result 3.
    ASSERT_GT (bankCount(), 2);
    const auto mine = writeUserPatch ("Mine");
    const auto elsewhere = home.folder.getChildFile ("Elsewhere.json");
    elsewhere.replaceWithText (minimalPatch ("Elsewhere"));
    // Results count from 1, so the size of the library is itself the result of its last entry.
    const int mineResult = (int) processor->patchLibrary().entries.size(); // the only user entry, last
    const struct
    {
        const char* what;
        std::function<void()> load;
        std::vector<int> ticked;
    } cases[] = {
        { "a bank sound", [&] { processor->loadProgram (2); }, { 3 } },
        { "a file of the patch folder", [&] { processor->openPatchFile (mine.getFullPathName()); }, { mineResult } },
        { "a new patch", [&] { processor->newPatch(); }, {} },
        { "a file from elsewhere", [&] { processor->openPatchFile (elsewhere.getFullPathName()); }, {} },
    };
    // The cases share one processor and each starts from the patch before it. The new patch
    // follows a ticked user file, so its empty list also shows that an old tick is dropped.
    for (const auto& c : cases)
    {
        c.load();
        pump();
        // Cleared so that a size of 1 proves that this call of onOpen showed one menu.
        menus.clear();
        probe().patchSelector.onOpen();
        ASSERT_EQ (menus.size(), 1u) << c.what;
        EXPECT_EQ (tickedResults (menus[0].items), c.ticked) << c.what;
        EXPECT_EQ (menus[0].items.front().result, pm::newPatch);
    }
}

// Every way of starting here aims at entries[3]. The table varies whether the patch was edited and
// how the card is answered, then checks whether that entry arrived or the edited document is still
// there unchanged.
TEST_F (PatchMenuFixture, AnEditedPatchIsReplacedOnlyAfterTheCardSaysSo)
{
    ASSERT_GT (bankCount(), 3);
    // Read afresh from the processor at each call, so it tells which bank sound is loaded at that
    // moment.
    const auto target = [this] { return processor->patchOrigin().bank; };
    const juce::String third = processor->patchLibrary().entries[3].bank;
    struct Case
    {
        const char* what;
        bool edited;
        std::function<void()> start;
        juce::String title; // empty: no card, the patch is replaced at once
        std::function<void()> answer;
        bool replaced;
    };
    // Builds an answer that presses one key on the card. The key code is captured by value,
    // because the answer runs long after this call has returned.
    const auto key = [this] (int code) {
        return [this, code] {
            ASSERT_NE (overlay(), nullptr);
            overlay()->keyPressed (juce::KeyPress (code));
            pump();
        };
    };
    const Case cases[] = {
        { "unchanged: the entry loads at once", false, [&] { choose (4); }, {}, {}, true },
        { "edited, Return", true, [&] { choose (4); }, "Load patch", key (juce::KeyPress::returnKey), true },
        { "edited, Escape", true, [&] { choose (4); }, "Load patch", key (juce::KeyPress::escapeKey), false },
        { "edited, Cancel", true, [&] { choose (4); }, "Load patch", [&] { clickChoice ("Cancel"); }, false },
        { "edited, Load it", true, [&] { choose (4); }, "Load patch", [&] { clickChoice ("Load it"); }, true },
        { "edited, the selector's arrow", true, [&] {
              // Starts from program 2 so that one step forward reaches entries[3], the same target
              // as choose (4). It edits again because loading program 2 has replaced the patch
              // edited by the loop.
              processor->loadProgram (2);
              pump();
              makeEdited();
              probe().patchSelector.onStep (1);
          }, "Load patch", key (juce::KeyPress::returnKey), true },
    };
    for (const auto& c : cases)
    {
        processor->loadProgram (0);
        pump();
        if (c.edited)
            makeEdited();
        // Taken after the edit, so a refused replacement must leave the edit in place and not
        // merely the patch as it was loaded.
        const auto before = toJsonText (processor->currentPatch().document);
        c.start();
        if (c.title.isEmpty())
        {
            EXPECT_EQ (overlay(), nullptr) << c.what;
        }
        else
        {
            ASSERT_NE (overlay(), nullptr) << c.what;
            EXPECT_EQ (overlay()->titleText(), c.title);
            // The name is read while the card is up, when the patch at risk is still the current
            // one.
            EXPECT_EQ (overlay()->messageText(), "Your changes to \"" + processor->currentPatch().patch.name + "\" are not saved.");
            EXPECT_EQ (overlay()->detailText(), bankName (3) + " replaces it. Undo cannot bring the changes back.");
            EXPECT_TRUE (overlay()->enterConfirms);
            EXPECT_EQ (overlay()->getBounds(), content->getLocalBounds());
            juce::StringArray labels;
            for (auto* b : overlay()->choiceButtons())
                labels.add (b->getButtonText());
            EXPECT_EQ (labels.joinIntoString ("|"), "Save first|Cancel|Load it");
            // Nothing behind the card hears a key while it shows.
            EXPECT_TRUE (content->keysBlocked());
            c.answer();
            EXPECT_EQ (overlay(), nullptr) << c.what;
        }
        // Compared as two booleans, so a case fails both when a wanted load did not happen and
        // when an unwanted one did.
        EXPECT_EQ (target() == third, c.replaced) << c.what;
        if (! c.replaced)
            EXPECT_EQ (toJsonText (processor->currentPatch().document), before) << c.what;
    }
}

// Tries the menu and the key, with and without an edit. The card depends on the edit alone, not on
// how the new patch was asked for.
TEST_F (PatchMenuFixture, NewPatchFromTheMenuAndCtrlN)
{
    const struct
    {
        const char* what;
        bool edited, byKey;
        bool card;
    } cases[] = {
        { "menu, unchanged", false, false, false },
        { "menu, edited", true, false, true },
        { "Ctrl+N, unchanged", false, true, false },
        { "Ctrl+N, edited", true, true, true },
    };
    for (const auto& c : cases)
    {
        processor->loadProgram (1);
        pump();
        if (c.edited)
            makeEdited();
        // The key path is not pumped before the checks below, so Ctrl+N has to put up the card, or
        // replace an unchanged patch, within the key press itself.
        if (c.byKey)
            EXPECT_TRUE (content->keyPressed (juce::KeyPress ('n', juce::ModifierKeys::ctrlModifier, 0)));
        else
            choose (pm::newPatch);
        ASSERT_EQ (overlay() != nullptr, c.card) << c.what;
        if (c.card)
        {
            EXPECT_EQ (overlay()->titleText(), "New patch");
            EXPECT_EQ (overlay()->detailText(), "An empty patch replaces it. Undo cannot bring the changes back.");
            overlay()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            pump();
        }
        // Bound after the card has been answered, so it refers to the patch that is current after
        // the replacement.
        const auto& patch = processor->currentPatch().patch;
        EXPECT_EQ (patch.name, "New patch") << c.what;
        // A new patch is not quite empty: it holds one output module.
        ASSERT_EQ (patch.modules.size(), 1u) << c.what;
        EXPECT_EQ (patch.modules[0].type, "output");
        EXPECT_TRUE (processor->patchOrigin().bank.isEmpty() && processor->patchOrigin().file.isEmpty()) << c.what;
    }
    // Neither the dismissed menu nor the disabled placeholder does anything.
    processor->loadProgram (1);
    pump();
    const auto origin = processor->patchOrigin().bank;
    // The patch is unedited here, so a result taken for an entry would load at once, with no card
    // to stop it. The unchanged origin is what shows that nothing happened.
    for (const int r : { 0, (int) pm::noUserPatches, -1 })
    {
        choose (r);
        EXPECT_EQ (processor->patchOrigin().bank, origin) << r;
        EXPECT_EQ (overlay(), nullptr) << r;
    }
}

// Runs the same choice twice, first with a folder that can be written and then with one that
// cannot. The chosen entry may load only after a successful save; otherwise the unsaved edit would
// be lost.
TEST_F (PatchMenuFixture, SaveFirstSavesUnderItsOwnNameAndGoesOnOnlyWhenItWrote)
{
    for (const bool writable : { true, false })
    {
        const auto folder = userPatchFolder();
        folder.getParentDirectory().createDirectory();
        folder.deleteRecursively();
        // A plain file at the folder's path makes the save fail whatever rights the user running
        // the tests has.
        if (! writable)
            ASSERT_TRUE (folder.replaceWithText ("a file where the folder should be"));
        processor->loadProgram (0);
        pump();
        makeEdited();
        // Kept before the choice, because a successful save is followed by a load that changes the
        // current patch.
        const auto name = processor->currentPatch().patch.name;
        choose (3);
        clickChoice ("Save first");
        EXPECT_EQ (overlay(), nullptr);
        if (writable)
        {
            // The file takes the patch's name after characters not allowed in a file name have
            // been removed, so the two can differ.
            const auto saved = folder.getChildFile (juce::File::createLegalFileName (name) + ".json");
            EXPECT_TRUE (saved.existsAsFile());
            EXPECT_EQ (probe().statusText, "Saved");
            EXPECT_EQ (probe().statusTooltip, saved.getFullPathName());
            EXPECT_FALSE (probe().statusIsError);
            // (The load that follows ends the notice's time, as every newly installed patch does.)
            EXPECT_EQ (processor->patchOrigin().bank, processor->patchLibrary().entries[2].bank) << "then the entry loads";
        }
        else
        {
            EXPECT_EQ (probe().statusText, "Not saved");
            EXPECT_TRUE (probe().statusTooltip.startsWith ("Could not write ")) << probe().statusTooltip;
            EXPECT_TRUE (probe().statusIsError);
            // The tests hold the clock, so the end of the notice can be compared exactly and not
            // within a margin.
            EXPECT_EQ (probe().statusUntil, clockMs + MarlinEditor::Content::errorMs);
            EXPECT_TRUE (processor->isChangedSinceLoad()) << "the edited patch stays";
            EXPECT_NE (processor->patchOrigin().bank, processor->patchLibrary().entries[2].bank);
        }
        folder.deleteRecursively();
        folder.deleteFile();
    }
}

// A notice lasts its time unless a new patch is installed: the processor publishing what installs
// nothing (a patch file appearing in the user's folder) leaves a refused edit's error on show.
TEST_F (PatchMenuFixture, ANoticeOutlastsAChangeThatInstallsNothing)
{
    userPatchFolder().deleteRecursively();
    processor->loadProgram (0);
    pump();
    // This round of the timer comes before the error is raised, so that the round further down is
    // left with the dropped file as its news.
    processor->timerCallback();
    pump();
    // The edit is refused, which is what puts the error on show.
    content->editPatch (breaksThePatch());
    ASSERT_TRUE (probe().statusIsError);
    ASSERT_EQ (probe().statusUntil, clockMs + MarlinEditor::Content::errorMs);

    const auto installs = instrument->installCount();
    userPatchFolder().createDirectory();
    ASSERT_TRUE (userPatchFolder().getChildFile ("dropped.json").replaceWithText (minimalPatch ("Dropped In")));
    processor->timerCallback();
    pump();
    // The premise of the test: had the count risen, the notice would have been right to end and
    // the checks below would prove nothing.
    ASSERT_EQ (instrument->installCount(), installs);
    EXPECT_TRUE (processor->patchLibrary().entries.size() > 0);
    EXPECT_EQ (probe().statusUntil, clockMs + MarlinEditor::Content::errorMs) << "the error ended before its time";
    EXPECT_TRUE (probe().statusIsError);

    // A newly installed patch ends it.
    processor->loadProgram (1);
    pump();
    // Zero means that no notice is running.
    EXPECT_EQ (probe().statusUntil, 0u);
    userPatchFolder().deleteRecursively();
}

TEST_F (PatchMenuFixture, HistoryListsTheVersionsAndLoadsOneAsAnUndoableEdit)
{
    const auto file = writeUserPatch ("Lead", minimalPatch ("Lead"));
    // The History button works only for a patch from a file.
    EXPECT_FALSE (probe().historyButton.isEnabled());
    // Calling onClick directly goes past the disabled state of the button, so the handler itself
    // has to decline to open a menu.
    probe().historyButton.onClick();
    EXPECT_TRUE (menus.empty());

    ASSERT_TRUE (processor->openPatchFile (file.getFullPathName()));
    pump();
    EXPECT_TRUE (probe().historyButton.isEnabled());
    const auto folder = historyFolderFor (file.getFullPathName());
    // Older versions, named so that they sort after the snapshot the opening wrote.
    const auto addVersion = [&] (const char* stamp, const juce::String& text, const juce::String& note, juce::Time at) {
        const auto v = folder.getChildFile (juce::String (stamp) + ".json");
        v.replaceWithText (text, false, false, "\r\n");
        // The note of a version lies beside it, under the same name with the extension txt.
        v.withFileExtension ("txt").replaceWithText (note);
        // Set after the text is written, since writing would give the file the present time.
        v.setLastModificationTime (at);
        return v;
    };
    const juce::Time at (2020, 0, 2, 10, 30, 0, 0, true);
    // 30 times 5 characters less the trimmed last space makes 149, which with the prefix of 16 is
    // far past the limit of 90.
    const auto longNote = juce::String::repeatedString ("long ", 30).trim();
    // These become results 2, 3 and 4, after the snapshot from the opening. The levels tell which
    // one was loaded, and the one in the middle is listed although it cannot be read as a patch.
    addVersion ("2020-01-02_10-30-00", minimalPatch ("Lead", -18.0), longNote, at);
    addVersion ("2020-01-01_09-00-00", "{ not a patch", "Saved", at);
    addVersion ("2019-12-31_08-00-00", minimalPatch ("Lead", -24.0), "Changed on disk", at);

    // Moved away from the 0.2 in the file before a version is loaded, so the loop below can tell a
    // kept knob from one reset by the load. It also shows that moving a macro does not take the
    // tick off the first version.
    processor->macroParameter (0)->setValueNotifyingHost (0.8f);
    probe().historyButton.onClick();
    ASSERT_EQ (menus.size(), 1u);
    // Refers into menus, so it must not be used once that list is cleared or grows.
    const auto& items = menus[0].items;
    EXPECT_EQ (menus[0].target, &probe().historyButton);
    // One header, the snapshot written on opening and the three versions added above.
    ASSERT_EQ (items.size(), 5u);
    EXPECT_EQ (items[0].kind, Item::Kind::header);
    EXPECT_EQ (items[0].text, "Versions of Lead.json");
    EXPECT_EQ (tickedResults (items), std::vector<int> { 1 }) << "the version written on opening holds the patch";
    EXPECT_EQ (items[2].text, (juce::String::fromUTF8 ("02/01 10:30  \xc2\xb7  ") + longNote).substring (0, 88) + juce::String::fromUTF8 ("\xe2\x80\xa6"));
    EXPECT_EQ (items[4].result, 4);

    const struct
    {
        const char* what;
        int result;
        double level; // the patch's level after the choice
        // How many steps the choice adds, not the total: a loaded version adds one, and a refused
        // or dismissed choice adds none.
        int undoSteps;
        bool error;
    } cases[] = {
        { "an older version", 2, -18.0, 1, false },
        { "a version that is not a patch", 3, -18.0, 0, true },
        { "another version", 4, -24.0, 1, false },
        { "nothing chosen", 0, -24.0, 0, false },
    };
    // Each case builds on the one before. The unreadable version is therefore expected to leave
    // -18 from the first case, and choosing nothing leaves -24.
    for (const auto& c : cases)
    {
        const auto depth = processor->history().undoSteps().size();
        // The previous case's message has run out before this choice.
        clockMs += MarlinEditor::Content::errorMs;
        content->showStatus();
        menus[0].choose (c.result);
        pump();
        const auto& out = processor->currentPatch().patch.modules[0];
        EXPECT_NEAR (out.values[(size_t) out.desc->paramIndex ("level")], c.level, 1e-6) << c.what;
        EXPECT_EQ (processor->history().undoSteps().size(), depth + (size_t) c.undoSteps) << c.what;
        EXPECT_EQ (processor->patchOrigin().file, file.getFullPathName()) << c.what;
        EXPECT_EQ (probe().statusIsError && probe().statusTags.status == "Not loaded", c.error) << c.what;
        EXPECT_NEAR (processor->macroParameter (0)->getValue(), 0.8f, 1e-6) << c.what << ": the knob keeps its place";
    }
    EXPECT_TRUE (processor->isEdited());
    // The dismissed choice added no step, so the latest one is the load of the version at -24, and
    // undoing it brings back -18.
    processor->undo();
    const auto& out = processor->currentPatch().patch.modules[0];
    EXPECT_NEAR (out.values[(size_t) out.desc->paramIndex ("level")], -18.0, 1e-6) << "undo steps back a version";

    // With the History folder gone there is nothing to choose.
    folder.deleteRecursively();
    menus.clear();
    probe().historyButton.onClick();
    ASSERT_EQ (menus.size(), 1u);
    ASSERT_EQ (menus[0].items.size(), 2u);
    EXPECT_EQ (menus[0].items[1].text, "No earlier version yet");
    EXPECT_EQ (menus[0].items[1].result, -1);
    EXPECT_FALSE (menus[0].items[1].enabled);
}

// The warning has to follow the name of the file that would be written, not the text as typed. It
// is also silent for the patch's own open file, since saving there replaces no other patch.
TEST_F (PatchMenuFixture, SaveAsWarnsAboutTheFileTheSaveReallyReplaces)
{
    writeUserPatch ("Other");
    // The target of typing "a/b": a slash cannot stand in a file name and is dropped, which leaves
    // "ab".
    writeUserPatch ("ab");
    const auto mine = writeUserPatch ("Mine");
    ASSERT_TRUE (processor->openPatchFile (mine.getFullPathName()));
    pump();
    // More than the 255 bytes that common file systems allow for one name, so the file must get a
    // shorter name than the patch.
    const auto longName = juce::String::repeatedString ("x", 300);
    // Returns the panel, so it cannot use ASSERT, which needs a function returning void. It
    // records the failure and returns null, and the caller asserts.
    const auto openPanel = [this] {
        probe().saveButton.onClick();
        pump();
        auto* panel = dynamic_cast<editorparts::SaveAsPanel*> (probe().saveAsPanel.getComponent());
        EXPECT_NE (panel, nullptr);
        // The content stands in no editor here, so the box hangs from the content itself. In an
        // editor it hangs from the editor, as the next test checks.
        if (panel != nullptr)
            EXPECT_EQ (panel->findParentComponentOfClass<juce::CallOutBox>()->getParentComponent(), content.get());
        return panel;
    };
    auto* panel = openPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->nameEditor().getText(), "Mine");
    EXPECT_FALSE (panel->nameExists()) << "saving over the open file replaces no other patch";
    const struct
    {
        const char* typed;
        bool warns;
    } cases[] = { { "Other", true }, { "  Other ", true }, { "a/b", true }, { "Mine", false }, { "Fresh", false } };
    for (const auto& c : cases)
    {
        // The text editor posts its change notice, so the warning is up to date only after the
        // pump.
        panel->nameEditor().setText (c.typed, true);
        pump();
        EXPECT_EQ (panel->nameExists(), c.warns) << c.typed;
    }
    // Saving writes the file, says so and closes the box.
    panel->nameEditor().setText (longName, true);
    pump();
    EXPECT_FALSE (panel->nameExists());
    panel->nameEditor().onReturnKey();
    pump();
    EXPECT_EQ (probe().saveAsPanel, nullptr);
    EXPECT_EQ (probe().statusText, "Saved");
    // The tooltip gives the path really written, which the test could not take from the long name.
    const juce::File written (probe().statusTooltip);
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_EQ (processor->patchOrigin().file, written.getFullPathName());
    EXPECT_EQ (processor->currentPatch().patch.name, longName);

    // From another patch, the long name warns about that very file.
    processor->newPatch();
    pump();
    panel = openPanel();
    ASSERT_NE (panel, nullptr);
    panel->nameEditor().setText (longName, true);
    pump();
    EXPECT_TRUE (panel->nameExists());
    panel->cancelChoice().triggerClick();
    pump();
    // The click is posted, and a call-out box closes by a posted message as well, so the loop is
    // run a second time.
    pump();
    EXPECT_EQ (probe().saveAsPanel, nullptr);
    EXPECT_EQ (processor->patchOrigin().file, juce::String()) << "Cancel saves nothing";
}

TEST_F (PatchMenuFixture, SaveAsInTheEditorPointsFromTheEditorAndCtrlSOpensIt)
{
    // From here on overlay(), choose() and the other helpers that go through content cannot be
    // used; the editor's own content is reached through the probe below.
    content.reset();
    auto editor = makeEditor();
    auto& c = editor->getContent();
    const ContentProbe parts (c);
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
    pump();
    ASSERT_NE (parts.saveAsPanel, nullptr);
    auto* box = parts.saveAsPanel->findParentComponentOfClass<juce::CallOutBox>();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), editor.get());
    box->dismiss();
    pump();
    EXPECT_EQ (parts.saveAsPanel, nullptr);

    // An editor closed with the box still open takes the box and its panel with it.
    parts.saveButton.onClick();
    pump();
    ASSERT_NE (parts.saveAsPanel, nullptr);
    // Separate safe pointers, which turn null when their component is deleted. The probe refers to
    // the editor's content and must not be used once the editor has gone.
    juce::Component::SafePointer<juce::Component> panel (parts.saveAsPanel.getComponent());
    juce::Component::SafePointer<juce::Component> open (panel->findParentComponentOfClass<juce::CallOutBox>());
    editor.reset();
    pump();
    EXPECT_EQ (open, nullptr);
    EXPECT_EQ (panel, nullptr);
}

// The first half checks the folder the chooser starts in, the second what becomes of the file
// picked.
TEST_F (PatchMenuFixture, TheFileChooserStartsInThePatchFolderAndOpensOnlyAFileThatIsThere)
{
    juce::File start;
    std::function<void (const juce::File&)> pick;
    // Records the starting folder and keeps the callback, so the test can answer in place of a
    // dialog, at a time of its choosing.
    content->services().pickFile = [&] (const juce::File& folder, std::function<void (const juce::File&)> onPicked) {
        start = folder;
        pick = std::move (onPicked);
    };
    const auto documents = home.folder.getChildFile ("docs");
    const char* previous = std::getenv ("XDG_DOCUMENTS_DIR");
    // Copied because the pointer from getenv need not stay valid once setenv or unsetenv has run.
    // After that, previous serves only to tell whether the variable was set.
    const juce::String kept = previous != nullptr ? previous : "";
    const struct
    {
        const char* what;
        bool folderExists;
        const char* xdg; // nullptr: unset
        juce::File expected;
    } starts[] = {
        { "the patch folder", true, "/nowhere", userPatchFolder() },
        { "the documents variable", false, "DOCS", documents },
        { "a relative variable names nothing", false, "relative/docs", juce::File ("~/Documents") },
        { "nothing set", false, nullptr, juce::File ("~/Documents") },
    };
    // An existing patch folder wins even over a set variable. Without it an absolute variable is
    // used, and a relative or unset one falls back to Documents in the home folder.
    for (const auto& s : starts)
    {
        userPatchFolder().deleteRecursively();
        if (s.folderExists)
            userPatchFolder().createDirectory();
        // "DOCS" in the table is a marker for the folder inside the test's home, whose path is
        // known only at run time. A null entry gives an empty string here, and the branch below
        // does not use it.
        const juce::String xdg = juce::String (s.xdg) == "DOCS" ? documents.getFullPathName() : juce::String (s.xdg);
        if (s.xdg == nullptr)
            ::unsetenv ("XDG_DOCUMENTS_DIR");
        else
            ::setenv ("XDG_DOCUMENTS_DIR", xdg.toRawUTF8(), 1);
        probe().openButton.onClick();
        EXPECT_EQ (start, s.expected) << s.what;
    }
    // The environment belongs to the whole process, so tests that run later would otherwise see
    // the value of the last case.
    if (previous != nullptr)
        ::setenv ("XDG_DOCUMENTS_DIR", kept.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_DOCUMENTS_DIR");

    const auto there = home.folder.getChildFile ("There.json");
    there.replaceWithText (minimalPatch ("There"));
    const struct
    {
        const char* what;
        juce::File picked;
        bool opens;
    } picks[] = {
        { "cancelled", juce::File(), false },
        { "a file that has gone", home.folder.getChildFile ("Gone.json"), false },
        { "a folder", home.folder, false },
        { "a patch file", there, true },
    };
    for (const auto& p : picks)
    {
        // Starts from a bank sound, so the origin names the file only if this pick opened it.
        processor->loadProgram (0);
        pump();
        probe().openButton.onClick();
        ASSERT_TRUE (pick != nullptr);
        pick (p.picked);
        pump();
        EXPECT_EQ (processor->patchOrigin().file == there.getFullPathName(), p.opens) << p.what;
        // A pick that is not an existing file is dropped before any load is tried, so it does not
        // count as a failed load either.
        EXPECT_FALSE (processor->loadFailed()) << p.what;
        EXPECT_EQ (overlay(), nullptr) << p.what << ": opening a file asks nothing";
    }
}

TEST_F (PatchMenuFixture, TheAssistantsNewSoundAsksOnTheSameCardAndReturnDoesNotLoad)
{
    processor->loadProgram (0);
    pump();
    makeEdited();
    const auto patchName = processor->currentPatch().patch.name;
    // The callback only counts and loads nothing, so the patch stays as edited for the second
    // request below.
    int loads = 0;
    ASSERT_TRUE (probe().assistantPanel.onConfirm != nullptr);
    probe().assistantPanel.onConfirm ("Warm pad from the bank", [&] { ++loads; });
    EXPECT_EQ (overlay(), nullptr) << "asked from the message loop, after the request has unwound";
    pump();
    ASSERT_NE (overlay(), nullptr);
    EXPECT_EQ (overlay()->titleText(), "New sound");
    EXPECT_EQ (overlay()->detailText(), "Warm pad from the bank replaces it. Undo cannot bring the changes back. To change " + patchName
                                            + " instead: This patch.");
    // The opposite of the card from the patch menu, where Return stands for "Load it".
    EXPECT_FALSE (overlay()->enterConfirms);
    overlay()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_NE (overlay(), nullptr) << "a stray Return replaces nothing";
    EXPECT_EQ (loads, 0);
    clickChoice ("Load it");
    // Exactly one, so the Return pressed earlier has not set off a load that arrived late with
    // this pump.
    EXPECT_EQ (loads, 1);
    EXPECT_EQ (overlay(), nullptr);

    // A card still up when the content goes is deleted with it.
    probe().assistantPanel.onConfirm ("Bass from the bank", [&] { ++loads; });
    pump();
    juce::Component::SafePointer<ConfirmOverlay> left (overlay());
    ASSERT_NE (left, nullptr);
    content.reset();
    EXPECT_EQ (left, nullptr);
    // A card deleted with the content gives no answer, so the load it was asking about does not
    // run.
    EXPECT_EQ (loads, 1);
}

// One key press removes one thing. With both a macro and a cable selected the macro goes and the
// cable stays.
TEST_F (PatchMenuFixture, DeleteRemovesTheSelectedCableAfterAMacro)
{
    using Kind = ui::GraphCanvas::HitKind;
    // Holds one connection, one modulation and one macro, so each count after the key is 1 for
    // kept or 0 for removed.
    const auto text = R"({"name": "Wired", "modules": [{"id": "lfo1", "type": "lfo"}, {"id": "osc1", "type": "osc"},
        {"id": "out", "type": "output"}], "connections": [{"from": "osc1", "to": "out"}],
        "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": 1}],
        "macros": [{"id": "m0", "name": "Bright", "value": 0.5}]})";
    const struct
    {
        const char* what;
        Kind kind;
        bool macroSelected;
        size_t cables, modulations, macros;
    } cases[] = {
        { "a cable", Kind::cable, false, 0, 1, 1 },
        { "a modulation", Kind::modulationCable, false, 1, 0, 1 },
        { "a macro goes first", Kind::cable, true, 1, 1, 0 },
    };
    for (const auto& c : cases)
    {
        // Loaded again for each case, since the one before has removed something.
        loadText (text);
        if (c.macroSelected)
        {
            ui::Selection macro;
            macro.kind = 2;
            macro.macro = 0;
            content->select (macro);
        }
        // The cable is selected directly on the canvas, without a click. It is set after the
        // macro, so both selections stand when the key arrives.
        probe().canvas.cableSelection = { c.kind, -1, 0 };
        EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
        pump();
        const auto& patch = processor->currentPatch().patch;
        EXPECT_EQ (patch.connections.size(), c.cables) << c.what;
        EXPECT_EQ (patch.modulations.size(), c.modulations) << c.what;
        EXPECT_EQ (patch.macros.size(), c.macros) << c.what;
    }
}
} // namespace
} // namespace kt::test

#include "support/Artefacts.h"
#include "ui/look/LookAndFeel.h"

namespace kt::test
{
namespace
{
TEST_F (PatchMenuFixture, TopBarAndConfirmationCardAsDrawn)
{
    ui::LookAndFeel look;
    content->setLookAndFeel (&look);
    processor->loadProgram (0);
    pump();
    const auto& layout = content->currentLayout();
    // Grown below to the smallest rectangle around the parts of the top bar, which becomes the
    // area of the snapshot.
    auto bar = layout.brand;
    for (const auto& r : { layout.patchSelector, layout.openButton, layout.historyButton, layout.settingsButton, layout.statusTags,
                           layout.stopButton, layout.meters })
        bar = bar.getUnion (r);
    // Without an edit the choice would load at once and there would be no card to draw.
    makeEdited();
    choose (2);
    ASSERT_NE (overlay(), nullptr);
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto suffix = "-x" + juce::String ((int) scale) + ".png";
        // The card covers the whole content, so it is hidden for the picture of the bar and shown
        // again for its own.
        overlay()->setVisible (false);
        const auto image = content->createComponentSnapshot (bar, true, scale);
        saveArtefact (image, "top-bar" + suffix);
        // The framed open button shows its outline at rest; the undo button, unframed, shows none.
        const auto leftEdge = [&] (juce::Rectangle<int> button) {
            // Moves the point from the content's coordinates into the picture: less the corner of
            // the bar, times the scale. The added half unit keeps the sample inside the button's
            // first column: at scale 2 that is the second of its two pixels, at scale 1 the
            // fraction is cut off.
            return image.getPixelAt ((int) ((float) (button.getX() - bar.getX()) * scale + scale * 0.5f),
                                     (int) ((float) (button.getCentreY() - bar.getY()) * scale));
        };
        EXPECT_EQ (leftEdge (layout.openButton).getARGB(), 0xff2a2a2au) << scale;
        // The undo button is not part of the union above, so it has to lie between the others: a
        // pixel outside the picture reads as transparent and would fail here.
        EXPECT_EQ (leftEdge (layout.undoButton).getARGB(), 0xff0e0e0eu) << scale;
        overlay()->setVisible (true);
        saveArtefact (content->createComponentSnapshot (overlay()->cardBounds(), true, scale), "confirmation" + suffix);
    }
    overlay()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The look is a local that goes before the content does, so the content must let go of it
    // first.
    content->setLookAndFeel (nullptr);
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
// A patch chosen from the menu while the master level is still being dragged: the drag's end
// edits nothing of the new patch and leaves no undo step.
TEST_F (PatchMenuFixture, ALoadDuringAHeldLevelDragLeavesNoHalfDoneEdit)
{
    processor->loadProgram (0);
    pump();
    auto& meters = probe().meters;
    const juce::Point<float> m ((float) meters.getWidth() - 40.0f, (float) meters.getHeight() / 2.0f);
    const auto now = juce::Time::getCurrentTime();
    const auto at = [&] (juce::Point<float> p) {
        // The event belongs to the meters, so positions are relative to them. The last argument
        // says whether the mouse has moved since the press: false for the press at m, true for the
        // drag and the release.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &meters,
                                 &meters, now, m, now, 1, p != m);
    };
    meters.mouseDown (at (m));
    meters.mouseDrag (at (m + juce::Point<float> (12.0f, 0.0f)));
    choose (3); // unchanged since load: replaced at once
    // Taken after the load but before the release, so any difference found below comes from the
    // end of the drag.
    const auto loaded = toJsonText (processor->currentPatch().document);
    const auto depth = processor->history().undoSteps().size();
    meters.mouseUp (at (m + juce::Point<float> (12.0f, 0.0f)));
    pump();
    EXPECT_EQ (toJsonText (processor->currentPatch().document), loaded);
    EXPECT_EQ (processor->history().undoSteps().size(), depth);
    EXPECT_FALSE (processor->isChangedSinceLoad());
}
} // namespace
} // namespace kt::test
