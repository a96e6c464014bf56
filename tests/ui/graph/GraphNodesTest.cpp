/*
 * Pins down where the canvas puts things: node sizes, columns and gaps, stored positions,
 * modulator rows, effect lanes and their knobs. Each test loads a patch through the fixture and
 * reads the bounds the canvas worked out, without painting. Positions are in canvas units with y
 * growing downwards, so "above" means a smaller y. The last test runs the whole factory bank
 * through the same layout and looks for overlaps instead of fixed numbers.
 */
#include "GraphTestSupport.h"

namespace kt::test
{
namespace
{
// The variable is there to make the call run during static initialisation, since an environment
// must be registered before RUN_ALL_TESTS. GoogleTest takes ownership of the object and deletes
// it.
const auto* const messageLoop = ::testing::AddGlobalTestEnvironment (new GraphMessageLoop());

using NodesTest = GraphFixture;

TEST_F (NodesTest, NodeSizesByKind)
{
    // The entries under "fx" become nodes too, so voice modules and effects are measured by the
    // same loop.
    load (patchText (R"({"id": "wt", "type": "wavetable"}, {"id": "smp", "type": "sample"}, {"id": "filt", "type": "filter"},
                       {"id": "lfo1", "type": "lfo"}, {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"})",
                     R"({"from": "wt", "to": "filt"}, {"from": "smp", "to": "filt"}, {"from": "filt", "to": "amp"}, {"from": "amp", "to": "out"})",
                     R"({"from": "lfo1", "to": "filt.cutoff", "amount": 1})",
                     R"("fx": [{"id": "mb", "type": "multiband"}, {"id": "eq8", "type": "peq"}, {"id": "st", "type": "stereo"}, {"id": "eq", "type": "eq"}])"));
    struct Case
    {
        const char* id;
        float width, height;
    };
    // Width and height per module type; the sum for eq comes to 295.
    const Case cases[] = {
        { "wt", 748, 297 }, { "smp", 548, 243 }, { "filt", 448, 247 }, { "mb", 568, 405 }, { "eq8", 528, 361 },
        { "st", 428, 246 }, { "eq", 274, 36 + 2 * 86 + 87 },
    };
    for (const auto& c : cases)
    {
        const auto& n = node (c.id);
        EXPECT_FLOAT_EQ (n.bounds.getWidth(), c.width) << c.id;
        EXPECT_FLOAT_EQ (n.bounds.getHeight(), c.height) << c.id;
        // Knob cells keep one size whatever the module, and none may stick out of its node.
        for (auto& cell : n.cells)
        {
            EXPECT_FLOAT_EQ (cell.bounds.getWidth(), 60.0f) << c.id;
            EXPECT_FLOAT_EQ (cell.bounds.getHeight(), 85.0f) << c.id;
            EXPECT_TRUE (n.bounds.contains (cell.bounds)) << c.id;
        }
    }
    // The wavetable's cells sit where its face draws them, relative to the node.
    const auto& wt = node ("wt");
    const auto origin = wt.bounds.getPosition();
    const int semi = wt.module->desc->paramIndex ("semi");
    // Looked up by parameter index, since a cell's place in the list need not be its parameter's
    // number.
    const auto semiCell = std::find_if (wt.cells.begin(), wt.cells.end(), [semi] (auto& c) { return c.param == semi; });
    ASSERT_NE (semiCell, wt.cells.end());
    EXPECT_EQ (semiCell->bounds.getPosition() - origin, juce::Point<float> (494, 208));
    // The port sits on the right edge: its x of 748 is the node's full width from the table above.
    EXPECT_EQ (*wt.output - origin, juce::Point<float> (748, 51));
    EXPECT_EQ (wt.inputs.size(), 1u);
    EXPECT_FALSE (node ("mb").output.has_value());
    EXPECT_TRUE (node ("eq8").eqBandRow.has_value());
    // A preview spans the knob grid's width above it.
    const auto& lfo = node ("lfo1");
    // With a margin of 14 on both sides the preview is 28 narrower than the node. It runs from 36
    // to 36 + 96 = 132, and the first knob row starts 8 below that, at 140.
    EXPECT_EQ (*lfo.previewArea - lfo.bounds.getPosition(), juce::Rectangle<float> (14, 36, lfo.bounds.getWidth() - 28.0f, 96));
    EXPECT_FLOAT_EQ (lfo.cells.front().bounds.getY() - lfo.bounds.getY(), 140.0f);
    EXPECT_FALSE (node ("out").bypassButton.has_value());
    EXPECT_TRUE (node ("amp").bypassButton.has_value());
}

TEST_F (NodesTest, ChainGivesColumnsSixtyFourApart)
{
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})"));
    const auto& osc = node ("osc1").bounds;
    const auto& filt = node ("filt").bounds;
    const auto& out = node ("out").bounds;
    // Gaps are measured from one node's right edge to the next one's left, so they hold whatever
    // the widths are.
    EXPECT_FLOAT_EQ (filt.getX() - osc.getRight(), 64.0f);
    EXPECT_FLOAT_EQ (out.getX() - filt.getRight(), 64.0f);
    // Each column centred vertically on the tallest (the filter).
    EXPECT_NEAR (osc.getCentreY(), filt.getCentreY(), 0.5f);
    EXPECT_NEAR (out.getCentreY(), filt.getCentreY(), 0.5f);
}

TEST_F (NodesTest, UnconnectedModulesShareOneColumn)
{
    load (patchText (R"({"id": "a", "type": "osc"}, {"id": "b", "type": "osc"}, {"id": "out", "type": "output"})"));
    // Centres are compared rather than left edges, because nodes of different widths in one column
    // share just their centre line.
    const float centre = node ("a").bounds.getCentreX();
    EXPECT_FLOAT_EQ (node ("b").bounds.getCentreX(), centre);
    EXPECT_FLOAT_EQ (node ("out").bounds.getCentreX(), centre);
    // Down the column the modules follow patch order, 28 units apart.
    EXPECT_FLOAT_EQ (node ("b").bounds.getY(), node ("a").bounds.getBottom() + 28.0f);
}

TEST_F (NodesTest, StoredPositionsStayAndTheRestGoesBelow)
{
    load (patchText (R"({"id": "osc1", "type": "osc", "pos": [100, 40]}, {"id": "amp", "type": "vca", "pos": [400, 60]},
                       {"id": "noise", "type": "noise"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"}, {"from": "noise", "to": "amp"})"));
    EXPECT_EQ (node ("osc1").bounds.getPosition(), juce::Point<float> (100, 40));
    EXPECT_EQ (node ("amp").bounds.getPosition(), juce::Point<float> (400, 60));
    // The larger bottom is the lower one, as y grows downwards.
    const float placedBottom = std::max (node ("osc1").bounds.getBottom(), node ("amp").bounds.getBottom());
    // Either loose module may be the upper one, so the smaller top of the two is held against the
    // 80-unit gap.
    EXPECT_FLOAT_EQ (std::min (node ("noise").bounds.getY(), node ("out").bounds.getY()), placedBottom + 80.0f);
    // The loose block starts at the leftmost stored x: 100 here, not 400.
    EXPECT_FLOAT_EQ (node ("noise").bounds.getX(), 100.0f);
}

TEST_F (NodesTest, ModulatorsWithoutRoutesComeLast)
{
    load (patchText (R"({"id": "idle", "type": "lfo"}, {"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter"},
                       {"id": "env1", "type": "env"}, {"id": "out", "type": "output"}, {"id": "idle2", "type": "lfo"})",
                     R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})",
                     R"({"from": "env1", "to": "filt.cutoff", "amount": 1})"));
    // env1 stands fourth in the patch, yet it comes first in the row because it has a route. The
    // two idle LFOs follow in patch order.
    const float env = node ("env1").bounds.getX();
    EXPECT_LT (env, node ("idle").bounds.getX());
    EXPECT_LT (node ("idle").bounds.getX(), node ("idle2").bounds.getX());
    // The modulator row lies above the main graph, bottoms aligned.
    EXPECT_FLOAT_EQ (node ("env1").bounds.getBottom(), node ("idle").bounds.getBottom());
    EXPECT_LT (node ("env1").bounds.getBottom(), node ("osc1").bounds.getY());
}

TEST_F (NodesTest, KnobListsFollowTheModuleSettings)
{
    load (patchText (R"({"id": "f1", "type": "filter", "params": {"mode": "formant"}}, {"id": "f2", "type": "filter"},
                       {"id": "eqa", "type": "peq"}, {"id": "eqb", "type": "peq", "params": {"type3": "notch"}},
                       {"id": "out", "type": "output"})",
                     R"({"from": "f1", "to": "out"}, {"from": "f2", "to": "out"}, {"from": "eqa", "to": "out"}, {"from": "eqb", "to": "out"})"));
    // The formant mode brings one knob more than the filter's default.
    EXPECT_EQ (node ("f1").cells.size(), 5u);
    EXPECT_EQ (node ("f2").cells.size(), 4u);

    // Lists the parameter ids behind a node's cells in cell order; each cell holds an index into
    // the module's parameter list.
    auto ids = [this] (const char* id) {
        juce::StringArray names;
        for (auto& cell : node (id).cells)
            names.add (node (id).module->desc->params[(size_t) cell.param].id);
        return names.joinIntoString (" ");
    };
    // One band's knobs are shown at a time, beginning with band 3. A notch has no gain to set, so
    // eqb loses gain3.
    EXPECT_EQ (ids ("eqa"), "output on3 freq3 gain3 q3");
    EXPECT_EQ (ids ("eqb"), "output on3 freq3 q3");
    EXPECT_EQ (node ("eqa").output.value() - node ("eqa").bounds.getPosition(), juce::Point<float> (528, 134));

    auto& eq = canvas->nodes[(size_t) nodeIndex ("eqa")];
    // Bands are passed counting from 0, so 6 brings up the knobs of band 7. The cell list changes
    // at once, with no new load.
    canvas->selectEqBand (eq, 6);
    EXPECT_EQ (ids ("eqa"), "output on7 freq7 gain7 q7");
}

TEST_F (NodesTest, EffectLanesSendsAndChips)
{
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})", R"({"from": "osc1", "to": "out"})", {},
                     R"("mono_below_hz": 100, "master_gain_db": -3,
                        "fx": [{"id": "rev", "type": "reverb"}],
                        "sends": [{"id": "send1", "level_db": -6, "fx": [{"id": "dly", "type": "delay"}]},
                                  {"id": "verb", "level_db": -12, "duck": 0.5, "fx": []}])"));
    ASSERT_EQ (canvas->lanes.size(), 4u);
    EXPECT_EQ (canvas->lanes[0].label, "Voices");
    EXPECT_EQ (canvas->lanes[1].label, "Master");
    EXPECT_EQ (canvas->lanes[2].label, "Send 1");
    // The label from the id send1 already begins with "Send", so nothing is put in front; verb
    // needs the prefix.
    EXPECT_EQ (canvas->lanes[2].prefix, "");
    EXPECT_EQ (canvas->lanes[3].label, "Send Verb");
    EXPECT_EQ (canvas->lanes[3].prefix, "Send ");
    EXPECT_EQ (canvas->lanes[3].send, 1);

    // Two knobs belong to the master and three to each send, so the second send's begin at index 5
    // and its duck is at 6.
    ASSERT_EQ (canvas->chipKnobs.size(), 2u + 3u + 3u);
    EXPECT_EQ (canvas->chipKnobs[1].key, "mono_below_hz");
    // The value is a place among the choices, counted from 0, not a frequency.
    EXPECT_FLOAT_EQ (canvas->chipKnobs[1].value, 1.0f); // 100 Hz: 80 and 120 tie, the lower wins
    EXPECT_FLOAT_EQ (canvas->chipKnobs[0].value, -3.0f);
    EXPECT_FLOAT_EQ (canvas->chipKnobs[0].loadedValue, -3.0f);
    EXPECT_EQ (canvas->chipKnobs[6].key, "duck");
    EXPECT_EQ (canvas->chipKnobs[6].lane, 3);
    EXPECT_FLOAT_EQ (canvas->chipKnobs[6].value, 0.5f);

    // There is one button per send. The first send holds a delay and gets a narrow button; the
    // second is empty and gets a slot of 180 x 44.
    ASSERT_EQ (canvas->addEffectButtons.size(), 2u);
    EXPECT_EQ (canvas->addEffectButtons[0].getWidth(), 20.0f);
    EXPECT_EQ (canvas->addEffectButtons[1].getWidth(), 180.0f);
    EXPECT_EQ (canvas->addEffectButtons[1].getHeight(), 44.0f);
    ASSERT_EQ (canvas->sendRows.size(), 2u);
    EXPECT_EQ (canvas->sendRows[1].getWidth(), 800.0f);
    // Effects are laid out in their rows, never voice-side, and carry their chain address.
    const auto& dly = node ("dly");
    EXPECT_FALSE (dly.voiceSide);
    EXPECT_EQ (dly.target.target.chain, 2);
    EXPECT_EQ (dly.target.target.send, 0);
    EXPECT_TRUE (canvas->effectsArea.contains (node ("rev").bounds.getCentre()));
}

TEST_F (NodesTest, FactorySoundsLayOutWithoutOverlaps)
{
    const auto files = juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json");

    int sounds = 0;
    for (auto& file : files)
    {
        const auto text = file.loadFileAsString();
        // Text that is not valid JSON parses to an empty var, which has no "modules" either, so it
        // is passed over as well. The count at the end keeps such skips from emptying the test
        // unnoticed.
        if (! juce::JSON::parse (text).hasProperty ("modules"))
            continue; // the bank's lists beside the sounds
        ++sounds;
        ASSERT_TRUE (processor->loadPatchText (text, {}, false))
            << file.getFileName() << ": " << processor->patchNotices().joinIntoString (" ");
        canvas->setPatch (&processor->currentPatch().patch, true);
        std::vector<juce::Rectangle<float>> placed;
        // Overlaps are looked for among the voice-side nodes that have a width; the arp is left
        // out, and effects are checked further down.
        for (auto& n : canvas->nodes)
            if (! n.isArp && n.bounds.getWidth() > 0.0f && n.voiceSide)
                placed.push_back (n.bounds);
        // The expression box shares the voice area, so it must keep clear of the nodes too.
        if (canvas->hasExpression)
            placed.push_back (canvas->expressionBounds);
        // Starting b after a compares each pair once and no box with itself. Boxes that merely
        // touch do not count as intersecting.
        for (size_t a = 0; a < placed.size(); ++a)
            for (size_t b = a + 1; b < placed.size(); ++b)
                EXPECT_FALSE (placed[a].intersects (placed[b])) << file.getFileName() << " " << a << " " << b;
        for (auto& n : canvas->nodes)
        {
            if (! n.voiceSide)
            {
                // Effects start at or below the frame around the voices, which keeps the two
                // groups apart without comparing them pair by pair.
                EXPECT_GE (n.bounds.getY(), canvas->voiceFrame.getBottom()) << file.getFileName();
            }
        }
    }
    // Guards against a pass on an empty or wrong folder, where the loop would check nothing.
    EXPECT_GE (sounds, 70);
}
} // namespace
} // namespace kt::test
