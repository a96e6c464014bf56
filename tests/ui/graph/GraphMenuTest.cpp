/*
 * Checks the canvas's tooltips and context menus by sending it made-up mouse events. The fixture
 * replaces the canvas's menu presenter, so a right-press opens no window: the entries are written
 * down as text and the answer callback is held until a test calls it with an item number. Hover
 * tests move the pointer and compare the text; menu tests press, answer, then look at the document
 * and the undo depth. SetUp loads a patch of three modules, and tests that need other modules load
 * their own over it.
 */
#include "PointerTestSupport.h"

namespace kt::test
{
namespace
{
// Hover texts and the context menu, chosen through the presenter; the outcome is read back
// from the processor.
struct MenuTest : PointerFixture
{
    void SetUp() override
    {
        // The base SetUp has to run first, as the next lines already use the canvas.
        PointerFixture::SetUp();
        // Nothing answers the menu here: the callback is stored, so a test decides when, or
        // whether, a choice arrives.
        canvas->menuPresenter = [this] (const juce::PopupMenu& menu, std::function<void (int)> chosen) {
            items.clear();
            // The iterator goes into submenus too. Entries without a positive id, such as
            // separators, are passed over, and a greyed one ends in (off), as in "1 Remove Out
            // (off)".
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                if (it.getItem().itemID > 0)
                    items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
            pending = std::move (chosen);
            ++menusShown;
        };
        // Tests address cables by their place in this list: 0 is osc1 to filter1, 1 is filter1 to
        // out. The macro already drives osc1.pw, which the linking texts depend on.
        load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "filter1", "type": "filter"}, {"id": "out", "type": "output"})",
                         R"({"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "out"})",
                         R"({"from": "macro1", "to": "osc1.pw", "amount": 0.2})",
                         R"("macros": [{"id": "macro1", "name": "Bright", "value": 0.5}], "sends": [{"id": "verb", "fx": []}])"));
    }
    // Emptying pending first makes it the sign of a menu: still empty after the press means none
    // was shown. The items are cleared by the presenter, so without a menu they are still those of
    // the menu before.
    void rightPress (juce::Point<float> canvasPoint)
    {
        pending = nullptr;
        downAt = view (canvasPoint);
        const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
        canvas->mouseDown (event (downAt, right));
        canvas->mouseUp (event (downAt, {}));
    }
    // The tooltip once the pointer moved there from an empty corner.
    juce::String tooltipAt (juce::Point<float> canvasPoint)
    {
        // The text is made when the pointer enters an item, so arriving from elsewhere gets a new
        // one even if the same item was hovered last. This corner is in view pixels already,
        // whereas canvasPoint goes through view().
        canvas->mouseMove (event ({ 1590.0f, 8.0f }, {}));
        downAt = view (canvasPoint);
        canvas->mouseMove (event (downAt, {}));
        return canvas->getTooltip();
    }
    juce::Point<float> onCable (int connection) const
    {
        // Half the path's length is used rather than the middle between its ends, since a curved
        // cable need not pass there.
        const auto path = canvas->cablePath (connection);
        return path.getPointAlongPath (path.getLength() / 2.0f);
    }
    // The voices and the master come before the sends, so a lane is searched by its send index.
    // The -1 for an unknown send must be caught before laneTitle, which uses the number as an
    // index.
    int laneOf (int send) const
    {
        for (size_t i = 0; i < canvas->lanes.size(); ++i)
            if (canvas->lanes[i].send == send)
                return (int) i;
        return -1;
    }
    // A point of the lane's box that nothing else covers.
    juce::Point<float> laneTitle (int lane) const
    {
        // Tries points 4 units apart, row by row from 2 units inside the corner, and takes the
        // first whose hit is this very lane. A covered box records a failure but does not stop the
        // test, which goes on with the origin.
        const auto b = canvas->lanes[(size_t) lane].bounds;
        for (float y = b.getY() + 2.0f; y < b.getBottom(); y += 4.0f)
            for (float x = b.getX() + 2.0f; x < b.getRight(); x += 4.0f)
                if (const auto h = canvas->findHit (view ({ x, y })); h.kind == ui::GraphHitKind::lane && h.item == lane)
                    return { x, y };
        ADD_FAILURE() << "lane " << lane << " is covered";
        return {};
    }

    juce::StringArray items;
    std::function<void (int)> pending;
};

TEST_F (MenuTest, TooltipsNameWhatLiesUnderThePointer)
{
    // juce::String takes a plain char literal as ASCII, so the arrow's UTF-8 bytes have to go
    // through CharPointer_UTF8.
    const auto arrow = juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92"));
    struct Case
    {
        const char* what;
        // A function, so the point is worked out when its case runs and not when the table is
        // built.
        std::function<juce::Point<float>()> at;
        juce::String expected;
    };
    const Case cases[] = {
        { "a cable", [&] { return onCable (0); }, "Osc 1 " + arrow + " Filter 1\nRight-click to remove it (or click it, then Delete)." },
        { "an output", [&] { return output ("osc1"); }, "Output of Osc 1: drag to an input (audio) or to a knob (modulation)." },
        { "a connected input", [&] { return input ("filter1", 0); },
          "Input \"in\" of Filter 1: pull the plug out to move the cable (drop it on the background to remove it)." },
        { "a free input", [&] { return input ("osc1", 0); }, "Input \"fm\" of Osc 1" },
        { "the voices", [&] { return laneTitle (0); }, "The voices: the sound of every note, before the effects." },
        { "the master", [&] { return laneTitle (1); }, "The master: everything mixed, then the safety limiter." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tooltipAt (c.at()), c.expected) << c.what;

    // The text is made once per item: moving within the cable keeps whatever it holds.
    tooltipAt (onCable (0));
    // The marker shows whether the canvas wrote a new text: 3 units further along is still the
    // same cable, and making the text again would overwrite it.
    canvas->setTooltip ("kept");
    const auto cable = canvas->cablePath (0);
    canvas->mouseMove (event (view (cable.getPointAlongPath (cable.getLength() / 2.0f + 3.0f)), {}));
    EXPECT_EQ (canvas->getTooltip(), "kept");

    // While a macro is linked, a number knob says whether a click links or unlinks it.
    canvas->setLinkingMacro (0);
    // The patch from SetUp routes the macro into pw but not into pitch, hence unlink for one and
    // link for the other.
    EXPECT_EQ (tooltipAt (knob ("osc1", "pw")), "Click to unlink it from Bright");
    EXPECT_EQ (tooltipAt (knob ("osc1", "pitch")), "Click to link it to Bright");
}

TEST_F (MenuTest, MenuItemsCountFromOneAndRunTheirChange)
{
    struct Case
    {
        const char* what;
        std::function<juce::Point<float>()> at;
        juce::String items;
        // The item number to answer with; 0 leaves the menu unanswered, and then the undo depth
        // must not move.
        int choose;
        std::function<bool()> done;
    };
    // The cases share one patch, so their order counts. Removing cable 1 takes two connections to
    // one; removing osc1 then takes three modules to two.
    const Case cases[] = {
        { "the output cannot be removed", [&] { return header ("out"); }, "1 Remove Out (off)", 0, [] { return true; } },
        { "a cable", [&] { return onCable (1); }, "1 Remove the cable Filter 1 " + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) + " Out", 1,
          [&] { return list ("connections").size() == 1; } },
        { "a module", [&] { return header ("osc1"); }, "1 Remove Osc 1", 1, [&] { return list ("modules").size() == 2; } },
    };
    for (const auto& c : cases)
    {
        rightPress (c.at());
        // Stops here without a menu, since calling an empty std::function throws.
        ASSERT_TRUE (pending) << c.what;
        EXPECT_EQ (items.joinIntoString (" | "), c.items) << c.what;
        // Read after the press, so what is measured is the choice alone: one answered menu, one
        // undo step.
        const int depth = undoDepth();
        if (c.choose > 0)
            pending (c.choose);
        EXPECT_TRUE (c.done()) << c.what;
        EXPECT_EQ (undoDepth(), depth + (c.choose > 0 ? 1 : 0)) << c.what;
    }
}

TEST_F (MenuTest, NoMenuOnTheVoiceAndMasterBoxesAndALateChoiceDoesNothing)
{
    for (int lane : { 0, 1 })
    {
        rightPress (laneTitle (lane));
        EXPECT_FALSE (pending) << lane;
    }
    // A send's menu removes it.
    const int send = laneOf (0);
    // A -1 would turn into a huge index inside laneTitle.
    ASSERT_GE (send, 0);
    rightPress (laneTitle (send));
    ASSERT_TRUE (pending);
    // Just the last entry is looked at, by its end, so entries before it may change its number
    // without failing this.
    EXPECT_TRUE (items[items.size() - 1].endsWith ("Remove the send bus Verb")) << items.joinIntoString (" | ");

    // The module's menu answered after another patch came in, and after the canvas is gone.
    rightPress (header ("osc1"));
    ASSERT_TRUE (pending);
    // A copy, because the next rightPress empties pending.
    auto late = pending;
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})", R"({"from": "osc1", "to": "out"})"));
    const auto text = document();
    const int depth = undoDepth();
    // The new patch has an osc1 as well, so a callback that merely looked up the id would find a
    // module to remove. The unchanged text shows that the old menu's answer is dropped.
    late (1);
    EXPECT_EQ (document(), text);
    rightPress (header ("osc1"));
    ASSERT_TRUE (pending);
    late = pending;
    // The callback now outlives its canvas and must notice that before touching it. The depth
    // below was read before both late answers, so it covers the two together.
    canvas.reset();
    late (1);
    EXPECT_EQ (document(), text);
    EXPECT_EQ (undoDepth(), depth);
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
TEST_F (MenuTest, StepRowsAndTheirToolsExplainThemselves)
{
    load (patchText (R"({"id": "seq1", "type": "seq"}, {"id": "sh", "type": "shapes"}, {"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "out"})", R"({"from": "seq1", "to": "osc1.pitch", "amount": 12})"));
    // Aims at the middle of one of 16 columns. They count from 0 while the tooltips count from 1:
    // column 2 lies at 2.5/16 of the width and reads "Step 3".
    auto stepOf = [this] (const char* id, int column) {
        const auto s = *node (id).stepsArea;
        return juce::Point<float> (s.getX() + s.getWidth() * ((float) column + 0.5f) / 16.0f, s.getCentreY());
    };
    struct Case
    {
        const char* what;
        std::function<juce::Point<float>()> at;
        juce::String starts;
    };
    const Case cases[] = {
        { "a seq step", [&] { return stepOf ("seq1", 2); }, "Step 3: click or drag across the bars to draw the pattern" },
        { "a shapes step", [&] { return stepOf ("sh", 15); }, "Step 16: click to put the selected shape here" },
        { "record", [&] { return node ("seq1").recordButton->getCentre(); }, "Record the steps from the keyboard:" },
        { "generate a sequence", [&] { return node ("seq1").generateButton->getCentre(); }, "Generate a sequence: a scale and a style" },
        { "generate a rhythm", [&] { return node ("sh").generateButton->getCentre(); }, "Generate a rhythm: a style" },
    };
    for (const auto& c : cases)
    {
        const auto text = tooltipAt (c.at());
        EXPECT_TRUE (text.startsWith (c.starts)) << c.what << ": " << text;
    }
    // While the seq records, its button says how to stop.
    gesture (node ("seq1").recordButton->getCentre(), {});
    // This button was hovered in the table above with its other text; the detour through the
    // corner in tooltipAt is what gets the new one.
    EXPECT_EQ (tooltipAt (node ("seq1").recordButton->getCentre()), "Stop recording (Esc).");
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
TEST_F (MenuTest, AKnobNamesItsReasonAndEveryRouteIntoItAndAModulationCableItsAmount)
{
    // Routes are addressed in patch order: 0 is the LFO's and 1 the macro's, both into cutoff, and
    // 2 is the key's into pw.
    load (patchText (R"({"id": "osc1", "type": "osc", "params": {"pw": {"value": 0.3, "why": "a thin pulse"}}},
                        {"id": "lfo1", "type": "lfo"}, {"id": "filter1", "type": "filter"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "out"})",
                     R"({"from": "lfo1", "to": "filter1.cutoff", "amount": 1.5, "why": "a slow sweep"},
                        {"from": "macro1", "to": "filter1.cutoff", "amount": -0.5}, {"from": "key", "to": "osc1.pw", "amount": 0.1})",
                     R"("macros": [{"id": "macro1", "name": "Bright", "value": 0.5}])"));
    const auto back = juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90"));
    const auto arrow = juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92"));
    // Two routes, each after a blank line in patch order, with its reason when it has one.
    const auto cutoff = tooltipAt (knob ("filter1", "cutoff"));
    // How an amount reads depends on its target: on cutoff 1.5 gives +15 % and -0.5 gives -5.0 %,
    // while 0.1 on pw gives +11 %. The macro's route has no reason, so no colon follows it.
    EXPECT_TRUE (cutoff.endsWith ("\n\n" + back + " LFO 1 +15 %: a slow sweep\n\n" + back + " macro Bright -5.0 %"
                                  + "\n\nDrag to change, double-click: back to 2.00 kHz"))
        << cutoff;
    // The word "Why:" belongs to the knob's own value. Cutoff has a reason on a route but none on
    // its value.
    EXPECT_FALSE (cutoff.contains ("Why:")) << cutoff;
    const auto pw = tooltipAt (knob ("osc1", "pw"));
    EXPECT_TRUE (pw.contains ("\n\nWhy: a thin pulse\n\n" + back + " Key +11 %\n\nDrag")) << pw;

    // Along the cable, clear of the knobs it passes.
    const auto route = canvas->modulationPath (0);
    // Starts at the middle; if something else is hit there, walks from the cable's start in steps
    // of 4 until the hit is a modulation cable.
    auto onRoute = route.getPointAlongPath (route.getLength() / 2.0f);
    for (float d = 0.0f; d < route.getLength() && canvas->hitAt (view (onRoute)).kind != ui::GraphHitKind::modulationCable; d += 4.0f)
        onRoute = route.getPointAlongPath (d);
    EXPECT_EQ (tooltipAt (onRoute),
               "LFO 1 " + arrow + " Filter 1 " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + " Cutoff  (+15 %)\na slow sweep"
                   + "\nRight-click to remove it (or click it, then Delete).");
}
} // namespace
} // namespace kt::test
