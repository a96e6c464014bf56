// The assistant strip and the change card on a real processor: a typed request changes the
// patch, the card lists what moved and Undo takes it back; the request's length and text rules;
// the status line without the search model; the card's texts and buttons for hand-made records.

#include "ContentFixture.h"

#include "assistant/SearchService.h"
#include "assistant/pipeline/CommandRecord.h"
#include "patch/DisplayNames.h"
#include "patch/JsonReader.h"
#include "patch/JsonWriter.h"
#include "patch/ValuePaths.h"
#include "ui/look/LookAndFeel.h"
#include "ui/panels/RequestText.h"
#include "../support/Artefacts.h"

namespace kt::test
{
namespace
{
// An oscillator through a filter to the output, with the cutoff as its one explicit setting. The
// number 4000 must stay unique in this text: one test makes its second patch by replacing it with
// 8000.
const char* const filterPatch = R"({"name": "Plain", "modules": [
    {"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter", "params": {"cutoff": 4000}},
    {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"}], "modulations": []})";

// Builds test texts of an exact length by appending the piece n times; zero or a negative n gives
// the empty string.
juce::String repeated (const juce::String& piece, int n)
{
    juce::String s;
    for (int i = 0; i < n; ++i)
        s << piece;
    return s;
}

// Compared with the status line by equality, so it must match the panel's sentence character for
// character.
const juce::String tooLong = "That request is too long: keep it under 500 characters, or ask in several goes.";
} // namespace

// Drives the strip and the card through the fixture's content and judges the result on the
// processor's own patch and history. The accessors ask probe() on each call, so a test that drops
// that content has to use a probe of its own.
struct AssistantFixture : ContentFixture
{
    AssistantPanel& panel() { return probe().assistantPanel; }
    DirectionCard& card() { return probe().directionCard; }

    // Stands in for typing and Return: the text is set without a change notification and the
    // field's Return handler is called directly, so no window or keyboard focus is needed. pump()
    // runs before the caller checks anything.
    void type (const juce::String& text)
    {
        panel().requestField.setText (text, false);
        // A fatal assertion in a helper leaves the helper, not the test that called it. It stops
        // here because calling an empty std::function throws.
        ASSERT_TRUE (panel().requestField.onReturnKey != nullptr);
        panel().requestField.onReturnKey();
        pump();
    }

    void TearDown() override
    {
        // A confirmation left open would keep the keys from every later test's window.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // The override replaces the base teardown, which would not run at all without this call.
        ContentFixture::TearDown();
    }

    // Reads the cutoff from the patch document rather than from a control, so the tests see what
    // the request did to the patch itself.
    double cutoff() { return (double) readPatchValue (processor->currentPatch().document, "filt.cutoff"); }
    // Tests compare this before and after an action: a difference of one is one undoable change,
    // no difference means no step was recorded.
    size_t undoDepth() { return processor->history().undoSteps().size(); }
};

// Follows the cutoff through a chain of steps: before, lower after the request (once), lower still
// after Further (twice), higher again after Less. Two undos return it to once, and the card's Undo
// returns it to before.
TEST_F (AssistantFixture, DarkerLowersTheFilterShowsTheCardAndUndoBringsThePatchBack)
{
    loadText (filterPatch);
    panel().setMode (false);
    const double before = cutoff();
    type ("darker");

    EXPECT_LT (cutoff(), before);
    ASSERT_TRUE (card().isVisible());
    bool listsCutoff = false;
    // One line has to name the cutoff and carry both its old and its new value; a label alone does
    // not count.
    for (const auto& line : card().lines)
        listsCutoff = listsCutoff || (line.text.contains ("Cutoff") && line.to.isNotEmpty() && line.from.isNotEmpty());
    EXPECT_TRUE (listsCutoff);
    EXPECT_TRUE (card().changedValues.count ("filt.cutoff") > 0);
    EXPECT_TRUE (card().touchedModules.count ("filt") > 0);
    // The card sits over the graph's top-left corner.
    EXPECT_EQ (card().getPosition(), probe().canvas.getPosition() + juce::Point<int> (12, 12));
    // A request that was carried out empties the field, while a refused one keeps its text for
    // editing.
    EXPECT_TRUE (panel().requestField.isEmpty());

    // Further darkens again, a little less brightens back: each one more step in the history.
    ASSERT_TRUE (card().furtherButton.isVisible() && card().furtherButton.isEnabled());
    // The values and the depth are taken between the clicks, since each later check is relative to
    // the step just before it.
    const double once = cutoff();
    const auto depth = undoDepth();
    card().furtherButton.triggerClick();
    pump();
    EXPECT_LT (cutoff(), once);
    EXPECT_EQ (undoDepth(), depth + 1);
    const double twice = cutoff();
    ASSERT_TRUE (card().lessButton.isVisible() && card().lessButton.isEnabled());
    card().lessButton.triggerClick();
    pump();
    EXPECT_GT (cutoff(), twice);
    EXPECT_EQ (undoDepth(), depth + 2);
    processor->undo();
    processor->undo();
    pump();
    // The two undos took back Less and then Further, so the first request's step is again the
    // newest one and the card's Undo below has exactly that step to remove.
    EXPECT_NEAR (cutoff(), once, 1e-3);

    card().undoButton.triggerClick();
    pump();
    // Compared without a tolerance: undo has to bring the old value back, not arrive near it by
    // brightening.
    EXPECT_DOUBLE_EQ (cutoff(), before);
    EXPECT_FALSE (card().isVisible());
}

TEST_F (AssistantFixture, InTheOpenEditorTypingDarkerAndReturnChangesTheFilterAndTheTopBarUndoRestoresIt)
{
    // This test works on a real editor's content, so the fixture's own is dropped first. From here
    // on panel() and card() must not be used; the parts come from the probe below.
    content.reset();
    loadText (filterPatch);
    auto editor = makeEditor();
    // JUCE gives keyboard focus to a component that is showing, so the editor needs a visible
    // desktop window before the field can grab it.
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& c = editor->getContent();
    const ContentProbe parts (c);
    parts.assistantPanel.setMode (false);
    const double before = cutoff();

    parts.assistantPanel.requestField.grabKeyboardFocus();
    pump();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // The keys below go to whichever component has the focus; this check also rules out a null
    // pointer before they are sent.
    ASSERT_EQ (focused, &parts.assistantPanel.requestField);
    // One key press per character, with no modifiers and the character itself as its text, takes
    // the field's real key handling instead of setText as in type().
    for (const auto ch : juce::String ("darker"))
        focused->keyPressed (juce::KeyPress ((int) ch, {}, ch));
    EXPECT_EQ (parts.assistantPanel.requestField.getText(), "darker");
    focused->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pump();

    EXPECT_LT (cutoff(), before);
    EXPECT_TRUE (parts.directionCard.isShowing());
    EXPECT_TRUE (parts.directionCard.changedValues.count ("filt.cutoff") > 0);
    // The canvas marks the changed cutoff and its module while the card is open.
    EXPECT_TRUE (parts.canvas.changedValues.count ("filt.cutoff") > 0);
    EXPECT_TRUE (parts.canvas.changedModules.count ("filt") > 0);
    // After Return the field has to give the focus up, or later key presses would still land in it
    // as text.
    EXPECT_NE (juce::Component::getCurrentlyFocusedComponent(), &parts.assistantPanel.requestField);

    parts.undoButton.triggerClick();
    pump();
    EXPECT_DOUBLE_EQ (cutoff(), before);
    EXPECT_FALSE (parts.directionCard.isVisible());
    editor->removeFromDesktop();
}

// The limit counts code points after trimming, and the trimming has to know Unicode spaces as well
// as the plain one.
TEST_F (AssistantFixture, RequestsPastFiveHundredCodePointsAreRefusedInRed)
{
    loadText (filterPatch);
    panel().setMode (false);
    const juce::String nbsp = juce::String::charToString (0xa0), ideographic = juce::String::charToString (0x3000);
    struct Case
    {
        const char* what;
        juce::String text;
        bool refused;
    };
    // The counts sit on the edge of the limit. The third text has 502 code points and 500 after
    // trimming, so it passes; the fourth has 250 + 1 + 250 = 501, because an inner space is not
    // trimmed; the last has 7 x 1430 = 10,010.
    const Case cases[] = {
        { "500 letters", repeated ("a", 500), false },
        { "501 letters", repeated ("a", 501), true },
        { "500 letters between Unicode spaces, trimmed", nbsp + repeated ("a", 500) + ideographic, false },
        { "an inner Unicode space is one character", repeated ("a", 250) + juce::String::charToString (0x2003) + repeated ("a", 250), true },
        { "10,000 pasted characters", repeated ("darker ", 1430), true },
    };
    for (const auto& c : cases)
    {
        const auto depth = undoDepth();
        type (c.text);
        // Comparing two booleans checks both directions: a refused text must show the sentence and
        // an accepted one must not.
        EXPECT_EQ (panel().statusLabel.getText() == tooLong, c.refused) << c.what;
        if (c.refused)
        {
            EXPECT_EQ (panel().resultKind, 3) << c.what;
            // A refusal must leave no step in the history, not even one that changes nothing.
            EXPECT_EQ (depth, undoDepth()) << c.what;
            EXPECT_EQ (panel().requestField.getText(), c.text) << c.what << ": the field keeps the text";
        }
        // Moves the fixture's clock on ten seconds and refreshes the strip, to keep this case's
        // result line apart from the next case's check.
        clockMs += 10000;
        panel().rebuildChips();
    }
}

TEST_F (AssistantFixture, OddTextGivesASentenceOrNothingAndNeverAHalfChange)
{
    loadText (filterPatch);
    panel().setMode (false);
    // Blank text, Unicode blanks, control characters and text outside the Latin script. fromUTF8
    // is needed for the escaped bytes, since juce::String expects plain ASCII from a bare char
    // pointer.
    const juce::String cases[] = {
        "     ",
        juce::String::charToString (0x2003) + juce::String::charToString (0x3000),
        juce::String::fromUTF8 ("\x01\x02\x1b[0m\x7f"),
        juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9\xf0\x9f\x94\xa5\xf0\x9f\x98\x80"),
        juce::String::fromUTF8 ("\xd7\x99\xd7\x95\xd7\xaa\xd7\xa8 \xd7\x9b\xd7\x94\xd7\x94 \xd8\xa3\xd8\xba\xd9\x85\xd9\x82"),
    };
    for (const auto& text : cases)
    {
        const auto depth = undoDepth();
        // The patch is kept as text, because a copied juce::var would share its objects with the
        // original and follow a change made in place. Depth and text are both compared: one shows
        // a step that changed nothing, the other a change that made no step.
        const auto document = toJsonLine (processor->currentPatch().document);
        type (text);
        // Nothing understood changes nothing at all.
        EXPECT_EQ (depth, undoDepth()) << text;
        EXPECT_EQ (document, toJsonLine (processor->currentPatch().document)) << text;
    }
}

TEST_F (AssistantFixture, ARequestInsideARunningOneIsIgnoredAndAPatchSwappedBeforeReturnIsTheOneChanged)
{
    loadText (filterPatch);
    panel().setMode (false);
    // A hook that the running request calls tries to start another one on top of it.
    int nested = 0;
    // The hook captures locals by reference and fires from inside go(), which makes the inner go()
    // a true re-entry and not a second request in a row.
    panel().onReturnFocus = [&] {
        ++nested;
        panel().requestField.setText ("brighter", false);
        panel().go (false);
    };
    const auto depth = undoDepth();
    panel().requestField.setText ("darker", false);
    panel().go (false);
    pump();
    // Exactly one call shows two things: the hook did run, so the depth check below has something
    // to prove, and the inner go() did not get far enough to call the hook again.
    EXPECT_EQ (nested, 1);
    EXPECT_EQ (undoDepth(), depth + 1) << "one change, not two";

    // The host puts another patch in place between the typing and the Return: the request works
    // on the patch that is playing then.
    panel().onReturnFocus = nullptr;
    panel().requestField.setText ("darker", false);
    loadText (juce::String (filterPatch).replace ("4000", "8000"));
    const double swapped = cutoff();
    // Makes sure the second request starts from the swapped patch's 8000 and not from the value
    // the first request left behind.
    ASSERT_NEAR (swapped, 8000.0, 1e-6);
    // The handler is called directly because type() would set the text again, and here the text
    // has to be older than the patch.
    panel().requestField.onReturnKey();
    pump();
    EXPECT_LT (cutoff(), swapped);
    EXPECT_TRUE (card().isVisible());
}

TEST_F (AssistantFixture, RequestsWriteNoFilesOfTheirOwn)
{
    loadText (filterPatch);
    // Lists the home folder's files by relative path. The settings are left out, since switching
    // the mode stores it in the view settings, and the sort makes two listings comparable whatever
    // order the folder scan gives.
    const auto files = [this] {
        juce::StringArray names;
        for (const auto& f : home.folder.findChildFiles (juce::File::findFiles, true))
            if (! f.getFullPathName().contains ("/config/MARLIN/settings"))
                names.add (f.getRelativePathFrom (home.folder));
        names.sort (false);
        return names;
    };
    const auto before = files();
    // Agrees at once, so that loading a bank sound over the edited patch does not stop at the
    // question.
    panel().onConfirm = [] (const juce::String&, std::function<void()> next) { next(); };
    panel().setMode (false);
    // A direction, a command, words without a meaning and an added module; a new sound from the
    // bank follows below.
    for (const auto* text : { "darker", "undo", "nonsense words here", "add reverb" })
        type (text);
    panel().setMode (true);
    type ("bass");
    EXPECT_EQ (files().joinIntoString ("\n"), before.joinIntoString ("\n"));
}

TEST (RequestText, UnicodeSpacesBecomePlainAndBrokenBytesBecomeReplacements)
{
    const juce::String replacement = juce::String::charToString (0xfffd);
    struct Case
    {
        const char* what;
        std::string bytes;
        juce::String expected;
    };
    // Each broken byte gives one replacement, not each broken sequence: two bytes of a cut-off
    // three-byte character give two, a written-out surrogate gives three. Some literals are split
    // because a hex escape swallows the hex digits after it: \xa0 followed directly by b would be
    // read as one escape.
    const Case cases[] = {
        { "plain text", "darker", "darker" },
        { "no-break and ideographic spaces", "a\xc2\xa0" "b\xe3\x80\x80" "c", "a b c" },
        { "en quad to hair space, narrow no-break", "\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xaf", "   " },
        { "a lone continuation byte", "a\x80" "b", "a" + replacement + "b" },
        { "a sequence cut short at the end", "ab\xe2\x80", "ab" + replacement + replacement },
        { "an overlong slash", "\xc0\xaf", replacement + replacement },
        { "a surrogate written out", "\xed\xa0\x80", replacement + replacement + replacement },
        { "emoji stay", "\xf0\x9f\x8e\xb9", juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9") },
    };
    // The length is passed along with the pointer, so the sequence cut short ends where the count
    // says.
    for (const auto& c : cases)
        EXPECT_EQ (toCodePoints (c.bytes.data(), c.bytes.size()), c.expected) << c.what;
}

// The mode shows in the button's text and icon and is stored in the processor's view settings,
// which is how a second content on the same processor can find it.
TEST_F (AssistantFixture, ModeSwitchSetsTheButtonTheHintAndIsKept)
{
    panel().setMode (false);
    EXPECT_EQ (panel().goButton.getButtonText(), "Modify patch");
    // No icon is set in this mode, so the property has to be void again rather than empty text.
    EXPECT_TRUE (panel().goButton.getProperties()["icon"].isVoid());
    EXPECT_EQ (panel().goButton.getTooltip(), "Change the patch you are playing as described (Enter).");
    EXPECT_FALSE (processor->viewSettings().assistantNewSound());
    panel().setMode (true);
    EXPECT_EQ (panel().goButton.getButtonText(), "Patch it");
    EXPECT_EQ (panel().goButton.getProperties()["icon"].toString(), "search");
    EXPECT_TRUE (processor->viewSettings().assistantNewSound());

    // A second content on the same processor starts in the mode chosen before.
    panel().setMode (false);
    MarlinEditor::Content again (*processor);
    EXPECT_EQ (ContentProbe (again).assistantPanel.goButton.getButtonText(), "Modify patch");
}

TEST_F (AssistantFixture, WithoutTheSearchModelRequestsStayOnAndTheLineSaysWordsAreUsed)
{
    const auto& service = processor->searchService();
    ASSERT_NE (service, nullptr);
    // The first strip started the one shared service; another strip does not start it again.
    EXPECT_NE (service->getState(), SearchService::notStarted);
    // Loading runs in the background, so this polls for up to 500 x 10 ms = 5 s and stops as soon
    // as the state changes.
    for (int i = 0; i < 500 && service->getState() == SearchService::loading; ++i)
        juce::Thread::sleep (10);
    // The checks below describe a strip without a model, so a machine where one loads, or is still
    // loading, skips them.
    if (service->getState() != SearchService::failed)
        GTEST_SKIP() << "a search model is installed on this machine";
    clockMs += 10000;
    panel().rebuildChips();
    EXPECT_FALSE (panel().requestsOff);
    EXPECT_TRUE (panel().requestField.isEnabled());
    EXPECT_TRUE (panel().statusLabel.getText().startsWith ("Search model not installed"));
    EXPECT_TRUE (panel().statusLabel.getText().contains ("words"));
    // The kinds the tests meet: 0 is the plain hint, 1 an ordinary result, 2 this notice about the
    // model and 3 a refusal.
    EXPECT_EQ (panel().resultKind, 2);
    EXPECT_TRUE (panel().fixButton.isVisible());

    // Nothing changed since: another refresh does nothing.
    const int work = panel().refreshWork();
    for (int i = 0; i < 5; ++i)
        panel().rebuildChips();
    EXPECT_EQ (panel().refreshWork(), work);

    // And a request still runs.
    loadText (filterPatch);
    panel().setMode (false);
    const double before = cutoff();
    type ("darker");
    EXPECT_LT (cutoff(), before);
}

TEST_F (AssistantFixture, AThreeLineResultIsSixtyHighAndAOneLineHintEighteen)
{
    const int width = 360;
    // 26 characters x 12 = 312, more than two lines at this width. The red colour is what makes
    // the result a refusal (kind 3); the yellow one below gives kind 1.
    panel().showResult (repeated ("a long refusal that wraps ", 12), juce::Colour (0xffff1f1f));
    EXPECT_EQ (panel().resultKind, 3);
    EXPECT_EQ (panel().hintHeight (width), 60);
    panel().showResult ("Done.", juce::Colour (0xffffd400));
    EXPECT_EQ (panel().resultKind, 1);
    // A result that fits one line still gets 32, more than the 18 of the plain hint.
    EXPECT_EQ (panel().hintHeight (width), 32);
    clockMs += 10000;
    panel().setMode (true);
    // Without a search model the notice and its button take the hint's place, so the plain hint
    // can be measured only when that button is hidden.
    if (! panel().fixButton.isVisible())
    {
        EXPECT_EQ (panel().resultKind, 0);
        EXPECT_EQ (panel().hintHeight (width), 18);
    }
}

// Feeds the card hand-made records, so that each text and button state can be checked without a
// request that happens to produce it.
TEST_F (AssistantFixture, CardTextsAndButtonsFollowTheRecord)
{
    const auto doc = [] (const juce::String& text) {
        juce::var v;
        readJson (text, v);
        return v;
    };
    // The raw text stops just before the number and the closing brackets are added after it, which
    // lets one template give the before and the after document.
    const auto macros = [] (double v) {
        return R"({"modules": [{"id": "seq1", "type": "seq"}, {"id": "out", "type": "output"}],
                   "macros": [{"id": "m1", "name": "Tone", "value": )" + juce::String (v) + "}]}";
    };
    // The two enabled flags are checked only where the step buttons are visible; in the other rows
    // their values have no effect.
    struct Case
    {
        const char* what;
        CommandRecord record;
        juce::String firstLabel, from, to;
        bool stepsVisible, lessEnabled, furtherEnabled;
    };
    CommandRecord macro;
    macro.isCommand = true;
    macro.title = "Macro";
    macro.request = "more tone";
    macro.changedPaths = { "macro.m1" };
    macro.before = doc (macros (0.25));
    macro.after = doc (macros (0.5));

    // Copies the macro record and empties its request. Without a request to repeat, a command
    // shows no step buttons.
    CommandRecord steps = macro;
    steps.changedPaths.clear();
    for (int i = 1; i <= 16; ++i)
        steps.changedPaths.add ("seq1.step" + juce::String (i));
    steps.before = doc (macros (0.5));
    steps.after = steps.before;
    steps.request = {};
    // Step values differ between the documents only in the record's paths; equal documents
    // would make no line, so the after document carries the new steps.
    {
        // Parsed afresh and not copied from steps.before: a copied var shares its objects, so the
        // new steps would appear in both documents and no difference would be left.
        auto after = doc (macros (0.5));
        auto* params = new juce::DynamicObject();
        for (int i = 1; i <= 16; ++i)
            params->setProperty ("step" + juce::String (i), i);
        after["modules"][0].getDynamicObject()->setProperty ("params", juce::var (params));
        steps.after = after;
    }

    // The two documents still differ in the macro's value, but no path is listed: the card goes by
    // the record's paths and does not search the documents for changes.
    CommandRecord nothing = macro;
    nothing.changedPaths.clear();
    nothing.request = {};

    // A direction rather than a command: it has a name and a position. At position 0 there is
    // nothing less to go to, so Less is disabled.
    CommandRecord loaded;
    loaded.name = "darker";
    loaded.position = 0;
    loaded.before = loaded.after = doc (macros (0.5));

    // At position 4 the direction can go no further, so Further is disabled and Less stays
    // enabled.
    CommandRecord farthest = loaded;
    farthest.position = 4;

    // A route's amount reads as the inspector shows it: semitones on a pitch.
    const auto routed = [] (double amount) {
        return R"({"modules": [{"id": "lfo1", "type": "lfo"}, {"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
                   "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": )" + juce::String (amount) + "}]}";
    };
    CommandRecord route = macro;
    route.title = "Vibrato";
    route.request = "more vibrato";
    route.changedPaths = { "mod.lfo1>osc1.pitch" };
    route.before = doc (routed (0.5));
    route.after = doc (routed (2.0));

    // The expected texts show the units the card uses: a macro's 0.25 reads "25 %", and a route's
    // 0.5 on a pitch reads "+0.5 st".
    const Case cases[] = {
        { "a macro moved", macro, juce::String::fromUTF8 ("Macro \xc2\xb7 Tone"), "25 %", "50 %", true, true, true },
        { "sixteen steps", steps, displayName ("seq1") + juce::String::fromUTF8 (" \xc2\xb7 16 steps rewritten"), {}, {}, false, true, true },
        { "a command that moved nothing", nothing, "No setting moved", {}, {}, false, true, true },
        { "a direction back at the start", loaded, "Back to the patch as loaded", {}, {}, true, false, true },
        { "a direction at its farthest", farthest, "No setting moved", {}, {}, true, true, false },
        { "a route's amount", route, displayName ("lfo1") + juce::String::fromUTF8 (" \xe2\x86\x92 ") + displayName ("osc1") + " pitch",
          "+0.5 st", "+2 st", true, true, true },
    };
    for (const auto& c : cases)
    {
        card().setVisible (true);
        card().showChange (c.record);
        card().setFolded (false);
        ASSERT_FALSE (card().lines.empty()) << c.what;
        EXPECT_EQ (card().lines.front().text, c.firstLabel) << c.what;
        EXPECT_EQ (card().lines.front().from, c.from) << c.what;
        EXPECT_EQ (card().lines.front().to, c.to) << c.what;
        EXPECT_EQ (card().lessButton.isVisible(), c.stepsVisible) << c.what;
        EXPECT_EQ (card().furtherButton.isVisible(), c.stepsVisible) << c.what;
        if (c.stepsVisible)
        {
            EXPECT_EQ (card().lessButton.isEnabled(), c.lessEnabled) << c.what;
            EXPECT_EQ (card().furtherButton.isEnabled(), c.furtherEnabled) << c.what;
        }
        EXPECT_TRUE (card().undoButton.isVisible()) << c.what;
    }
    // The last case was the route. The macro marked by the first case must be gone, so showChange
    // clears the marks of the record before it.
    EXPECT_EQ (card().changedMacros.count (0), 0u);

    // Folded: no step buttons, Undo stays; changed since: Undo goes too.
    card().showChange (macro);
    EXPECT_EQ (card().changedMacros.count (0), 1u);
    card().setFolded (true);
    EXPECT_FALSE (card().lessButton.isVisible());
    EXPECT_TRUE (card().undoButton.isVisible());
    card().markChangedSince();
    EXPECT_FALSE (card().undoButton.isVisible());
    card().setFolded (false);
    // Unfolding does not bring the step buttons back once the patch has changed since.
    EXPECT_FALSE (card().furtherButton.isVisible());
}
// Covers repeatability, a request without a match and the question before an edit is lost. Bank
// sounds are compared by the patch's origin, which is empty for a patch loaded from text.
TEST_F (AssistantFixture, NewSoundLoadsTheClosestBankSoundTheSameWayEveryTimeAndAsksBeforeAnEditIsLost)
{
    panel().setMode (true);
    type ("bass");
    const auto first = processor->patchOrigin().bank;
    ASSERT_TRUE (first.isNotEmpty()) << panel().statusLabel.getText();
    EXPECT_TRUE (panel().statusLabel.getText().startsWith ("From the bank: ")) << panel().statusLabel.getText();
    EXPECT_LE (panel().chips.size(), 3);
    const auto chipsFirst = panel().chipTexts();

    // Loading the plain patch clears the bank origin, so the equal name below must come from the
    // second request and cannot be left over from the first.
    loadText (filterPatch);
    type ("bass");
    EXPECT_EQ (processor->patchOrigin().bank, first) << "equal scores keep the bank's order";
    EXPECT_EQ (panel().chipTexts(), chipsFirst);

    const auto depth = undoDepth();
    type ("qqqzzzxx");
    EXPECT_EQ (panel().statusLabel.getText(), "Nothing in the bank matches. Try other words.");
    EXPECT_EQ (depth, undoDepth());

    // An edited patch: the owner is asked, and nothing is loaded until it agrees.
    loadText (filterPatch);
    panel().setMode (false);
    type ("darker");
    // Without a real edit no question would be asked, and the checks below would not test the
    // confirmation.
    ASSERT_TRUE (processor->isChangedSinceLoad());
    panel().setMode (true);
    juce::String asked;
    std::function<void()> agree;
    // Keeps the continuation instead of calling it, so the test can look at the patch while the
    // question is still open.
    panel().onConfirm = [&] (const juce::String& what, std::function<void()> next) {
        asked = what;
        agree = std::move (next);
    };
    type ("bass");
    EXPECT_TRUE (asked.endsWith (" from the bank")) << asked;
    EXPECT_TRUE (processor->patchOrigin().bank.isEmpty());
    ASSERT_TRUE (agree != nullptr);
    agree();
    pump();
    EXPECT_EQ (processor->patchOrigin().bank, first);
}

// The second step says "after it", which refers to the chorus of the first. Both have to end up in
// one new patch, with nothing taken over from the patch that was playing.
TEST_F (AssistantFixture, NewSoundStepsThatReferBackBuildFromTheEmptyPatch)
{
    loadText (filterPatch);
    panel().setMode (true);
    panel().onConfirm = [] (const juce::String&, std::function<void()> next) { next(); };
    type ("add a chorus then a delay after it");
    const auto& document = processor->currentPatch().document;
    EXPECT_EQ (document.getProperty ("name", {}).toString(), "New patch");
    EXPECT_TRUE (processor->patchOrigin().bank.isEmpty());
    EXPECT_TRUE (toJsonLine (document).contains ("chorus")) << toJsonLine (document);
    EXPECT_TRUE (toJsonLine (document).contains ("delay")) << toJsonLine (document);
    // The quotes make this match the module's whole id, so a type such as "filter" does not count.
    EXPECT_FALSE (toJsonLine (document).contains ("\"filt\""));
}

TEST_F (AssistantFixture, AChipLoadsItsSoundAndTheChipsBecomeTheOtherMatches)
{
    panel().setMode (true);
    type ("pad");
    // The second chip is clicked below, so there must be at least two.
    if (panel().chips.size() < 2)
        GTEST_SKIP() << "the bank offers fewer than three close pads";
    const auto before = panel().chipTexts();
    // Cuts the sound's name out of the status line: "From the bank: X. ..." gives X, the label
    // expected among the chips once another sound plays.
    const auto playingLabel = panel().statusLabel.getText().fromFirstOccurrenceOf ("From the bank: ", false, false)
                                  .upToFirstOccurrenceOf (".", false, false);
    panel().chips[1]->triggerClick();
    pump();
    panel().rebuildChips();
    const auto after = panel().chipTexts();
    // With X playing and chips A and B, clicking B must leave A and X: the clicked sound drops
    // out, the one that played takes a place and the count stays the same.
    EXPECT_FALSE (after.contains (before[1]));
    EXPECT_TRUE (after.contains (before[0]));
    EXPECT_TRUE (after.contains (playingLabel)) << playingLabel;
    EXPECT_EQ (after.size(), before.size());
}

TEST_F (AssistantFixture, AMovedMacroListsWhatItMovedAndACardTooShortCountsTheRest)
{
    // Varies the macro, the cutoff and one step separately. The macro is routed to the cutoff, so
    // it moves the filter even while the stored cutoff stays the same.
    const auto doc = [] (double macro, double cutoff, double step) {
        juce::var v;
        readJson (R"({"modules": [{"id": "filt", "type": "filter", "params": {"cutoff": )" + juce::String (cutoff)
                      + R"(}}, {"id": "sequencer_with_a_name_long_enough_to_wrap_on_the_card", "type": "seq", "params": {"step1": )"
                      + juce::String (step) + R"(}}, {"id": "out", "type": "output"}],
                      "modulations": [{"from": "m1", "to": "filt.cutoff", "amount": 1}],
                      "macros": [{"id": "m1", "name": "Tone", "value": )" + juce::String (macro) + "}]}",
                  v);
        return v;
    };
    CommandRecord macro;
    macro.isCommand = true;
    macro.title = "Tone";
    macro.changedPaths = { "macro.m1" };
    macro.before = doc (0.25, 1000, 0);
    macro.after = doc (0.5, 1000, 0);
    card().showChange (macro);
    // The stored cutoff is 1000 in both documents. The second, indented line comes from the route,
    // and its two values differ because the macro went from 0.25 to 0.5.
    ASSERT_EQ (card().lines.size(), 2u);
    EXPECT_FALSE (card().lines[0].indented);
    EXPECT_TRUE (card().lines[1].indented);
    EXPECT_EQ (card().lines[1].text, juce::String::fromUTF8 ("Filt \xc2\xb7 Cutoff"));
    EXPECT_NE (card().lines[1].from, card().lines[1].to);
    EXPECT_TRUE (card().changedValues.count ("filt.cutoff") > 0);

    // The same macro path with an unchanged value makes no line at all.
    macro.before = macro.after;
    card().showChange (macro);
    // The card is never left without a line here: with nothing to list it says so in one.
    ASSERT_EQ (card().lines.size(), 1u);
    EXPECT_EQ (card().lines[0].text, "No setting moved");

    CommandRecord two;
    two.isCommand = true;
    two.title = "Two";
    two.changedPaths = { "filt.cutoff", "sequencer_with_a_name_long_enough_to_wrap_on_the_card.step1" };
    two.before = doc (0.5, 1000, 0);
    two.after = doc (0.5, 2000, 1);
    card().showChange (two);
    ASSERT_EQ (card().lines.size(), 2u);
    EXPECT_TRUE (card().lines[1].text.endsWith (" 1 step rewritten")) << card().lines[1].text;
    int full = 0;
    // Finds the smallest height at which both lines fit at width 330. The long module name makes
    // the last line wrap, so it is taller than the line counting the rest.
    for (int space = 0; space < 400 && full == 0; ++space)
        if (card().linesThatFit (space, 330) == 2)
            full = space;
    ASSERT_GT (full, 0);
    EXPECT_EQ (card().linesThatFit (full - 1, 330), 1) << "the taller last line gives way to the count of one";
    EXPECT_EQ (card().linesThatFit (16, 330), 0);
    EXPECT_EQ (DirectionCard::moreText (1), "+1 more change");
    EXPECT_EQ (DirectionCard::moreText (3), "+3 more changes");
}

// Saves pictures for a person to look at; what the test itself checks is that the strip and the
// card have a width.
TEST_F (AssistantFixture, PicturesOfTheStripAndTheCard)
{
    loadText (filterPatch);
    ui::LookAndFeel look;
    content->setLookAndFeel (&look);
    // Both the image and the snapshot are at twice the component's size, so the snapshot fills the
    // image exactly. The fill comes first because it would cover a snapshot drawn before it.
    const auto shot = [this] (juce::Component& c, const juce::String& name) {
        ASSERT_GT (c.getWidth(), 0) << name;
        // On the panel colour the content paints behind both.
        juce::Image image (juce::Image::ARGB, c.getWidth() * 2, c.getHeight() * 2, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff151515));
        g.drawImageAt (c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f), 0, 0);
        saveArtefact (image, name);
    };
    panel().setMode (true);
    clockMs += 10000;
    panel().rebuildChips();
    // Lays the content out again before each picture of a changed strip or card, whose height
    // follows its text and its folding.
    content->resized();
    shot (panel(), "assistant-new-sound.png");
    panel().setMode (false);
    type ("darker");
    content->resized();
    shot (panel(), "assistant-this-patch.png");
    shot (card(), "change-card-unfolded.png");
    card().setFolded (true);
    content->resized();
    shot (card(), "change-card-folded.png");
    type (repeated ("a", 501));
    shot (panel(), "assistant-refused.png");
    // The look is a local that dies before the fixture's content does, so the content must let go
    // of it first.
    content->setLookAndFeel (nullptr);
}
#ifdef MARLIN_SEARCH_MODEL_DIR
// With the search tests' tiny model installed in the fresh home the meaning search ranks the
// whole bank; the strip keeps its plain hint and the same request still loads the same sound.
TEST_F (AssistantFixture, WithTheTinyModelNewSoundRanksByMeaningAndRepeats)
{
    const juce::File model (MARLIN_SEARCH_MODEL_DIR);
    if (! model.getChildFile ("model.onnx").existsAsFile())
        GTEST_SKIP() << "no tiny model in " << model.getFullPathName();
    const auto folder = userSearchFolder();
    ASSERT_TRUE (folder.createDirectory());
    // The runtime library, the model and the tokenizer go into the user's search folder, where the
    // service can find them when it is started again.
    for (const char* name : { "libonnxruntime.so", "model.onnx", "tokenizer.json" })
        ASSERT_TRUE (model.getChildFile (name).copyFileTo (folder.getChildFile (name)));

    const auto& service = processor->searchService();
    // Waits up to 3000 x 10 ms = 30 s for loading to end, and returns at once in any other state.
    const auto settle = [&] {
        for (int i = 0; i < 3000 && service->getState() == SearchService::loading; ++i)
            juce::Thread::sleep (10);
    };
    settle();
    // The strip may have started the service before the files were there. The first settle() lets
    // that attempt end, and only a failed one is started again.
    if (service->getState() == SearchService::failed)
        service->start();
    settle();
    ASSERT_EQ (service->getState(), SearchService::readyState) << service->getStatus();
    ASSERT_TRUE (service->index.ready.load());

    clockMs += 10000;
    panel().setMode (true);
    EXPECT_EQ (panel().statusLabel.getText(), "Enter: Patch it, the closest sound in the bank.");
    EXPECT_FALSE (panel().fixButton.isVisible());
    type ("deep bass");
    const auto first = processor->patchOrigin().bank;
    const auto line = panel().statusLabel.getText();
    // Either opening is accepted, since how close the tiny model finds the best match is not the
    // point here; that the second run gives the same sound and chips is.
    EXPECT_TRUE (line.startsWith ("From the bank: ") || line.startsWith ("Nothing in the bank is close to that.")) << line;
    EXPECT_LE (panel().chips.size(), 3);
    const auto chips = panel().chipTexts();
    loadText (filterPatch);
    type ("deep bass");
    EXPECT_EQ (processor->patchOrigin().bank, first);
    EXPECT_EQ (panel().chipTexts(), chips);
}
#endif
} // namespace kt::test
