/*
 * Drives the confirmation overlay and the save-as panel without a window, by calling their key,
 * mouse and text entry points directly and counting which callbacks run. An overlay is created
 * with new, put on a parent, and deletes itself when a choice closes it. The tests therefore watch
 * it through a SafePointer, or delete it themselves when it stays open. Button clicks and text
 * changes are delivered by the message loop, so pump() has to run between such an action and its
 * check. Two tests paint into an image and read back pixels.
 */
#include "ui/look/LookAndFeel.h"
#include "ui/panels/ConfirmOverlay.h"
#include "ui/panels/SaveAsPanel.h"

#include <gtest/gtest.h>

namespace kt
{
namespace
{
// Runs the message loop for 20 ms so that messages already posted are delivered before the caller
// checks their effect.
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// A single left press that has not moved: the position and the place of the press are the same.
// The point is in the coordinates of c, which is both the event's component and its originator.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}

// Gives the first button with exactly this text, or null when there is none, so callers must check
// before using it.
juce::TextButton* buttonLabelled (const ConfirmOverlay& overlay, const juce::String& label)
{
    for (auto* b : overlay.choiceButtons())
        if (b->getButtonText() == label)
            return b;
    return nullptr;
}

// A parent as the content would be, with an overlay on it whose three choices count their runs.
struct OverlayOnParent
{
    juce::Component parent;
    // Turns null when the overlay deletes itself, which is how the tests see that it has closed.
    juce::Component::SafePointer<ConfirmOverlay> overlay;
    int saves = 0, cancels = 0, loads = 0;

    explicit OverlayOnParent (bool enterConfirms = true)
    {
        parent.setSize (1440, 900);
        overlay = new ConfirmOverlay ("Load patch", "Your changes to \"Pad\" are not saved.", "Bass replaces it.",
                                      { "Save first", [this] { ++saves; } }, { "Cancel", [this] { ++cancels; } },
                                      { "Load it", [this] { ++loads; } });
        overlay->enterConfirms = enterConfirms;
        parent.addAndMakeVisible (overlay.getComponent());
        overlay->setBounds (parent.getLocalBounds());
    }
    // Parents do not own their children, so an overlay still open is deleted here. After it has
    // closed itself the pointer is null and the delete does nothing.
    ~OverlayOnParent() { delete overlay.getComponent(); }
};
} // namespace

TEST (ConfirmOverlay, ButtonsSitOnTheCardsBottomRowByWhichChoicesHaveLabels)
{
    // The card of a 1440 x 900 parent starts at (500, 361); the row is at y 493.
    const struct
    {
        const char *left, *cancel, *primary;
        // The card is 440 by 178 and centred, so its left edge is (1440 - 440) / 2 = 500 and its
        // right edge 940. The primary button ends 20 units inside it (816 + 104 = 920), and Cancel
        // ends 8 units before the primary (724 + 84 = 808). Without a primary label Cancel moves
        // right but keeps that gap of 8, ending at 912 and not at 920.
        juce::Rectangle<int> leftBox, cancelBox, primaryBox;
    } cases[] = {
        { "Save first", "Cancel", "Load it", { 520, 493, 100, 28 }, { 724, 493, 84, 28 }, { 816, 493, 104, 28 } },
        { "", "Cancel", "Load it", {}, { 724, 493, 84, 28 }, { 816, 493, 104, 28 } },
        { "", "Cancel", "", {}, { 828, 493, 84, 28 }, {} },
        { "Save first", "", "Load it", { 520, 493, 100, 28 }, {}, { 816, 493, 104, 28 } },
    };
    for (const auto& c : cases)
    {
        juce::Component parent;
        parent.setSize (1440, 900);
        auto* overlay = new ConfirmOverlay ("T", "M", "D", { c.left, {} }, { c.cancel, {} }, { c.primary, {} });
        parent.addAndMakeVisible (overlay);
        overlay->setBounds (parent.getLocalBounds());
        EXPECT_EQ (overlay->cardBounds(), juce::Rectangle<int> (500, 361, 440, 178));
        const std::pair<const char*, juce::Rectangle<int>> expected[] = { { c.left, c.leftBox }, { c.cancel, c.cancelBox },
                                                                          { c.primary, c.primaryBox } };
        int shown = 0;
        for (const auto& [label, box] : expected)
        {
            auto* b = buttonLabelled (*overlay, label);
            // A choice without a label has no box to compare. The count after the loop makes sure
            // that no button was made for it.
            if (juce::String (label).isEmpty())
                continue;
            ++shown;
            ASSERT_NE (b, nullptr) << label;
            EXPECT_EQ (b->getBounds(), box) << label;
            // A focused button would take Return for itself, while here the keys have to reach the
            // overlay's own keyPressed.
            EXPECT_FALSE (b->getWantsKeyboardFocus()) << label;
        }
        EXPECT_EQ (overlay->choiceButtons().size(), shown);
        if (auto* primary = buttonLabelled (*overlay, c.primary); primary != nullptr && juce::String (c.primary).isNotEmpty())
            EXPECT_TRUE ((bool) primary->getProperties()["primary"]);
        // The parent does not delete its children, and nothing in this test closes the overlay.
        delete overlay;
    }
}

TEST (ConfirmOverlay, OnlyTheChosenWayOutRunsItsActionAndEveryKeyIsSwallowed)
{
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    struct Case
    {
        const char* what;
        // False stops Return from confirming. The last case sets it too and shows that a click on
        // the primary button still works.
        bool enterConfirms;
        std::function<void (OverlayOnParent&)> act;
        int saves, cancels, loads;
        bool closed;
    };
    // Makes an action that sends one key and also expects keyPressed to return true, so even keys
    // that change nothing must be reported as used and not passed on to the parent.
    const auto key = [] (int code, int mods = 0) {
        return [code, mods] (OverlayOnParent& o) { EXPECT_TRUE (o.overlay->keyPressed (K (code, M (mods), 0))); };
    };
    // A click is posted and not run at once, hence the pump. If the button is missing, the
    // assertion leaves just this action, and the counts in the main loop then fail as well.
    const auto click = [] (const char* label) {
        return [label] (OverlayOnParent& o) {
            auto* b = buttonLabelled (*o.overlay, label);
            ASSERT_NE (b, nullptr);
            b->triggerClick();
            pump();
        };
    };
    // The overlay fills its parent from the origin, so the card covers x 500 to 940 and y 361 to
    // 539. The press at (100, 100) falls outside it, and the one at (600, 400) falls inside, above
    // the button row at y 493.
    const auto press = [] (juce::Point<float> at) {
        return [at] (OverlayOnParent& o) { o.overlay->mouseDown (pressAt (*o.overlay, at)); };
    };
    const Case cases[] = {
        { "Escape", true, key (K::escapeKey), 0, 1, 0, true },
        { "Return", true, key (K::returnKey), 0, 0, 1, true },
        { "Return where it must not confirm", false, key (K::returnKey), 0, 0, 0, false },
        { "Shift+Return", true, key (K::returnKey, M::shiftModifier), 0, 0, 0, false },
        { "Ctrl+Escape", true, key (K::escapeKey, M::ctrlModifier), 0, 0, 0, false },
        { "a letter", true, key ('a'), 0, 0, 0, false },
        { "a press on the darkened area", true, press ({ 100, 100 }), 0, 1, 0, true },
        { "a press inside the card, off the buttons", true, press ({ 600, 400 }), 0, 0, 0, false },
        { "Cancel", true, click ("Cancel"), 0, 1, 0, true },
        { "Save first", true, click ("Save first"), 1, 0, 0, true },
        { "Load it", false, click ("Load it"), 0, 0, 1, true },
    };
    for (const auto& c : cases)
    {
        OverlayOnParent o (c.enterConfirms);
        c.act (o);
        EXPECT_EQ (o.saves, c.saves) << c.what;
        EXPECT_EQ (o.cancels, c.cancels) << c.what;
        EXPECT_EQ (o.loads, c.loads) << c.what;
        EXPECT_EQ (o.overlay == nullptr, c.closed) << c.what;
        EXPECT_EQ (o.parent.getNumChildComponents(), c.closed ? 0 : 1) << c.what;
    }
}

// Fixes the order of closing: the overlay leaves its parent, then runs the action, and is deleted
// only after that. Deleting first would destroy the action while it runs, and detaching last would
// leave two overlays on the parent for a while.
TEST (ConfirmOverlay, TheActionRunsDetachedAndMayPutANewOverlayOnTheSameParent)
{
    juce::Component parent;
    parent.setSize (800, 600);
    juce::Component::SafePointer<ConfirmOverlay> first, second;
    bool detachedButAlive = false;
    first = new ConfirmOverlay ("A", "", "", {}, { "Cancel", {} }, { "Go", [&] {
                                    detachedButAlive = first != nullptr && first->getParentComponent() == nullptr;
                                    second = new ConfirmOverlay ("B", "", "", {}, { "Cancel", {} }, { "Go", {} });
                                    parent.addAndMakeVisible (second.getComponent());
                                } });
    parent.addAndMakeVisible (first.getComponent());
    EXPECT_TRUE (first->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (detachedButAlive);
    // No pump comes before this check, so the overlay has to be gone by the time keyPressed
    // returns. Code after the action in that path must not use its members.
    EXPECT_EQ (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 1);
    EXPECT_EQ (parent.getChildComponent (0), second.getComponent());
    delete second.getComponent();
}

TEST (ConfirmOverlay, DarkensAroundACardWithItsAccentBar)
{
    ui::LookAndFeel look;
    juce::Component parent;
    parent.setLookAndFeel (&look);
    parent.setSize (640, 400);
    auto* overlay = new ConfirmOverlay ("LOAD PATCH", "Your changes are not saved.", "Detail", {}, { "Cancel", {} }, { "Load it", {} });
    parent.addAndMakeVisible (overlay);
    overlay->setBounds (parent.getLocalBounds());
    juce::Image image (juce::Image::RGB, 640, 400, true);
    // A white ground makes the darkening measurable: 0xa8 is 168, and 255 - 168 = 87 = 0x57. The
    // tolerance of 2 at the check allows for rounding in the blend.
    image.clear (image.getBounds(), juce::Colours::white);
    {
        juce::Graphics g (image);
        overlay->paintEntireComponent (g, false);
    }
    // Card at (100, 111); white under 0xa8 black is 0x57.
    const auto card = overlay->cardBounds();
    ASSERT_EQ (card, juce::Rectangle<int> (100, 111, 440, 178));
    EXPECT_NEAR (image.getPixelAt (20, 20).getRed(), 0x57, 2);
    // Inside the card, away from the text, the fill must be opaque: the exact colour is expected
    // with nothing of the white showing through.
    EXPECT_EQ (image.getPixelAt (card.getX() + 10, card.getY() + 60).getARGB(), 0xff151515u);
    const auto bar = image.getPixelAt (card.getX() + 200, card.getY());
    EXPECT_GT (bar.getRed(), 200);
    EXPECT_GT (bar.getGreen(), 180);
    EXPECT_LT (bar.getBlue(), 60);
    delete overlay;
    parent.setLookAndFeel (nullptr);
}

// Save ends at the panel's right edge (214 + 76 = 290), Cancel ends 8 units before it (130 + 76 =
// 206), and both end at the panel's height (100 + 28 = 128). Both callbacks are empty here, so the
// panel must work without a name check.
TEST (SaveAsPanel, ButtonsShareTheBottomRowOfA290UnitPanel)
{
    editorparts::SaveAsPanel panel ("Pad", {}, {});
    EXPECT_EQ (panel.getWidth(), 290);
    EXPECT_EQ (panel.getHeight(), 128);
    EXPECT_EQ (panel.nameEditor().getBounds(), juce::Rectangle<int> (0, 20, 290, 30));
    EXPECT_EQ (panel.saveChoice().getBounds(), juce::Rectangle<int> (214, 100, 76, 28));
    EXPECT_EQ (panel.cancelChoice().getBounds(), juce::Rectangle<int> (130, 100, 76, 28));
    EXPECT_TRUE ((bool) panel.saveChoice().getProperties()["primary"]);
    EXPECT_EQ (panel.nameEditor().getHighlightedText(), "Pad"); // the whole name selected to type over
}

// An existing name brings a warning but does not block saving, while a name that is empty after
// trimming disables the button and makes Return do nothing.
TEST (SaveAsPanel, TheTrimmedNameDecidesTheWarningTheSaveButtonAndWhatIsSaved)
{
    struct Case
    {
        const char* typed;
        bool warns, canSave;
        const char* saved; // "" when Return saves nothing
    };
    const Case cases[] = {
        { "Pad", true, true, "Pad" },
        { "  Pad  ", true, true, "Pad" }, // the name is trimmed before it is checked
        { "Bass", false, true, "Bass" },
        { "", false, false, "" },
        { "    ", false, false, "" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray asked, saved;
        editorparts::SaveAsPanel panel (
            "First", [&] (const juce::String& n) { asked.add (n); return n == "Pad"; }, [&] (const juce::String& n) { saved.add (n); });
        EXPECT_EQ (asked, juce::StringArray ("First")) << "the initial name is checked at once";
        panel.nameEditor().setText (c.typed, true);
        pump(); // the field tells of a change from the message loop
        EXPECT_EQ (panel.nameExists(), c.warns) << c.typed;
        EXPECT_EQ (panel.saveChoice().isEnabled(), c.canSave) << c.typed;
        for (const auto& n : asked)
            EXPECT_EQ (n, n.trim()) << "asked about an untrimmed name";
        // Calls the Return handler directly, so it must refuse an empty name by itself: the
        // disabled Save button does not protect this path.
        panel.nameEditor().onReturnKey();
        // Joining with a bar would show a double save as "Pad|Pad", so this also checks that the
        // name is saved once.
        EXPECT_EQ (saved.joinIntoString ("|"), c.saved) << c.typed;
    }
}
} // namespace kt

namespace kt
{
// The name field ends at y 50 and the buttons start at y 100, so the rows 56 to 73 searched below
// contain neither. More than 30 yellow pixels must be found there when the name exists, and no
// more than 30 when it does not.
TEST (SaveAsPanel, TheWarningLineShowsOnlyForANameThatExists)
{
    ui::LookAndFeel look;
    for (const bool exists : { false, true })
    {
        editorparts::SaveAsPanel panel ("Pad", [exists] (const juce::String&) { return exists; }, {});
        panel.setLookAndFeel (&look);
        juce::Image image (juce::Image::RGB, panel.getWidth(), panel.getHeight(), true);
        {
            juce::Graphics g (image);
            panel.paintEntireComponent (g, false);
        }
        // Accent-yellow pixels in the warning's line, under the name field.
        int yellow = 0;
        for (int y = 56; y < 74; ++y)
            for (int x = 0; x < panel.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                yellow += c.getRed() > 150 && c.getGreen() > 120 && c.getBlue() < 60 ? 1 : 0;
            }
        EXPECT_EQ (yellow > 30, exists) << yellow;
        panel.setLookAndFeel (nullptr);
    }
}
} // namespace kt
