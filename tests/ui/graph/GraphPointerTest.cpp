/*
 * Drives the graph canvas with pointer gestures and checks what they leave in the patch document,
 * the undo history, the running engine and the view. Most tests call the canvas's mouse handlers
 * directly or through the fixture's gesture helper, which takes canvas points, while raw events
 * take view points and set downAt before the press. A second fixture puts the canvas in a real
 * window and sends the events through its peer, so that the framework itself counts clicks and
 * opens menus. Tests compare against a document text, undo depth or engine generation read just
 * before the gesture, so the order of those reads matters.
 */
#include "PointerTestSupport.h"

#include "ui/graph/GraphPaint.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

namespace kt::test
{
namespace
{
struct PointerTest : PointerFixture
{
    void SetUp() override
    {
        // The base fixture has to be set up first, since load needs what it creates.
        PointerFixture::SetUp();
        // seq1 and osc2 start without cables, so tests can plug them in freely. The effects stand
        // in the order dly, rev, chor, and the five modules are the count the node move test
        // expects.
        load (patchText (R"({"id": "seq1", "type": "seq"}, {"id": "osc1", "type": "osc"}, {"id": "osc2", "type": "osc"},
                           {"id": "filt", "type": "filter"}, {"id": "out", "type": "output"})",
                         R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})", {},
                         R"("fx": [{"id": "dly", "type": "delay"}, {"id": "rev", "type": "reverb"}, {"id": "chor", "type": "chorus"}])"));
    }
};

TEST_F (PointerTest, KnobDragSweepsTheRangeLiveWithOneUndoStep)
{
    struct Case
    {
        const char* what;
        // In view pixels, negative upwards.
        float dy;
        bool shift;
        float start, expected;
    };
    // The full range takes 200 px, so 100 px add 0.5 to 0.2 and give 0.7. With Shift it takes
    // 1,000 px, so the same 100 px add 0.1 to 0.25 and give 0.35. From 0.5, 900 px would run far
    // past the end and must stop at 1.
    const Case cases[] = {
        { "200 px up sweeps the whole range", -200.0f, false, 0.0f, 1.0f },
        { "200 px down sweeps it back", 200.0f, false, 1.0f, 0.0f },
        { "100 px up is half the range", -100.0f, false, 0.2f, 0.7f },
        { "with Shift 1,000 px make the range", -100.0f, true, 0.25f, 0.35f },
        { "held at the top", -900.0f, false, 0.5f, 1.0f },
    };
    for (const auto& c : cases)
    {
        processor->setParameterValue (node ("filt").target.target, node ("filt").module->desc->paramIndex ("resonance"), c.start);
        // Read after the start value is set, so that setting it does not count as part of the
        // drag.
        const int depth = undoDepth(), generation = processor->engineGeneration(), live = processor->liveEditCount();
        const auto at = knob ("filt", "resonance");
        // The travel is divided by the zoom because these are canvas points, while the knob
        // measures view pixels. The halfway point makes two moves of one drag, which must still
        // end as a single undo step.
        gesture (at, { at + juce::Point<float> (0, c.dy / 2 / canvas->zoom), at + juce::Point<float> (0, c.dy / canvas->zoom) },
                 c.shift ? juce::ModifierKeys::shiftModifier : 0);
        EXPECT_NEAR (value ("filt", "resonance"), c.expected, 1e-3) << c.what;
        EXPECT_EQ (undoDepth(), depth + 1) << c.what;
        // An unchanged generation means the graph was not rebuilt; the larger live edit count
        // below shows that the value reached the running one instead.
        EXPECT_EQ (processor->engineGeneration(), generation) << c.what;
        EXPECT_GT (processor->liveEditCount(), live) << c.what;
    }
}

TEST_F (PointerTest, AClickWithinThreePixelsLeavesANumberKnobAndTogglesAToggle)
{

    // A switch flips on each click, with an undo step each time.
    const auto [module, param] = firstKnobOfKind (Toggle);
    for (int click = 0; click < 2; ++click)
    {
        const float before = value (module, param);
        const int depth = undoDepth();
        gesture (knob (module.toRawUTF8(), param.toRawUTF8()), {});
        // The expected value comes from the one before the click, so the test works whichever way
        // the switch was loaded.
        EXPECT_FLOAT_EQ (value (module, param), before >= 0.5f ? 0.0f : 1.0f) << click;
        EXPECT_EQ (undoDepth(), depth + 1) << click;
    }
    const auto before = value ("osc2", "pw");
    const auto at = knob ("osc2", "pw");
    // Two view pixels up is within the click threshold, so the gesture counts as a click, and a
    // click on a number knob neither changes the value nor opens a menu.
    gesture (at, { at + juce::Point<float> (0, -2.0f / canvas->zoom) });
    EXPECT_FLOAT_EQ (value ("osc2", "pw"), before);
    EXPECT_EQ (menusShown, 0);
}

TEST_F (PointerTest, AChoiceKnobAsksThroughThePresenterAndAResultAfterTheCanvasIsGoneDoesNothing)
{
    // Holds the menu's answer back, so that the test decides when the choice arrives, even after
    // the canvas has been destroyed.
    std::function<void (int)> pending;
    juce::StringArray items;
    canvas->menuPresenter = [&] (const juce::PopupMenu& menu, std::function<void (int)> chosen) {
        // Each item is noted as its id, with a star if it is ticked, which gives a list such as "0
        // 1* 2 3".
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (juce::String (it.getItem().itemID) + (it.getItem().isTicked ? "*" : ""));
        pending = std::move (chosen);
    };
    const auto [module, param] = firstKnobOfKind (Choice);
    const auto at = knob (module.toRawUTF8(), param.toRawUTF8());
    // A choice's menu id is its index plus one. If the knob stands at 0, pick is 2 and the answer
    // given below is id 3.
    const int pick = value (module, param) < 0.5f ? 2 : 1;
    gesture (at, {});
    ASSERT_TRUE (pending);
    // The header, then one item per choice from id 1, the current one ticked.
    EXPECT_TRUE (items[0] == "0" && items[1].startsWith ("1") && items[1 + (int) value (module, param)].endsWith ("*"))
        << items.joinIntoString (" ");
    const int depth = undoDepth();
    pending (pick + 1);
    EXPECT_FLOAT_EQ (value (module, param), (float) pick);
    EXPECT_EQ (undoDepth(), depth + 1);

    // Opens a second menu, whose callback replaces the one already answered.
    gesture (at, {});
    const auto text = document();
    canvas.reset();
    // The canvas is gone by now, so the callback must notice that by itself and must not touch the
    // patch through it.
    pending (5);
    EXPECT_EQ (document(), text);
    EXPECT_EQ (undoDepth(), depth + 1);
}

TEST_F (PointerTest, AVoiceNodeMovesOnTheGridAndEveryPositionIsStoredAsOneStepWithoutARebuild)
{
    // Read before the gesture, because the stored position is worked out from where the node stood
    // at the press.
    const auto start = node ("osc2").bounds.getPosition();
    const int depth = undoDepth(), generation = processor->engineGeneration();
    const auto from = header ("osc2");
    // The last point alone decides the place: the node moves by (37, 13) from its start, not by
    // the sum of both points.
    gesture (from, { from + juce::Point<float> (10, 10), from + juce::Point<float> (37, 13) });
    EXPECT_EQ (undoDepth(), depth + 1);
    EXPECT_EQ (processor->engineGeneration(), generation);
    int withPos = 0;
    for (auto& m : list ("modules"))
    {
        const auto pos = m.getProperty ("pos", {});
        if (! pos.isArray())
            continue;
        ++withPos;
        if (m.getProperty ("id", {}).toString() == "osc2")
        {
            // The grid is 4 units. From a start at x = 100 the node would come to 137, and 137 / 4
            // = 34.25 rounds to 34, so 136 is stored.
            EXPECT_FLOAT_EQ ((float) pos[0], 4.0f * std::round ((start.x + 37.0f) / 4.0f));
            EXPECT_FLOAT_EQ ((float) pos[1], 4.0f * std::round ((start.y + 13.0f) / 4.0f));
        }
    }
    // Moving one node stores the positions of all five modules, those that stayed put as well.
    EXPECT_EQ (withPos, 5);

    // A press and release in place stores nothing.
    const auto text = document();
    // So small a move stays below the drag threshold, so it must not even store the position the
    // node already has.
    gesture (header ("osc2"), { header ("osc2") + juce::Point<float> (1, 1) });
    EXPECT_EQ (document(), text);
    EXPECT_EQ (undoDepth(), depth + 1);
}

TEST_F (PointerTest, AnEffectTakesThePlaceOfItsCentreAndItsOwnPlaceCostsNothing)
{
    const auto text = document();
    const int depth = undoDepth();
    const auto from = header ("rev");
    // The node is dragged about, but its centre stays nearest its own place in the chain, so the
    // order is kept and no undo step is spent.
    gesture (from, { from + juce::Point<float> (12, 40) });
    EXPECT_EQ (document(), text);
    EXPECT_EQ (undoDepth(), depth);

    // The distance between the two centres plus 10 carries the centre of rev just past that of
    // chor, which makes the two change places.
    const float past = node ("chor").bounds.getCentreX() - node ("rev").bounds.getCentreX() + 10.0f;
    gesture (header ("rev"), { header ("rev") + juce::Point<float> (past, 0) });
    EXPECT_EQ (fxOrder().joinIntoString (" "), "dly chor rev");
    EXPECT_EQ (undoDepth(), depth + 1);
}

TEST_F (PointerTest, CablesPlugReplugAndUnplug)
{
    struct Case
    {
        const char* what;
        // Functions rather than points, so that a place is looked up when its case runs, on the
        // patch as the cases before it left it.
        std::function<juce::Point<float>()> from, to;
        juce::String connections; // after, "" for unchanged
        bool undoStep;
    };
    // Lists the cables in the order they are stored, so the expected texts also fix that order.
    auto cables = [this] {
        juce::StringArray out;
        for (auto& c : list ("connections"))
            out.add (c.getProperty ("from", {}).toString() + ">" + c.getProperty ("to", {}).toString());
        return out.joinIntoString (" ");
    };
    // The cases share one patch and must run in this order. The second case leaves osc1>filt alone
    // and the third moves it to out, which puts osc1>out at the end of the list. The fourth then
    // lifts that one from out, the last to arrive there, and filt>out stays.
    const Case cases[] = {
        { "output onto an input", [&] { return output ("osc2"); }, [&] { return input ("osc1", 0); }, "osc1>filt filt>out osc2>osc1.fm", true },
        { "a lifted cable dropped back on its own input", [&] { return input ("filt", 0); }, [&] { return input ("filt", 0) + juce::Point<float> (0, 1); }, "", false },
        { "a lifted cable moved to another input", [&] { return input ("filt", 0); }, [&] { return input ("out", 0); }, "filt>out osc2>osc1.fm osc1>out", true },
        { "the last cable into an input lifted and dropped on the background", [&] { return input ("out", 0); }, [&] { return background(); }, "filt>out osc2>osc1.fm", true },
        { "an output dropped on the background", [&] { return output ("osc1"); }, [&] { return background(); }, "", false },
    };
    for (const auto& c : cases)
    {
        const auto before = cables();
        const int depth = undoDepth();
        // Both points are taken before the gesture, since the drop can change the cables and with
        // them the layout.
        const auto from = c.from(), to = c.to();
        // The path bends 20 units below the straight line halfway, so the drag has a move between
        // the press and the drop.
        gesture (from, { (from + to) / 2.0f + juce::Point<float> (0, 20), to });
        EXPECT_EQ (cables(), c.connections.isEmpty() ? before : c.connections) << c.what;
        EXPECT_EQ (undoDepth(), depth + (c.undoStep ? 1 : 0)) << c.what;
        // Dropping a cable on the background or back on its own input is an ordinary way out and
        // must not report an error.
        EXPECT_TRUE (lastError.isEmpty()) << c.what << ": " << lastError;
    }
}

TEST_F (PointerTest, ACablePluggedOntoAKnobBecomesAModulation)
{
    gesture (output ("seq1"), { knob ("osc2", "pitch") + juce::Point<float> (0, 30), knob ("osc2", "pitch") });
    juce::StringArray routes;
    for (auto& m : list ("modulations"))
        routes.add (m.getProperty ("from", {}).toString() + ">" + m.getProperty ("to", {}).toString() + "=" + juce::String ((float) m.getProperty ("amount", {})));
    // The whole list is compared, so this also shows that the drop made exactly one route.
    EXPECT_EQ (routes.joinIntoString (" "), "seq1>osc2.pitch=12");
    // Onto a choice knob nothing is plugged.
    const auto text = document();
    const auto [choiceModule, choiceParam] = firstKnobOfKind (Choice);
    // The cable has a valid source, so it is the kind of knob under the drop that turns it away.
    gesture (output ("osc2"), { knob (choiceModule.toRawUTF8(), choiceParam.toRawUTF8()) });
    EXPECT_EQ (document(), text);
}

TEST_F (PointerTest, ZoomButtonsStopAtTheirLimits)
{
    auto press = [this] (int button) {
        // The button's bounds are in view coordinates already and go into the event without
        // conversion.
        downAt = canvas->viewButtonBounds (button).getCentre();
        canvas->mouseDown (event (downAt, juce::ModifierKeys::leftButtonModifier));
        canvas->mouseUp (event (downAt, {}));
    };
    // More presses than the way to the limit needs, so the last ones must leave the zoom where it
    // is.
    for (int i = 0; i < 20; ++i)
        press (1);
    // The target is checked rather than the current zoom, so the result does not depend on how far
    // the view has got towards it.
    EXPECT_FLOAT_EQ (canvas->zoomTarget, 2.5f);
    // This starts from the upper limit, so the presses cover the whole span from 2.5 down to 0.2.
    for (int i = 0; i < 30; ++i)
        press (0);
    EXPECT_FLOAT_EQ (canvas->zoomTarget, 0.2f);
}

TEST_F (PointerTest, BadPointerInputChangesNothing)
{
    const auto text = document();
    const int depth = undoDepth();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Not-a-number and huge pointer positions during a node move and a pan.
    downAt = view (header ("osc1"));
    canvas->mouseDown (event (downAt, juce::ModifierKeys::leftButtonModifier));
    canvas->mouseDrag (event ({ nan, nan }, juce::ModifierKeys::leftButtonModifier));
    // Here one coordinate is a number and the other is not, so checking y alone would not catch
    // it.
    canvas->mouseUp (event ({ nan, 5.0f }, {}));
    EXPECT_EQ (document(), text);
    EXPECT_EQ (undoDepth(), depth);
    // The pan must stay finite, because a view offset that is not a number or is infinite would
    // spoil every later conversion between view and canvas points.
    gesture (background(), { { 1.0e30f, -1.0e30f } });
    EXPECT_TRUE (canvas->pan.isFinite());

    // A patch replaced in the middle of a knob drag and of a node move: nothing lands in it.
    for (auto start : { knob ("filt", "resonance"), header ("filt") })
    {
        downAt = view (start);
        canvas->mouseDown (event (downAt, juce::ModifierKeys::leftButtonModifier));
        // The new patch comes in while the button is still down, so whatever the press remembered
        // about the old one no longer applies.
        load (patchText (R"({"id": "filt", "type": "filter"}, {"id": "out", "type": "output"})"));
        // Read after the load, so the comparison is with the new patch and not with the one the
        // press began on.
        const auto replaced = document();
        const int replacedDepth = undoDepth();
        canvas->mouseDrag (event (downAt + juce::Point<float> (30, -80), juce::ModifierKeys::leftButtonModifier));
        canvas->mouseUp (event (downAt + juce::Point<float> (30, -80), {}));
        EXPECT_EQ (document(), replaced);
        // The depth may be lower but must not grow, since a step added here would belong to an
        // edit of the old patch.
        EXPECT_LE (undoDepth(), replacedDepth);
    }
}

TEST_F (PointerTest, MasterLevelReachesThePatchOnlyAtTheRelease)
{
    // Stays -1 if no knob has the key, which stops the test before the index is used.
    int chip = -1;
    for (size_t i = 0; i < canvas->chipKnobs.size(); ++i)
        if (canvas->chipKnobs[i].key == "master_gain_db")
            chip = (int) i;
    ASSERT_GE (chip, 0);
    const auto at = canvas->chipKnobs[(size_t) chip].centre;
    const int depth = undoDepth();
    downAt = view (at);
    canvas->mouseDown (event (downAt, juce::ModifierKeys::leftButtonModifier));
    // Read after the press and before the drag, so the next comparison covers the drag alone.
    const auto text = document();
    // The 100 px are added to a view point, so no division by the zoom is needed here.
    canvas->mouseDrag (event (downAt + juce::Point<float> (0, 100), juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (document(), text);
    canvas->mouseUp (event (downAt + juce::Point<float> (0, 100), {}));
    // The single step comes with the release, because the patch was not written during the drag.
    EXPECT_EQ (undoDepth(), depth + 1);
    // 100 px down from 0 dB is half the -24..12 dB range lower.
    EXPECT_NEAR ((double) json().getProperty ("master_gain_db", {}), -18.0, 0.01);
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
// The same gestures through a real window under the display server: the framework's mouse
// source makes the drags and counts the clicks.
struct PeerPointerTest : PointerTest
{
    // A plug-in's host installs an X error handler; without one Xlib ends the process on the
    // first protocol error of a bare virtual display (a window manager property it lacks).
    static int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

    void SetUp() override
    {
        PointerTest::SetUp();
        // Skipping here leaves peer null and the canvas off the desktop; TearDown still runs and
        // has to cope with that.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
        // Must come before addToDesktop, since making the window is what can raise the first of
        // these errors.
        XSetErrorHandler (ignoreXErrors);
        canvas->addToDesktop (0);
        canvas->setVisible (true);
        peer = canvas->getPeer();
    }
    void TearDown() override
    {
        // A test may have destroyed the canvas itself, and a skipped one never put it on the
        // desktop, so both are checked before the base fixture cleans up.
        if (canvas != nullptr && canvas->isOnDesktop())
            canvas->removeFromDesktop();
        PointerTest::TearDown();
    }
    void send (juce::Point<float> canvasPoint, juce::ModifierKeys mods)
    {
        // Time passes by this count and not by the clock, so the gap between two clicks is the
        // same on a slow machine.
        stamp += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, view (canvasPoint), mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, stamp);
    }
    // Sends a hover, a press, a move with the button held and a release. With equal points it is a
    // plain click, and two in a row have their presses 80 ms apart, close enough for a
    // double-click.
    void click (juce::Point<float> at, juce::Point<float> releaseAt)
    {
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        send (at, {});
        send (at, left);
        send (releaseAt, left);
        send (releaseAt, {});
    }
    // Belongs to the canvas's window and is not owned here; it is no longer valid once the canvas
    // leaves the desktop.
    juce::ComponentPeer* peer = nullptr;
    juce::int64 stamp = juce::Time::currentTimeMillis();
};

TEST_F (PeerPointerTest, ThreePixelsAreAClickAndTwoClicksResetAKnob)
{
    ASSERT_NE (peer, nullptr);
    const auto at = knob ("filt", "resonance");
    // The value a double-click must bring back, so it is read before anything moves the knob.
    const float loaded = value ("filt", "resonance");
    struct Case
    {
        const char* what;
        float dy; // view pixels
        bool moves;
    };
    for (auto c : { Case { "3 px is still a click", 3.0f, false }, Case { "5 px drags", -5.0f, true } })
    {
        const float before = value ("filt", "resonance");
        // The offset is divided by the zoom, as send converts canvas points back to view pixels.
        click (at, at + juce::Point<float> (0.0f, c.dy / canvas->zoom));
        EXPECT_EQ (value ("filt", "resonance") != before, c.moves) << c.what;
        stamp += 1000; // apart, so that the framework does not count them as one double-click
    }
    // Without a changed value the last check would pass even if the double-click did nothing.
    ASSERT_NE (value ("filt", "resonance"), loaded);
    click (at, at);
    click (at, at);
    EXPECT_FLOAT_EQ (value ("filt", "resonance"), loaded);
}

TEST_F (PeerPointerTest, AChoiceMenuIsTintedWithItsNodesColourOneLookPerColour)
{
    ASSERT_NE (peer, nullptr);
    canvas->menuPresenter = nullptr; // the framework's own menu, in a window of its own
    // A click on the node's first choice knob opens its menu; menuLook gives the look of the
    // menu's window and closes it again.
    auto openChoiceMenu = [this] (const char* id) {
        const auto& n = node (id);
        // Looks the knob up by kind, so the test does not depend on which parameter of the module
        // is a choice.
        const auto cell = std::find_if (n.cells.begin(), n.cells.end(), [&n] (const auto& c) { return n.module->desc->params[(size_t) c.param].kind == Choice; });
        if (cell == n.cells.end())
            return false;
        gesture ({ cell->bounds.getCentreX(), cell->bounds.getY() + 23.0f }, {});
        return true;
    };
    // Returns null if the node has no choice knob or no window with a menu accent is showing. The
    // pointer is still used after the menu has closed, so the look has to outlive the menu.
    auto menuLook = [&] (const char* id) -> const ui::LookAndFeel* {
        if (! openChoiceMenu (id))
            return nullptr;
        const ui::LookAndFeel* look = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        // The menu has a window of its own among the desktop's components. The canvas is left out,
        // and the accent flag tells a menu's look from any other.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != canvas.get() && c->isShowing())
                if (auto* l = dynamic_cast<const ui::LookAndFeel*> (&c->getLookAndFeel()); l != nullptr && l->hasMenuAccent)
                    look = l;
        juce::PopupMenu::dismissAllActiveMenus();
        // Closing a menu finishes in the message loop, so it gets a moment to run; otherwise the
        // next search could find the old window.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return look;
    };
    const auto* osc1 = menuLook ("osc1");
    const auto* osc2 = menuLook ("osc2");
    const auto* seq = menuLook ("seq1");
    // osc2 is not checked for null here, because the comparison with osc1 below fails in that
    // case.
    ASSERT_TRUE (osc1 != nullptr && seq != nullptr);
    EXPECT_EQ (osc1->menuAccent, ui::nodeColour (node ("osc1")));
    EXPECT_EQ (seq->menuAccent, ui::nodeColour (node ("seq1")));
    EXPECT_NE (osc1->menuAccent, seq->menuAccent);
    // Compares the pointers and not the colours, so a second look with an equal accent would fail.
    EXPECT_EQ (osc2, osc1) << "two nodes of one colour share the look made for it";

    // A menu still open when the canvas goes closes with it, since its look goes too.
    ASSERT_TRUE (openChoiceMenu ("osc1"));
    canvas->removeFromDesktop();
    canvas.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The call reports whether there was still a menu to dismiss, so false shows that it had
    // closed together with the canvas.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
TEST_F (PointerTest, TheRecordButtonAndTheCablesButtonActAtThePress)
{
    // Record: one undo step, and the sequencer's steps are held to semitones for the notes to come.
    const auto& seq = node ("seq1");
    ASSERT_TRUE (seq.recordButton.has_value());
    const auto at = seq.recordButton->getCentre();
    // Quantize has to start off, or the check after the press could not tell that the button
    // turned it on.
    ASSERT_LT (value ("seq1", "quantize"), 0.5f);
    const int depth = undoDepth();
    gesture (at, {});
    EXPECT_FLOAT_EQ (value ("seq1", "quantize"), 1.0f);
    EXPECT_EQ (undoDepth(), depth + 1);
    EXPECT_EQ (processor->stepEntryNode(), nodeIndex ("seq1"));
    gesture (at, {}); // the second press stops it
    // -1 stands for no node taking steps. Stopping is not an edit, so the undo depth below stays
    // where the first press left it.
    EXPECT_EQ (processor->stepEntryNode(), -1);
    EXPECT_EQ (undoDepth(), depth + 1);

    // The modulation-cables button flips the processor's view flag, each press.
    for (bool hidden : { true, false })
    {
        // The cables start visible: the first pass must hide them and the second must show them
        // again.
        downAt = canvas->viewButtonBounds (4).getCentre();
        canvas->mouseDown (event (downAt, juce::ModifierKeys::leftButtonModifier));
        canvas->mouseUp (event (downAt, {}));
        EXPECT_EQ (processor->viewSettings().hideModulationCables(), hidden);
    }
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
TEST_F (PointerTest, AKnobWhoseValueNeedsANewGraphRebuildsItAtMostOncePerDrag)
{
    // Spread needs the voices built with their spread copies; pitch plays on the running graph.
    struct Case
    {
        const char* param;
        int rebuilds; // once for spread: the processor builds the graph again at its first change
    };
    for (auto c : { Case { "spread", 1 }, Case { "pitch", 0 } })
    {
        // Read afresh for each parameter, so the rebuild caused by spread is not counted against
        // pitch.
        const int generation = processor->engineGeneration();
        const float before = value ("osc2", c.param);
        const auto at = knob ("osc2", c.param);
        std::vector<juce::Point<float>> path;
        // Twenty moves of 4 px each, 80 px up in all. So many moves would show a rebuild made per
        // move instead of per drag.
        for (int i = 1; i <= 20; ++i)
            path.push_back (at + juce::Point<float> (0.0f, -4.0f * (float) i / canvas->zoom));
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        downAt = view (at);
        canvas->mouseDown (event (downAt, left));
        // The generation the canvas last heard of. It is read after the press, so a graph put in
        // during the drag is noticed on the move that caused it.
        int synced = processor->engineGeneration();
        for (auto p : path)
        {
            canvas->mouseDrag (event (view (p), left));
            // As the editor does once the processor says a new graph went in.
            if (processor->engineGeneration() != synced)
            {
                synced = processor->engineGeneration();
                // Hands the canvas the current patch in the middle of the drag; the knob must keep
                // hold of its gesture through this.
                canvas->setPatch (&processor->currentPatch().patch, false);
            }
        }
        canvas->mouseUp (event (view (path.back()), {}));
        // The knob went on following the pointer after the new graph: 80 px of the range.
        const auto& p = node ("osc2").module->desc->params[(size_t) node ("osc2").module->desc->paramIndex (c.param)];
        // Both values are turned into shares of the range, so one expectation fits both
        // parameters: 80 px of 200 is 0.4.
        const auto range = ui::paramRange (p);
        EXPECT_NEAR (range.convertTo0to1 (value ("osc2", c.param)) - range.convertTo0to1 (before), 0.4, 0.02) << c.param;
        EXPECT_EQ (processor->engineGeneration() - generation, c.rebuilds) << c.param;
    }
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
TEST_F (PointerTest, ARefusedCableAndANodeDraggedFarPastTheEdgeLeaveNoHalfDoneEdit)
{
    // The first cable, osc2 into osc1, must succeed, or the second one would not close a loop and
    // would have nothing to be refused for.
    gesture (output ("osc2"), { input ("osc1", 0) + juce::Point<float> (0, 20), input ("osc1", 0) });
    ASSERT_TRUE (lastError.isEmpty()) << lastError;
    // The way back closes a loop: the processor refuses it, and nothing of it stays.
    const auto text = document();
    const int depth = undoDepth(), generation = processor->engineGeneration();
    gesture (output ("osc1"), { input ("osc2", 0) + juce::Point<float> (0, 20), input ("osc2", 0) });
    // The refusal has to be reported, and the three checks after it show that document, history
    // and engine are as they were.
    EXPECT_TRUE (lastError.isNotEmpty());
    EXPECT_EQ (document(), text);
    EXPECT_EQ (undoDepth(), depth);
    EXPECT_EQ (processor->engineGeneration(), generation);

    // Far past the canvas's edge the node still lands on a finite grid point, in one step.
    const auto from = header ("osc2");
    // The first point starts the drag with an ordinary move, and the second then jumps millions of
    // units away.
    gesture (from, { from + juce::Point<float> (-40.0f, 0.0f), from + juce::Point<float> (-1.0e7f, 3.0e7f) });
    EXPECT_EQ (undoDepth(), depth + 1);
    for (auto& m : list ("modules"))
        if (m.getProperty ("id", {}).toString() == "osc2")
        {
            const auto pos = m.getProperty ("pos", {});
            ASSERT_TRUE (pos.isArray());
            // The finite check comes first, as the grid check below means nothing for a value that
            // is not finite.
            EXPECT_TRUE (std::isfinite ((double) pos[0]) && std::isfinite ((double) pos[1]));
            // The remainder is zero for negative multiples of 4 too, so this holds on the left
            // side of the origin.
            EXPECT_EQ (std::fmod ((double) pos[0], 4.0), 0.0);
        }
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
TEST_F (PointerTest, TheAddOscillatorButtonAsksOnceAndOnlyForTheLeftButton)
{
    // A patch with nothing but the output, in which the canvas offers the button.
    load (patchText (R"({"id": "out", "type": "output"})"));
    int asked = 0;
    canvas->onAddOscillator = [&asked] { ++asked; };
    const auto button = canvas->addOscillatorButton();
    // An empty rectangle would mean that no button is shown, and the presses below would hit
    // something else.
    ASSERT_FALSE (button.isEmpty());
    // The right button goes first and must ask nothing; the left one then brings the count to one.
    for (bool right : { true, false })
    {
        downAt = button.getCentre();
        canvas->mouseDown (event (downAt, right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier));
        canvas->mouseUp (event (downAt, {}));
    }
    EXPECT_EQ (asked, 1);
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
TEST_F (PointerTest, AFrequencyKnobTurnsResetsAndTakesCablesAsANumberDoes)
{
    // The cutoff knob is a frequency: it sweeps its range by octaves like any number.
    processor->setParameterValue (node ("filt").target.target, node ("filt").module->desc->paramIndex ("cutoff"), 20.0f);
    const int depth = undoDepth();
    const auto at = knob ("filt", "cutoff");
    // 200 px cover the whole range, so from 20 the knob arrives at 20,000, its upper end.
    gesture (at, { at + juce::Point<float> (0, -100.0f / canvas->zoom), at + juce::Point<float> (0, -200.0f / canvas->zoom) });
    EXPECT_FLOAT_EQ (value ("filt", "cutoff"), 20000.0f);
    EXPECT_EQ (undoDepth(), depth + 1);

    // A click keeps it and asks nothing; a double-click puts back the value as loaded.
    gesture (at, {});
    EXPECT_FLOAT_EQ (value ("filt", "cutoff"), 20000.0f);
    EXPECT_EQ (menusShown, 0);
    // The handler is called directly with a click count of 2, since without a window nothing
    // counts clicks.
    canvas->mouseDoubleClick (event (view (at), {}, 2));
    // 2,000 is the value the patch was loaded with, not the 20 set at the start of the test.
    EXPECT_FLOAT_EQ (value ("filt", "cutoff"), 2000.0f);

    // A cable dropped on it becomes a route of two octaves.
    gesture (output ("osc2"), { at + juce::Point<float> (0, 30), at });
    juce::StringArray routes;
    for (auto& m : list ("modulations"))
        routes.add (m.getProperty ("from", {}).toString() + ">" + m.getProperty ("to", {}).toString() + "=" + juce::String ((float) m.getProperty ("amount", {})));
    EXPECT_EQ (routes.joinIntoString (" "), "osc2>filt.cutoff=2");
}
} // namespace
} // namespace kt::test

namespace kt::test
{
namespace
{
TEST_F (PointerTest, ANodeMoveRepaintsWhatMovedAndTheViewIsAsIfPaintedWhole)
{
    // The patch has audio cables, a modulation route and an effect, so moving filt also moves
    // cables attached to it on several sides.
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter"}, {"id": "vca", "type": "vca"},
                        {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "vca"}, {"from": "vca", "to": "out"})",
                     R"({"from": "velocity", "to": "filt.cutoff", "amount": 1})", R"("fx": [{"id": "dly", "type": "delay"}])"));
    // The size is set before the view is fitted, since the fit depends on it, and it stays fixed
    // so that all the pictures match.
    canvas->setSize (900, 560);
    canvas->fitView();
    const auto bounds = canvas->getLocalBounds();
    // Plays the part of the screen: it keeps its pixels between moves, and only the areas asked
    // for are painted over.
    juce::Image shown (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    auto paintInto = [this] (juce::Image& image, const juce::RectangleList<int>& areas) {
        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        canvas->paint (g);
    };
    juce::RectangleList<int> asked;
    int wholeViews = 0;
    // An empty rectangle stands for the whole view. It is counted apart and also widened to the
    // full bounds, so the picture stays right even where the count fails.
    canvas->onRepaint = [&] (juce::Rectangle<int> area) {
        wholeViews += area.isEmpty() ? 1 : 0;
        asked.add (area.isEmpty() ? bounds : area);
    };

    // Once the node follows the pointer the view is painted whole; then it goes right past the
    // others (the zone labels' rules reach further), far down, up above them all, and back.
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    downAt = view (header ("filt"));
    canvas->mouseDown (event (downAt, left));
    // 10 px takes the gesture past the click threshold, so the node is following the pointer
    // before the measuring starts.
    canvas->mouseDrag (event (downAt + juce::Point<float> (10, 0), left));
    paintInto (shown, bounds);
    wholeViews = 0;
    double paintedShare = 0.0;
    int events = 0;
    // These are offsets from the press and not from the point before, so (40, -20) ends close to
    // where the node began.
    for (auto d : { juce::Point<float> (60, 8), juce::Point<float> (320, 30), juce::Point<float> (140, 400), juce::Point<float> (90, -170),
                    juce::Point<float> (40, -20) })
    {
        asked.clear();
        canvas->mouseDrag (event (downAt + d, left));
        // Areas past the edge cost no painting and must not raise the share.
        asked.clipTo (bounds);
        double area = 0.0;
        // The list keeps its rectangles from overlapping, so adding up their sizes counts no pixel
        // twice.
        for (const auto& r : asked)
            area += (double) r.getWidth() * r.getHeight();
        paintedShare += area / ((double) bounds.getWidth() * bounds.getHeight());
        ++events;
        paintInto (shown, asked);
    }
    EXPECT_EQ (wholeViews, 0);
    // The limit is on the average over the five moves, so one long jump may repaint more than 0.6
    // of the view.
    EXPECT_LT (paintedShare / events, 0.6) << "a node move repaints about its own area, not the whole view: " << paintedShare / events;

    // The same state of the canvas painted in one go, as the reference for the picture put
    // together from parts.
    juce::Image whole (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    paintInto (whole, bounds);
    const juce::Image::BitmapData a (shown, juce::Image::BitmapData::readOnly), b (whole, juce::Image::BitmapData::readOnly);
    int differing = 0;
    juce::Rectangle<int> staleBox;
    // A pixel may differ by 24 summed over the three colours, which allows for edges smoothed
    // differently under a clip: 8 in each colour still passes, one more counts as stale.
    for (int y = 0; y < bounds.getHeight(); ++y)
        for (int x = 0; x < bounds.getWidth(); ++x)
        {
            const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
            if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) <= 24)
                continue;
            ++differing;
            // The box grows round all the stale pixels, so the failure message tells where to
            // look.
            staleBox = staleBox.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : staleBox.getUnion ({ x, y, 1, 1 });
        }
    EXPECT_EQ (differing, 0) << "pixels left stale by the partial repaints, within " << staleBox.toString();
    // The release comes after the comparison, so that both pictures show the node still being
    // dragged and not yet put down.
    canvas->mouseUp (event (downAt + juce::Point<float> (40, -20), {}));
}
} // namespace
} // namespace kt::test
