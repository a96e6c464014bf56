/*
 * Tests the macro knob from its pure layout up to its mouse handling. The layout and linked-names
 * functions are called with plain numbers and a fake text measure. The component tests put a
 * MacroKnob into a state with setMacro and setLinking, then read its public children, tooltips and
 * painted pixels. For clicks, hand-made mouse events go directly to mouseUp, the hooks write to a
 * log, and a replaced presentMenu keeps the menu's answer function so that the test can choose
 * when and what to answer.
 */
#include "ui/panels/MacroKnob.h"
#include "ui/panels/MacroKnobLayout.h"

#include <gtest/gtest.h>

namespace kt::editorparts
{
namespace
{
// Builds a left click, unless told otherwise, in the centre of the given component, pressed and
// released at one spot without dragging. That component is both the event's target and its
// originator, which lets a knob that receives the event tell its dial, its label and its own
// surface apart.
juce::MouseEvent clickOn (juce::Component& on, juce::Component& knob, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                          int clicks = 1)
{
    auto* source = juce::Desktop::getInstance().getMouseSource (0);
    const auto at = on.getLocalBounds().getCentre().toFloat();
    juce::ignoreUnused (knob);
    return { *source, at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on,
             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), clicks, false };
}

// Turns each hook call into a line of text, so a test can compare order and arguments in one
// string. The hooks capture this object's address: it must stay in place and alive for as long as
// an attached knob may call them. Several knobs can share one log, as the index in each line tells
// them apart.
struct Calls
{
    juce::StringArray log;
    void attach (MacroKnob& k)
    {
        k.onSelect = [this] (int i) { log.add ("select " + juce::String (i)); };
        k.onAdd = [this] (int i) { log.add ("add " + juce::String (i)); };
        k.onRemove = [this] (int i) { log.add ("remove " + juce::String (i)); };
        k.onLink = [this] (int i) { log.add ("link " + juce::String (i)); };
        k.onWheel = [this] (int i, bool on) { log.add ("wheel " + juce::String (i) + (on ? " on" : " off")); };
        k.onRename = [this] (int i, const juce::String& n) { log.add ("rename " + juce::String (i) + " " + n); };
    }
};
} // namespace

TEST (MacroKnobLayout, CompactDialsKeepClearOfTheLinkButtonAndWideKnobsLayOutTheirRow)
{
    // The dial is centred 7 px from the top and shrinks until it clears the button square. At
    // width 80 a 48 px dial would have its centre at (40, 31) and a radius of 24, but the button's
    // corner at (60, 20) is only 22.8 away. With 40 px the centre is (40, 27), and the corner is
    // 21.2 away against a radius of 20. Height limits it too: 150 by 60 gets 28.
    const struct
    {
        int w, h;
        bool wheel;
        int diameter;
    } compact[] = {
        { 60, 100, false, 28 }, // every larger circle reaches the button square
        { 80, 100, false, 40 }, { 100, 100, false, 48 }, { 150, 60, false, 28 }, { 80, 100, true, 40 }, { 163, 90, true, 48 },
    };
    for (const auto& c : compact)
    {
        const auto m = macroKnobLayout (c.w, c.h, c.wheel, false);
        EXPECT_TRUE (m.compact);
        EXPECT_EQ (m.dial, juce::Rectangle<int> ((c.w - c.diameter) / 2, 7, c.diameter, c.diameter)) << c.w << "x" << c.h;
        EXPECT_EQ (m.linkButton, juce::Rectangle<int> (c.w - 20, 4, 16, 16));
        EXPECT_EQ (m.label.getHeight(), c.wheel ? 16 : 18);
        EXPECT_EQ (m.wheelTag.isEmpty(), ! c.wheel);
        EXPECT_TRUE (m.namesArea.isEmpty());
    }

    // Linking takes a fixed 56 px button, whether or not the wheel is on. Otherwise the wheel tag
    // claims the room and the button shrinks to 18. The button starts 3 px left of the label, so
    // at width 164 the label is 164 - 84 = 80 wide, the button 83, and both end at x = 156.
    const struct
    {
        int w;
        bool wheel, linking;
        int buttonWidth;
        bool tag;
    } wide[] = {
        { 200, false, false, 84, false }, { 200, false, true, 56, false }, { 200, true, false, 18, true },
        { 200, true, true, 56, true },    { 164, true, false, 18, true },
        { 164, false, false, 83, false }, // the text room (lw + 3) is narrower than 84
    };
    for (const auto& c : wide)
    {
        const auto m = macroKnobLayout (c.w, 80, c.wheel, c.linking);
        EXPECT_FALSE (m.compact);
        EXPECT_EQ (m.dial, juce::Rectangle<int> (10, 12, 56, 56));
        EXPECT_EQ (m.label, juce::Rectangle<int> (76, 10, c.w - 84, 17));
        EXPECT_EQ (m.namesArea, juce::Rectangle<int> (76, 31, c.w - 84, 14));
        EXPECT_EQ (m.linkButton, juce::Rectangle<int> (73, 52, c.buttonWidth, 18)) << c.w << c.wheel << c.linking;
        EXPECT_EQ (! m.wheelTag.isEmpty(), c.tag) << c.w << c.wheel << c.linking;
    }
}

// At six units a character the full list of 37 characters needs 222, which fits 300 but not 200.
// Two names with " +1" need 174, one name with " +2" needs 84. When even that is too wide, as at
// 50, the text falls back to a plain count, but a single name is kept whatever the width.
TEST (MacroKnobLayout, LinkedNamesFitAsManyAsTheWidthTakes)
{
    const auto sixPerChar = [] (const juce::String& t) { return 6.0f * (float) t.length(); };
    const juce::StringArray three { "Osc 1 Level", "Filter Cutoff", "Delay Mix" };
    const struct
    {
        juce::StringArray names;
        float width;
        const char* text;
    } cases[] = {
        { three, 300.0f, "Osc 1 Level, Filter Cutoff, Delay Mix" },
        { three, 200.0f, "Osc 1 Level, Filter Cutoff +1" },
        { three, 100.0f, "Osc 1 Level +2" },
        { three, 50.0f, "3 knobs" },
        { { "Filter Cutoff" }, 30.0f, "Filter Cutoff" }, // written anyway, squeezed when drawn
        { {}, 10.0f, "No knob linked" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (linkedNamesText (c.names, c.width, sixPerChar), juce::String (c.text)) << c.width;
}

TEST (MacroKnob, EmptyUsedAndHiddenStates)
{
    MacroKnob knob (2);
    knob.setSize (120, 90);
    knob.setMacro (MacroKnob::Shows::nothing, {}, {});
    EXPECT_FALSE (knob.isVisible());
    knob.setMacro (MacroKnob::Shows::emptySlot, {}, {});
    EXPECT_TRUE (knob.isVisible());
    EXPECT_FALSE (knob.dial.isVisible());
    EXPECT_TRUE (knob.getTooltip().startsWith ("Add a macro"));
    knob.setMacro (MacroKnob::Shows::macro, "Bright", { "Filter Cutoff" }, "Opens the filter", true);
    EXPECT_TRUE (knob.dial.isVisible() && knob.label.isVisible() && knob.linkButton.isVisible());
    EXPECT_EQ (knob.label.getText(), "Bright");
    EXPECT_EQ (knob.getTooltip(), "Opens the filter\n\nMoves Filter Cutoff\n\nTurned by the mod wheel of your keyboard "
                                  "(right-click to give it back to its knob).");
    // The dial is dimmed while the mod wheel drives it. The tolerance is there because JUCE stores
    // a component's alpha in eight bits, so 0.45 does not come back exactly.
    EXPECT_NEAR (knob.dial.getAlpha(), 0.45f, 0.005f);
    EXPECT_TRUE (knob.label.getTooltip().endsWith ("right-click or Delete: remove"));
    // Setting the same knob again without the wheel has to undo the dimming, not just skip it.
    knob.setMacro (MacroKnob::Shows::macro, "Bright", {}, {}, false);
    EXPECT_FLOAT_EQ (knob.dial.getAlpha(), 1.0f);
    EXPECT_EQ (knob.label.getTooltip(), juce::String::fromUTF8 ("Click: what it moves \xc2\xb7 double-click: rename \xc2\xb7 "
                                                                "right-click or Delete: remove"));
}

TEST (MacroKnob, LinkButtonTextsTooltipsAndTint)
{
    MacroKnob knob (0);
    knob.setSize (200, 80);
    knob.setMacro (MacroKnob::Shows::macro, "Macro 1", {}, {}, false);
    EXPECT_TRUE (knob.linkButton.noLinks);
    EXPECT_EQ (knob.linkButton.text, "Link knobs");
    EXPECT_EQ (knob.linkButton.getTooltip(), "Link knobs: then click, in the graph, the knobs this macro should move");
    knob.setLinking (true);
    // Nothing is linked yet, but the no-links look is dropped while linking is on, so that it does
    // not compete with the Done state.
    EXPECT_FALSE (knob.linkButton.noLinks);
    EXPECT_TRUE (knob.linkButton.getToggleState());
    EXPECT_EQ (knob.linkButton.text, "Done");
    EXPECT_EQ (knob.linkButton.getTooltip(), "Stop linking (Esc)");
    // Matches the linking width in the layout table, which shows that setLinking lays the knob out
    // again without a resize.
    EXPECT_EQ (knob.linkButton.getWidth(), 56);
    knob.setLinking (false);
    knob.setMacro (MacroKnob::Shows::macro, "Macro 1", { "Osc 1 Level" }, {}, false);
    EXPECT_EQ (knob.linkButton.getTooltip(), "1 setting linked. Click to link or unlink knobs in the graph.");
    knob.setMacro (MacroKnob::Shows::macro, "Macro 1", { "Osc 1 Level", "Osc 2 Level" }, {}, false);
    EXPECT_EQ (knob.linkButton.getTooltip(), "2 settings linked. Click to link or unlink knobs in the graph.");
    EXPECT_FALSE (knob.linkButton.noLinks);

    // The tint, by pixel: the macro colour at 0.18 over the surface without links, 0.30 while linking.
    const auto tintAt = [] (MacroLinkButton& b) {
        // Samples 4 px in from the right edge at mid height, away from the button's text.
        const auto image = b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (b.getWidth() - 4, b.getHeight() / 2);
    };
    MacroLinkButton b;
    b.setSize (84, 18);
    b.noLinks = true;
    const auto faint = tintAt (b);
    b.noLinks = false;
    b.setToggleState (true, juce::dontSendNotification);
    const auto strong = tintAt (b);
    const auto surface = juce::Colour (0xff1c1c1c), macro = juce::Colour (0xffe8402f);
    // In red the surface is 28 and the macro colour 232, so the two tints come to about 65 and 89.
    // A tolerance of 3 absorbs rounding and still keeps them apart.
    EXPECT_NEAR (faint.getRed(), surface.interpolatedWith (macro, 0.18f).getRed(), 3);
    EXPECT_NEAR (strong.getRed(), surface.interpolatedWith (macro, 0.30f).getRed(), 3);
    b.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (tintAt (b).getAlpha(), 0); // a plain wide button draws no background
}

TEST (MacroKnob, ClicksRightClickOnTheDialRenameAndTheEmptySlot)
{
    MacroKnob knob (3);
    knob.setSize (200, 80);
    Calls calls;
    calls.attach (knob);
    std::function<void (int)> pending;
    juce::StringArray items;
    // Stands in for the real popup, which would wait for a user. It notes each item as id, text
    // and a star when ticked, and stores the answer function; a later menu replaces the stored
    // one.
    knob.presentMenu = [&] (const juce::PopupMenu& menu, std::function<void (int)> answer) {
        items.clear();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text + (it.getItem().isTicked ? " *" : ""));
        pending = std::move (answer);
    };
    knob.setMacro (MacroKnob::Shows::macro, "Bright", {}, {}, true);

    knob.mouseUp (clickOn (knob.dial, knob));
    EXPECT_TRUE (calls.log.isEmpty()); // a click on the dial only turns it
    knob.mouseUp (clickOn (knob.label, knob));
    knob.mouseUp (clickOn (knob, knob));
    // A click that arrives as the second of a double-click must not select again, since
    // double-clicking is for renaming. Hence two selections from three events.
    knob.mouseUp (clickOn (knob, knob, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (calls.log.joinIntoString ("; "), "select 3; select 3");

    calls.log.clear();
    knob.mouseUp (clickOn (knob.dial, knob, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (items.joinIntoString ("; "), "1 Rename; 3 Turn it with the mod wheel *; 2 Remove this macro");
    ASSERT_TRUE (pending);
    // Item 3 flips the wheel setting, which was on, so the hook reports off. Answer 0 is a
    // dismissed menu and adds nothing to the log.
    pending (3);
    pending (2);
    pending (0);
    EXPECT_EQ (calls.log.joinIntoString ("; "), "wheel 3 off; remove 3");

    calls.log.clear();
    const struct
    {
        const char* typed;
        const char* call;
    } renames[] = { { "   ", "" }, { "Bright", "" }, { "  Dark ", "rename 3 Dark" }, { "", "" } };
    // The synchronous notification runs the knob's rename handling inside setText, so the log can
    // be read at once. Blank or unchanged text calls no hook and the label goes back to Bright;
    // other text is trimmed first. Even after Dark was reported, the empty entry restores Bright:
    // the knob only announces a new name and keeps the old one until setMacro supplies another.
    for (const auto& r : renames)
    {
        knob.label.setText (r.typed, juce::sendNotificationSync);
        EXPECT_EQ (calls.log.joinIntoString (""), juce::String (r.call)) << r.typed;
        if (calls.log.isEmpty())
            EXPECT_EQ (knob.label.getText(), "Bright") << r.typed;
        calls.log.clear();
    }

    // A menu answer after the knob is gone does nothing.
    {
        auto doomed = std::make_unique<MacroKnob> (5);
        calls.attach (*doomed);
        doomed->presentMenu = knob.presentMenu;
        doomed->setSize (200, 80);
        doomed->setMacro (MacroKnob::Shows::macro, "Gone", {}, {}, false);
        // This replaces the stored answer with one belonging to the doomed knob, which is
        // destroyed at the end of the block. Answer 2 would otherwise log a removal.
        doomed->mouseUp (clickOn (*doomed, *doomed, juce::ModifierKeys::rightButtonModifier));
    }
    pending (2);
    EXPECT_TRUE (calls.log.isEmpty());

    // The same click that selects a used knob asks for a new macro on an empty slot.
    knob.setMacro (MacroKnob::Shows::emptySlot, {}, {});
    knob.mouseUp (clickOn (knob, knob));
    EXPECT_EQ (calls.log.joinIntoString ("; "), "add 3");
}
} // namespace kt::editorparts
