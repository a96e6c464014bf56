/*
 * Checks where the graph canvas puts things: its zoom and pan, the hint for a nearly empty patch,
 * node positions and cable paths. The tests load a patch as text through the processor, give the
 * canvas a size where the view matters, and read the geometry back without drawing. Nodes are
 * measured in canvas units and the component in view pixels; a canvas point times zoom plus pan
 * gives the view point. A fit needs a canvas with both sides above zero, so the order of sizing
 * and fitting matters.
 */
#include "GraphTestSupport.h"

namespace kt::test
{
namespace
{
using ViewTest = GraphFixture;

const juce::String chainPatch = patchText (
    R"({"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter"}, {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"})",
    R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "amp"}, {"from": "amp", "to": "out"})");

TEST_F (ViewTest, FitZoomsWithinItsLimits)
{
    struct Case
    {
        const char* what;
        int width, height;
        float zoom; // < 0: whatever fits, strictly inside the limits
    };
    // The expected zooms rest on the size of chainPatch. A fit leaves 16 pixels free, so 150 wide
    // has 134 to use, and content wider than 447 units needs less than 0.3. At 6000 square, 5984
    // pixels reach 1.2 only while the content stays under 4986 units each way.
    const Case cases[] = {
        { "a narrow canvas stops at the smallest zoom", 150, 600, 0.3f },
        { "a huge canvas stops at the largest zoom", 6000, 6000, 1.2f },
        { "a usual canvas fits the content", 1000, 700, -1.0f },
    };
    load (chainPatch);
    for (const auto& c : cases)
    {
        canvas->setSize (c.width, c.height);
        // Fitting outright keeps the result independent of whether the resize has already fitted.
        canvas->fitView();
        const auto content = canvas->contentBounds();
        if (c.zoom > 0.0f)
            EXPECT_FLOAT_EQ (canvas->zoom, c.zoom) << c.what;
        else
            EXPECT_NEAR (canvas->zoom, std::min ((c.width - 16.0f) / content.getWidth(), (c.height - 16.0f) / content.getHeight()), 1e-5) << c.what;
        // The content's centre sits in the middle of the canvas.
        const auto centre = content.getCentre() * canvas->zoom + canvas->pan;
        EXPECT_NEAR (centre.x, c.width / 2.0f, 0.01f) << c.what;
        EXPECT_NEAR (centre.y, c.height / 2.0f, 0.01f) << c.what;
        // toCanvas has to undo the zoom and pan, so the centre survives the round trip.
        EXPECT_LT (canvas->toCanvas (centre).getDistanceFrom (content.getCentre()), 0.01f) << c.what;
    }
}

TEST_F (ViewTest, ACanvasWithoutSizeNeverFits)
{
    load (chainPatch);
    // One zero side is enough to hold the fit back: the request stays pending, and zoom and pan
    // keep their starting values.
    for (auto [w, h] : { std::pair { 0, 0 }, std::pair { 0, 500 }, std::pair { 700, 0 } })
    {
        canvas->setSize (w, h);
        canvas->fitView();
        EXPECT_TRUE (canvas->fitPending) << w << "x" << h;
        EXPECT_FLOAT_EQ (canvas->zoom, 1.0f);
        EXPECT_EQ (canvas->pan, juce::Point<float>());
    }
    // There is no fitView here, because the resize itself must carry out the pending fit. JUCE
    // reports a resize only when the size changes, which 700 x 0 to 700 x 500 does.
    canvas->setSize (700, 500);
    EXPECT_FALSE (canvas->fitPending);
}

TEST_F (ViewTest, EmptyPatchHintIsPartOfTheContent)
{
    load (patchText (R"({"id": "out", "type": "output"})"));
    const auto& out = node ("out").bounds;
    const auto hint = canvas->emptyHintBounds();
    ASSERT_FALSE (hint.isEmpty());
    // With the output node at x 400, the hint spans 90 to 360 and the content starts at 50, so a
    // fit leaves room for the hint too.
    EXPECT_FLOAT_EQ (hint.getRight(), out.getX() - 40.0f);
    EXPECT_FLOAT_EQ (hint.getWidth(), 270.0f);
    EXPECT_FLOAT_EQ (hint.getCentreY(), out.getCentreY());
    EXPECT_FLOAT_EQ (canvas->contentBounds().getX(), hint.getX() - 40.0f);

    canvas->setSize (900, 600);
    const auto button = canvas->addOscillatorButton();
    const auto hintView = canvas->emptyHintViewBounds();
    // The button keeps 10 pixels free on either side and stops growing at 128: a hint 135 pixels
    // wide gives 115, one of 148 or more gives 128.
    EXPECT_FLOAT_EQ (button.getWidth(), std::min (hintView.getWidth() - 20.0f, 128.0f));
    EXPECT_FLOAT_EQ (button.getBottom(), hintView.getBottom() - 10.0f);
    EXPECT_TRUE (hintView.contains (button));

    load (chainPatch);
    EXPECT_TRUE (canvas->emptyHintBounds().isEmpty());
    EXPECT_TRUE (canvas->addOscillatorButton().isEmpty());
}

TEST_F (ViewTest, FitKeepsTheNodesClearOfTheCard)
{
    load (chainPatch);
    canvas->setSize (1200, 700);
    canvas->fitView();
    const float plainZoom = canvas->zoom;

    auto nodesClear = [this] (juce::Rectangle<float> obstacle) {
        // Node bounds are in canvas units and the card in view pixels, so the nodes go through the
        // view transform before the two are compared.
        for (auto& n : canvas->nodes)
            if (n.bounds.transformedBy (canvas->viewTransform()).intersects (obstacle))
                return false;
        return true;
    };
    // A card over the top right corner: the content moves down within the room it has, or shrinks.
    canvas->cardArea = { 900, 0, 300, 250 };
    canvas->fitView();
    EXPECT_TRUE (nodesClear (canvas->cardArea.toFloat().expanded (8.0f)));
    // Moving the content keeps the zoom and shrinking lowers it, so a card may never enlarge the
    // view or push it below the smallest zoom.
    EXPECT_LE (canvas->zoom, plainZoom);
    EXPECT_GE (canvas->zoom, 0.3f);

    // A card over everything: nothing clears it, the plain fit stays.
    canvas->cardArea = { 0, 0, 1200, 700 };
    canvas->fitView();
    EXPECT_FLOAT_EQ (canvas->zoom, plainZoom);
}

TEST_F (ViewTest, PositionsAndCablePaths)
{
    // The order of the modulations matters, since the calls below name routes by index: 0, 3 and 4
    // run from the LFO to the filter, 1 from the LFO to the oscillator, 2 from velocity to the
    // filter.
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "lfo1", "type": "lfo"}, {"id": "filt", "type": "filter"},
                       {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})",
                     R"({"from": "lfo1", "to": "filt.cutoff", "amount": 1}, {"from": "lfo1", "to": "osc1.pitch", "amount": 0.1},
                        {"from": "velocity", "to": "filt.cutoff", "amount": 1}, {"from": "lfo1", "to": "filt.resonance", "amount": 0.2},
                        {"from": "lfo1", "to": "filt.drive", "amount": 2})",
                     R"("fx": [{"id": "rev", "type": "reverb"}])"));
    const auto positions = canvas->nodePositions();
    EXPECT_EQ (positions.size(), 5u); // four voice nodes and the Expression node
    EXPECT_EQ (positions.count ("rev"), 0u);
    EXPECT_EQ (positions.at ("@expression"), canvas->expressionBounds.getPosition());
    EXPECT_EQ (positions.at ("filt"), node ("filt").bounds.getPosition());

    // An audio cable runs from the output port to the input port.
    const auto cable = canvas->cablePath (0);
    EXPECT_NEAR (ui::pathDistance (cable, *node ("osc1").output), 0.0f, 0.01f);
    EXPECT_NEAR (ui::pathDistance (cable, node ("filt").inputs[0]), 0.0f, 0.01f);
    // The patch has two connections, so index 7 is out of range and must give an empty path.
    EXPECT_TRUE (canvas->cablePath (7).isEmpty());

    // A modulator's cable starts 7.15 right of its port and lands on the knob.
    const auto lfoCable = canvas->modulationPath (0);
    juce::PathFlatteningIterator first (lfoCable);
    ASSERT_TRUE (first.next());
    EXPECT_EQ (juce::Point<float> (first.x1, first.y1), *node ("lfo1").output + juce::Point<float> (7.15f, 0.0f));
    const auto knob = canvas->modulationEnd (0);
    ASSERT_TRUE (knob.has_value());
    EXPECT_NEAR (ui::pathDistance (lfoCable, *knob), 0.0f, 0.01f);
    const auto pitchEnd = canvas->modulationEnd (1);
    ASSERT_TRUE (pitchEnd.has_value());
    const int pitch = node ("osc1").module->desc->paramIndex ("pitch");
    // Cells are found by parameter index, not by place. A cell at (100, 50) that is 40 wide puts
    // the cable's end at (120, 73).
    const auto pitchCell = std::find_if (node ("osc1").cells.begin(), node ("osc1").cells.end(), [pitch] (auto& c) { return c.param == pitch; });
    ASSERT_NE (pitchCell, node ("osc1").cells.end());
    EXPECT_EQ (*pitchEnd, juce::Point<float> (pitchCell->bounds.getCentreX(), pitchCell->bounds.getY() + 23.0f));

    // Overview: one slot per source on the target's top edge; the LFO's three routes share one.
    canvas->overview = true;
    const auto lfoSlot = canvas->overviewSlot (0);
    const auto velocitySlot = canvas->overviewSlot (2);
    const auto& filt = node ("filt").bounds;
    EXPECT_TRUE (lfoSlot.valid);
    EXPECT_EQ (lfoSlot.slot, 0);
    EXPECT_EQ (lfoSlot.count, 3);
    EXPECT_TRUE (lfoSlot.first);
    EXPECT_FALSE (canvas->overviewSlot (3).first);
    EXPECT_EQ (velocitySlot.slot, 1);
    EXPECT_EQ (velocitySlot.count, 1);
    // The filter has two sources, so each slot takes half its top edge. On a node 200 wide the
    // slots are 100 wide and the LFO's cable lands 50 from the left.
    EXPECT_FLOAT_EQ (lfoSlot.width, filt.getWidth() / 2.0f);
    EXPECT_EQ (lfoSlot.point, juce::Point<float> (filt.getX() + filt.getWidth() / 4.0f, filt.getY()));
    EXPECT_NEAR (ui::pathDistance (canvas->modulationPath (0), lfoSlot.point), 0.0f, 0.01f);

    // A route whose target lacks the parameter, or whose source draws no output, has no cable.
    Patch changed = processor->currentPatch().patch;
    // The edits go into a copy, which leaves the processor's own patch alone. The overview is
    // still on, so the empty paths are checked in that mode.
    changed.modulations[3].param = "no_such_param";
    changed.modulations[4].from = "out";
    canvas->setPatch (&changed, false);
    EXPECT_TRUE (canvas->modulationPath (3).isEmpty());
    EXPECT_TRUE (canvas->modulationPath (4).isEmpty());
}
} // namespace
} // namespace kt::test
