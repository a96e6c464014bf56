/*
 * Drives the graph canvas with double clicks, wheel turns, a pinch, a typed send name and the
 * add-effect menu, and checks what each leaves in the patch, the view and the undo history. SetUp
 * loads one small patch before each test; the helpers then turn a canvas point into a view point
 * and call the canvas's mouse handlers directly. Results are read back from the processor's patch,
 * the JSON document or the canvas's zoom and pan targets. Where undo steps are counted, the depth
 * is taken after the test's own preparation, so that the difference belongs to the gesture alone.
 */
#include "PointerTestSupport.h"

#include <cmath>

namespace kt::test
{
namespace
{
struct QuickGestureTest : PointerFixture
{
    void SetUp() override
    {
        PointerFixture::SetUp();
        // Later checks rest on these numbers: 0.25 is the modulation depth and -3 the master gain
        // that a double click must bring back.
        load (patchText (R"({"id": "lfo1", "type": "lfo"}, {"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter"},
                           {"id": "eq", "type": "peq"}, {"id": "out", "type": "output"})",
                         R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "eq"}, {"from": "eq", "to": "out"})",
                         R"({"from": "lfo1", "to": "filt.resonance", "amount": 0.25})",
                         R"("master_gain_db": -3, "sends": [{"id": "verb", "level_db": -6, "fx": []}])"));
    }
    void doubleClick (juce::Point<float> canvasPoint)
    {
        downAt = view (canvasPoint);
        canvas->mouseDoubleClick (event (downAt, {}, 2));
    }
    void wheel (juce::Point<float> canvasPoint, float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        downAt = view (canvasPoint);
        canvas->mouseWheelMove (event (downAt, {}), details);
    }
    int lane (const char* send) const
    {
        // A lane without a send has a negative index. That test comes first, because the cast to
        // size_t would turn -1 into a huge index.
        for (size_t i = 0; i < canvas->lanes.size(); ++i)
            if (canvas->lanes[i].send >= 0 && processor->currentPatch().patch.sends[(size_t) canvas->lanes[i].send].id == send)
                return (int) i;
        return -1;
    }
    juce::Point<float> chip (const char* key) const
    {
        for (auto& k : canvas->chipKnobs)
            if (k.key == key)
                return k.centre;
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller still gets a
        // point, the origin.
        ADD_FAILURE() << key;
        return {};
    }
    juce::String sendIds() const
    {
        juce::StringArray ids;
        for (auto& s : list ("sends"))
            ids.add (s.getProperty ("id", {}).toString());
        return ids.joinIntoString (" ");
    }
};

TEST_F (QuickGestureTest, DoubleClickPutsBackThePatchAsLoadedWithOneUndoStep)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<juce::Point<float>()> at;
        std::function<double()> read;
        double loaded;
    };
    const auto& filt = node ("filt");
    const int resonance = filt.module->desc->paramIndex ("resonance");
    // Position and value are functions so that they are evaluated after the change and not when
    // the table is built.
    const Case cases[] = {
        { "a knob", [&] { processor->setParameterValue (filt.target.target, resonance, 0.9f); },
          [&] { return knob ("filt", "resonance"); }, [&] { return value ("filt", "resonance"); }, 0.2 },
        { "a master knob", [&] { canvas->chipKnobs[0].value = 0.0f; },
          [&] { return chip ("master_gain_db"); }, [&] { return (double) json().getProperty ("master_gain_db", {}); }, -3.0 },
    };
    for (const auto& c : cases)
    {
        c.change();
        const int depth = undoDepth();
        doubleClick (c.at());
        EXPECT_NEAR (c.read(), c.loaded, 1e-4) << c.what;
        EXPECT_EQ (undoDepth(), depth + 1) << c.what;
    }

    // A modulation depth goes back to its loaded amount.
    processor->setModulationAmount (0, 0.8f);
    ASSERT_FLOAT_EQ (processor->currentPatch().patch.modulations[0].amount, 0.8f);
    const int depth = undoDepth();
    // The handle sits on the knob's ring where the amount puts it: the first point over it.
    const auto k = knob ("filt", "resonance");
    bool found = false;
    // Goes over the upper half of the knob's surroundings row by row from the top left. Both loops
    // test found, so the first hit ends the search and the double click is sent once, as the undo
    // count below requires.
    for (float dy = -30.0f; dy <= 0.0f && ! found; dy += 1.0f)
        for (float dx = -30.0f; dx <= 30.0f && ! found; dx += 1.0f)
            if (canvas->findHit (view (k + juce::Point<float> (dx, dy))).kind == ui::GraphHitKind::modulationRing)
            {
                found = true;
                doubleClick (k + juce::Point<float> (dx, dy));
            }
    ASSERT_TRUE (found);
    EXPECT_FLOAT_EQ (processor->currentPatch().patch.modulations[0].amount, 0.25f);
    EXPECT_EQ (undoDepth(), depth + 1);
}

TEST_F (QuickGestureTest, WheelZoomsAboutThePointerWithinItsLimits)
{
    const auto pointer = canvas->toCanvas ({ 400.0f, 300.0f });
    // Forty turns press the zoom against its upper limit. The pan must follow the limited zoom, or
    // the point under the pointer would drift with every further turn.
    for (int i = 0; i < 40; ++i)
        wheel (pointer, 0.5f);
    EXPECT_FLOAT_EQ (canvas->zoomTarget, 2.5f);
    // The canvas point under the pointer stays there.
    const auto kept = (juce::Point<float> (400.0f, 300.0f) - canvas->panTarget) / canvas->zoomTarget;
    EXPECT_NEAR (kept.x, pointer.x, 1e-2);
    EXPECT_NEAR (kept.y, pointer.y, 1e-2);
    // The way down from 2.5 to 0.2 is a factor of 12.5, hence the larger number of turns.
    for (int i = 0; i < 60; ++i)
        wheel (pointer, -0.5f);
    EXPECT_FLOAT_EQ (canvas->zoomTarget, 0.2f);
    // A pinch zooms by its factor about the same point.
    canvas->mouseMagnify (event (view (pointer), {}), 1.5f);
    // 0.2 * 1.5 = 0.3, which lies inside the limits, so the factor shows undiminished.
    EXPECT_FLOAT_EQ (canvas->zoomTarget, 0.3f);
    // A NaN that reached the pan or zoom would stay in every later sum and product, so both a NaN
    // pointer and a NaN factor must leave the view as it was.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    wheel ({ nan, nan }, 0.5f);
    canvas->mouseMagnify (event ({ 10.0f, 10.0f }, {}), nan);
    EXPECT_FLOAT_EQ (canvas->zoomTarget, 0.3f);
    EXPECT_TRUE (canvas->panTarget.isFinite());
}

TEST_F (QuickGestureTest, DoubleClickOnANodeZoomsOntoItsCentre)
{
    const auto b = node ("osc1").bounds;
    // The click lands near the top-left corner, so a view centred on the node must come from its
    // bounds and not from the pointer.
    doubleClick (b.getPosition() + juce::Point<float> (30.0f, 10.0f));
    // The node should fill 80% of a 1600 by 1000 view less 96 units, by its tighter side, held to
    // 0.3 to 1.8. A node 268 wide gives 0.8 * 1504 / 268 = 4.49 by width, so unless it is over
    // about 400 high the result is 1.8.
    const float g = juce::jlimit (0.3f, 1.8f, 0.8f * std::min ((1000.0f - 96.0f) / b.getHeight(), (1600.0f - 96.0f) / b.getWidth()));
    EXPECT_FLOAT_EQ (canvas->zoomTarget, g);
    const auto centre = canvas->panTarget + b.getCentre() * canvas->zoomTarget;
    EXPECT_NEAR (centre.x, 800.0f, 0.01f);
    EXPECT_NEAR (centre.y, 500.0f, 0.01f);
}

TEST_F (QuickGestureTest, WheelOnABellHandleWidensItsBand)
{
    const auto& eq = node ("eq");
    auto widths = [&] {
        std::vector<float> w;
        // Each band takes five parameters, so the widths sit at indices 5, 10 and so on up to 40.
        for (int b = 0; b < 8; ++b)
            w.push_back (eq.module->values[(size_t) (5 * b + 5)]);
        return w;
    };
    // Which handle lies on top is the display's business: exactly one band changes.
    struct Case
    {
        float start, delta, expected;
    };
    // Half a unit of wheel multiplies or divides the width by about 2.12. A whole unit at that
    // rate would take 12 to about 54 and 0.2 to about 0.04, so the last two cases end at the
    // limits 18 and 0.1.
    const Case cases[] = { { 1.0f, 0.5f, 2.12f }, { 1.5f, -0.5f, 0.71f }, { 12.0f, 1.0f, 18.0f }, { 0.2f, -1.0f, 0.1f } };
    for (const auto& c : cases)
    {
        // All bands start at the same width, so the expected result is the same whichever handle
        // the wheel reaches.
        for (int b = 0; b < 8; ++b)
            processor->setParameterValue (eq.target.target, 5 * b + 5, c.start);
        const int depth = undoDepth();
        wheel (ui::GraphCanvas::bandHandlePoint (eq, 2), c.delta);
        const auto after = widths();
        EXPECT_EQ (std::count_if (after.begin(), after.end(), [&] (float w) { return w != c.start; }), 1) << c.start << " " << c.delta;
        EXPECT_TRUE (std::any_of (after.begin(), after.end(), [&] (float w) { return std::abs (w - c.expected) < 1e-4f; }))
            << c.start << " " << c.delta;
        EXPECT_EQ (undoDepth(), depth + 1);
    }
    // In overview the wheel zooms instead.
    canvas->overview = true;
    const auto before = widths();
    // During an animation the target is ahead of the current zoom, so the comparison starts from
    // the target then.
    const float zoomBefore = canvas->zoomAnimating ? canvas->zoomTarget : canvas->zoom;
    wheel (ui::GraphCanvas::bandHandlePoint (eq, 2), 0.5f);
    EXPECT_EQ (widths(), before);
    EXPECT_GT (canvas->zoomTarget, zoomBefore);
}

TEST_F (QuickGestureTest, SendRenameTakesCapitalsEscapeKeepsTheNameAndARefusalIsSilent)
{
    const int l = lane ("verb");
    ASSERT_GE (l, 0);
    struct Case
    {
        const char* what;
        juce::String typed;
        bool commit;
        juce::String ids;
    };
    // The cases build on one another: the name set by the second is still there for the third. The
    // id is the typed text in lower case with underscores, cut to 24 characters, and "OSC1"
    // clashes with the oscillator module's id.
    const Case cases[] = {
        { "Escape keeps the old name", "DRUMS", false, "verb" },
        { "typed text becomes capitals, at most 24 characters", "hall of the mountain king and more", true, "hall_of_the_mountain_kin" },
        { "a name already taken is refused without a change", "OSC1", true, "hall_of_the_mountain_kin" },
    };
    for (const auto& c : cases)
    {
        const int depth = undoDepth();
        // The lane is looked up by the send's present id, because an earlier case may have renamed
        // it.
        doubleClick (canvas->sendNameArea (lane (sendIds().upToFirstOccurrenceOf (" ", false, false).toRawUTF8())).getCentre());
        ASSERT_NE (canvas->sendNameEditor, nullptr) << c.what;
        canvas->sendNameEditor->selectAll();
        canvas->sendNameEditor->insertTextAtCaret (c.typed);
        canvas->closeSendName (c.commit);
        EXPECT_EQ (canvas->sendNameEditor, nullptr);
        EXPECT_EQ (sendIds(), c.ids) << c.what;
        // The refused case also has an id other than "verb", so the description is what singles
        // out the one case that adds an undo step.
        EXPECT_EQ (undoDepth(), depth + (c.ids != "verb" && juce::String (c.what).startsWith ("typed") ? 1 : 0)) << c.what;
    }
}

TEST_F (QuickGestureTest, TheAddEffectListAppendsToItsSendAndIgnoresAStaleOrBadChoice)
{
    std::function<void (int)> pending;
    juce::StringArray texts;
    // Takes the place of a real popup: it notes the item texts and keeps the callback, so the test
    // can answer when and as often as it likes.
    canvas->menuPresenter = [&] (const juce::PopupMenu& menu, std::function<void (int)> chosen) {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        pending = std::move (chosen);
    };
    canvas->openSendAdd (0);
    ASSERT_TRUE (pending);
    EXPECT_EQ (texts[0], "Add an effect to Verb");
    const int depth = undoDepth();
    // 0 is what JUCE reports for a dismissed menu; the other two match no item.
    for (int bad : { 0, -1, 10000 })
        pending (bad);
    EXPECT_EQ (undoDepth(), depth);
    pending (1);
    const auto fxList = list ("sends")[0].getProperty ("fx", {}); // held: the list is a copy
    const auto* fx = fxList.getArray();
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->size(), 1);
    EXPECT_EQ (undoDepth(), depth + 1);
    canvas->openSendAdd (7); // no such send: no menu
    canvas->openSendAdd (0);
    // The callback now outlives its canvas, as when the editor closes under an open menu. Calling
    // it must neither reach the destroyed canvas nor add an effect.
    canvas.reset();
    pending (1);
    EXPECT_EQ (undoDepth(), depth + 1);
}
} // namespace
} // namespace kt::test
