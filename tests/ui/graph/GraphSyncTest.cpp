/*
 * Checks how the graph canvas and the processor keep in step: where nodes lie, and which drags,
 * links, recordings and view settings outlive a change of the patch. Tests change the patch in the
 * processor or set canvas fields by hand, then call setPatch, whose second argument tells a
 * freshly loaded patch from an edit of the one shown. A fresh patch ends a drag or step entry and
 * fits the view again, while an edit keeps them if their module remains. Positions also travel
 * back into the document, where they count as a live edit but build no new engine.
 */
#include "GraphTestSupport.h"

namespace kt::test
{
namespace
{
using SyncTest = GraphFixture;

// Looks at the JSON document and not at the parsed patch, so the tests can check that both agree.
bool documentHasPos (const juce::var& document, const juce::String& id)
{
    return findById (document.getProperty ("modules", {}), id).hasProperty ("pos");
}

TEST_F (SyncTest, FreshPatchWithCollidingStoredPositionsIsLaidOutAgain)
{
    struct Case
    {
        const char* what;
        const char* secondPos;
        bool dropped;
    };
    // At [40, 20] the second oscillator covers 268 - 40 = 228 units of the first one's width,
    // against 4 in the case before, which is still accepted.
    const Case cases[] = {
        { "well apart", "[600, 0]", false },
        { "overlapping by 4 units on an axis", "[264, 0]", false }, // the oscillator is 268 wide: 4 units over its right edge
        { "lying on one another", "[40, 20]", true },
    };
    for (const auto& c : cases)
    {
        // The output at 900 is far from both oscillators and still loses its place in the last
        // case: a stored layout is kept or dropped as a whole, the expression block included.
        load (patchText (juce::String (R"({"id": "osc1", "type": "osc", "pos": [0, 0]}, {"id": "osc2", "type": "osc", "pos": )") + c.secondPos
                             + R"(}, {"id": "out", "type": "output", "pos": [900, 0]})",
                         R"({"from": "osc1", "to": "out"}, {"from": "osc2", "to": "out"})",
                         R"({"from": "velocity", "to": "osc1.level", "amount": 0.5})", R"("expression": {"pos": [-400, 0]})"));
        ASSERT_FLOAT_EQ (node ("osc1").bounds.getWidth(), 268.0f) << "the 4-unit case is built on this width";
        const int changesBefore = processor->liveEditCount();
        const auto& state = processor->currentPatch();
        EXPECT_EQ (state.patch.modules[1].hasPos, ! c.dropped) << c.what;
        EXPECT_EQ (documentHasPos (state.document, "osc2"), ! c.dropped) << c.what;
        EXPECT_EQ (documentHasPos (state.document, "out"), ! c.dropped) << c.what;
        EXPECT_EQ (state.patch.expressionPos.has_value(), ! c.dropped) << c.what;
        EXPECT_EQ (state.document.getProperty ("expression", {}).hasProperty ("pos"), ! c.dropped) << c.what;
        // Holds in each case for its own reason: the nodes are apart, the 4 units are tolerated,
        // or no stored places are left to collide.
        EXPECT_FALSE (canvas->storedLayoutOverlaps()) << c.what;
        // Dropping a bad layout is part of loading, so the user must not see a patch just opened
        // as edited.
        EXPECT_FALSE (processor->isEdited()) << c.what;
        EXPECT_EQ (processor->liveEditCount(), changesBefore) << c.what;
        // Only the dropped layout is checked, since the 4-unit case keeps nodes that do cross.
        if (c.dropped)
        {
            EXPECT_FALSE (node ("osc1").bounds.intersects (node ("osc2").bounds)) << c.what;
        }
    }
}

// A sequencer at a stored place whose note rows grow by two (minor pentatonic to blues: 11 to 13
// rows, 26 units), with an amplifier stored `gap` units under it and a filter 4 under that.
TEST_F (SyncTest, GrowingSequencerPushesStoredNodesDown)
{
    struct Case
    {
        float gap;
        bool pushed;
    };
    // The sequencer grows by 26 units. A gap of 4 leaves an overlap of 22, which pushes; a gap of
    // 22 leaves 4, which is tolerated; a gap of 26 is just used up.
    for (const auto c : { Case { 4, true }, Case { 22, false }, Case { 26, false } })
    {
        // 36 + 143 + 10 + 87 = 276. With a gap of 4 the amplifier then starts at 280 and the
        // filter at 280 + 123 + 4 = 407.
        const float seqHeight = 36.0f + 11 * 13 + 10 + 87; // note rows above one row of knobs
        const float ampY = seqHeight + c.gap;
        const float filtY = ampY + 123.0f + 4.0f;
        // The output has no stored place, which lets the test see later whether a push stores the
        // whole layout or only the nodes it moved.
        load (patchText (R"({"id": "seq1", "type": "seq", "pos": [0, 0], "params": {"scale": "minor pentatonic"}},
                           {"id": "amp", "type": "vca", "pos": [40, )" + juce::String (ampY) + R"(]},
                           {"id": "filt", "type": "filter", "pos": [40, )" + juce::String (filtY) + R"(]},
                           {"id": "high", "type": "osc", "pos": [600, -20]}, {"id": "out", "type": "output"})",
                         R"({"from": "high", "to": "filt"}, {"from": "filt", "to": "amp"}, {"from": "amp", "to": "out"})",
                         R"({"from": "seq1", "to": "high.pitch", "amount": 12})"));
        // The places above are worked out from these two heights; if either changes, the gaps are
        // no longer those of the table.
        ASSERT_FLOAT_EQ (node ("seq1").bounds.getHeight(), seqHeight);
        ASSERT_FLOAT_EQ (node ("amp").bounds.getHeight(), 123.0f);
        ASSERT_FALSE (canvas->storedOverlap);

        const int seq = nodeIndex ("seq1");
        const int scale = node ("seq1").module->desc->paramIndex ("scale");
        processor->setParameterValue ({ 0, 0, seq }, scale, (float) scaleNames().indexOf ("blues"));
        // The baselines come after the scale change and the edited flag is cleared, so whatever
        // differs afterwards was caused by setPatch alone.
        const int changesBefore = processor->liveEditCount();
        const int generation = processor->engineGeneration();
        processor->setEditedForTesting (false);
        canvas->setPatch (&processor->currentPatch().patch, false);

        const float grownBottom = node ("seq1").bounds.getBottom();
        ASSERT_FLOAT_EQ (grownBottom, seqHeight + 26.0f);
        if (c.pushed)
        {
            // With a gap of 4 the sequencer now ends at 302, so the amplifier goes to 318 and ends
            // at 441, and the filter goes to 457. The sequencer never reaches the filter at 407;
            // the moved amplifier pushes it on.
            EXPECT_EQ (node ("amp").bounds.getPosition(), juce::Point<float> (40, grownBottom + 16.0f));
            EXPECT_FLOAT_EQ (node ("filt").bounds.getY(), node ("amp").bounds.getBottom() + 16.0f);
            EXPECT_EQ (node ("high").bounds.getPosition(), juce::Point<float> (600, -20)) << "beside it, never moved";
            // Two nodes moved, yet they are stored together as a single live edit.
            EXPECT_EQ (processor->liveEditCount(), changesBefore + 1);
            EXPECT_TRUE (processor->isEdited());
            EXPECT_EQ (processor->engineGeneration(), generation);
            // A push stores every node's place, even for the output, which had none, and for nodes
            // that stayed put.
            for (auto* id : { "seq1", "amp", "filt", "high", "out" })
                EXPECT_TRUE (documentHasPos (processor->currentPatch().document, id)) << id;
            const auto stored = processor->currentPatch().patch.modules[(size_t) nodeIndex ("amp")];
            EXPECT_FLOAT_EQ (stored.pos[1], grownBottom + 16.0f);
        }
        else
        {
            // The amplifier stays even where the sequencer now covers 4 units of it, and nothing
            // is written to the document.
            EXPECT_EQ (node ("amp").bounds.getPosition(), juce::Point<float> (40, ampY)) << c.gap;
            EXPECT_EQ (processor->liveEditCount(), changesBefore) << c.gap;
            EXPECT_FALSE (documentHasPos (processor->currentPatch().document, "out")) << c.gap;
        }
    }
}

TEST_F (SyncTest, StoredPositionsAreOneChangeAndNoNewSound)
{
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})", R"({"from": "osc1", "to": "out"})",
                     R"({"from": "velocity", "to": "osc1.level", "amount": 0.5})"));
    const int changes = processor->liveEditCount();
    const int generation = processor->engineGeneration();
    const auto undo = processor->history().undoSteps().size();
    auto positions = canvas->nodePositions();
    // The expression block is no module, so its place is listed under this key beside the module
    // ids.
    ASSERT_EQ (positions.count ("@expression"), 1u);
    // Places are stored as whole numbers, rounded to the nearest: 12.4 becomes 12 and -7.6 becomes
    // -8.
    positions["osc1"] = { 12.4f, -7.6f };
    // An id that no module has must not upset the storing of the others.
    positions["nobody"] = { 1, 1 };
    processor->storeNodePositions (positions);
    EXPECT_EQ (processor->liveEditCount(), changes + 1);
    EXPECT_TRUE (processor->isEdited());
    EXPECT_EQ (processor->engineGeneration(), generation);
    // Storing places adds no undo step, although it marks the patch as edited.
    EXPECT_EQ (processor->history().undoSteps().size(), undo);
    EXPECT_EQ (toJsonText (findById (processor->currentPatch().document["modules"], "osc1")["pos"]), toJsonText (juce::JSON::parse ("[12, -8]")));
    EXPECT_TRUE (processor->currentPatch().patch.expressionPos.has_value());
    EXPECT_TRUE (processor->currentPatch().document["expression"].hasProperty ("pos"));
    // An empty map stores nothing and so must not count as a change.
    processor->storeNodePositions ({});
    EXPECT_EQ (processor->liveEditCount(), changes + 1);

    // Moving nodes alone is no change of the sound.
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})", R"({"from": "osc1", "to": "out"})"));
    processor->storeNodePositions ({ { "osc1", { 300, 40 } }, { "out", { 700, 40 } } });
    // The two flags differ here: moved nodes are something to save, but the patch still sounds as
    // it was loaded.
    EXPECT_TRUE (processor->isEdited());
    EXPECT_FALSE (processor->isChangedSinceLoad());
}

TEST_F (SyncTest, KnobDragSurvivesAnEditOfTheSamePatch)
{
    // The filter comes last, so that once it is gone no module holds its place in the list.
    const auto text = patchText (R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}, {"id": "filt", "type": "filter"})",
                                 R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})");
    const auto without = patchText (R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})", R"({"from": "osc1", "to": "out"})");
    struct Case
    {
        const char* what;
        bool fresh;
        bool removeFilter;
        bool kept;
    };
    const Case cases[] = {
        { "an edit keeps the drag", false, false, true },
        { "a loaded patch ends it", true, false, false },
        { "an edit that removes the module ends it", false, true, false },
    };
    for (const auto& c : cases)
    {
        load (text);
        const int filt = nodeIndex ("filt");
        const int cutoff = node ("filt").module->desc->paramIndex ("cutoff");
        // A cell's place in the node is not its parameter index, so the cutoff's cell has to be
        // searched for.
        int cell = -1;
        for (int i = 0; i < (int) node ("filt").cells.size(); ++i)
            if (node ("filt").cells[(size_t) i].param == cutoff)
                cell = i;
        ASSERT_GE (cell, 0);
        // Puts the canvas in the middle of a knob drag without mouse events. The hover is set as
        // well, since setPatch must clear it in every case.
        canvas->dragMode = ui::GraphCanvas::dragKnob;
        canvas->pressed = { ui::GraphCanvas::HitKind::knob, filt, cell };
        canvas->hovered = { ui::GraphCanvas::HitKind::nodeBody, filt, -1 };

        // The first two cases make the same cutoff edit and differ only in the fresh flag, so that
        // flag alone decides whether the drag goes on.
        if (c.removeFilter)
            ASSERT_TRUE (processor->loadPatchText (without, {}, false));
        else
            processor->setParameterValue ({ 0, 0, filt }, cutoff, 800.0f);
        canvas->setPatch (&processor->currentPatch().patch, c.fresh);

        EXPECT_EQ (canvas->dragMode == ui::GraphCanvas::dragKnob, c.kept) << c.what;
        if (c.kept)
        {
            EXPECT_EQ (canvas->pressed, (ui::GraphCanvas::Hit { ui::GraphCanvas::HitKind::knob, filt, cell })) << c.what;
        }
        EXPECT_EQ (canvas->hovered, ui::GraphCanvas::Hit {}) << c.what;
    }
}

TEST_F (SyncTest, LinkingAndStepEntryFollowTheNewPatch)
{
    // The sequencer, when wanted, comes first in the list, which gives it index 0 for the step
    // entry cases below.
    auto withMacros = [] (int count, bool withSeq) {
        juce::StringArray macros;
        for (int i = 1; i <= count; ++i)
            macros.add (R"({"id": "macro)" + juce::String (i) + R"(", "name": "M", "value": 0.5})");
        return patchText (juce::String (withSeq ? R"({"id": "seq1", "type": "seq"}, )" : "")
                              + R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})",
                          R"({"from": "osc1", "to": "out"})", {}, "\"macros\": [" + macros.joinIntoString (", ") + "]");
    };
    std::vector<int> reported;
    canvas->onLinkingChanged = [&reported] (int m) { reported.push_back (m); };

    load (withMacros (4, true));
    // Macros are counted from 0, so 3 is the last of four.
    canvas->setLinkingMacro (3);
    EXPECT_EQ (canvas->linkingMacro, 3);
    canvas->setLinkingMacro (3); // unchanged: no report
    ASSERT_TRUE (processor->loadPatchText (withMacros (4, false), {}, false));
    canvas->setPatch (&processor->currentPatch().patch, false);
    EXPECT_EQ (canvas->linkingMacro, 3);
    // With three macros left the valid indices are 0 to 2, so linking to 3 has to end.
    ASSERT_TRUE (processor->loadPatchText (withMacros (3, false), {}, false));
    canvas->setPatch (&processor->currentPatch().patch, false);
    EXPECT_EQ (canvas->linkingMacro, -1);
    canvas->setLinkingMacro (5);
    EXPECT_EQ (canvas->linkingMacro, -1);
    // Neither the repeated 3 nor the refused 5 is reported, because the linked macro did not
    // change: it was 3 already, and then -1 already.
    EXPECT_EQ (reported, (std::vector<int> { 3, -1 }));
    canvas->setLinkingMacro (0);
    // Without a patch there is nothing to link to, so even a valid index is given up.
    canvas->setPatch (nullptr, false);
    EXPECT_EQ (canvas->linkingMacro, -1);

    // Step entry follows its sequencer by id across edits, and ends on a loaded patch or
    // when the sequencer is gone, without touching its step count.
    struct Case
    {
        const char* what;
        bool fresh, keepSeq;
        int node;
    };
    const Case cases[] = { { "edit", false, true, 1 }, { "loaded", true, true, -1 }, { "sequencer removed", false, false, -1 } };
    for (const auto& c : cases)
    {
        load (withMacros (0, true));
        // Sets up a recording three steps in by hand. The id is what finds the sequencer again;
        // the index only holds for the present module order.
        canvas->stepEntryModule = "seq1";
        canvas->stepEntryNode = 0;
        canvas->stepsRecorded = 3;
        const float steps = value ("seq1", "steps");
        // The edited patch puts the oscillator first, which moves the sequencer from index 0 to 1.
        // Following the old index would leave step entry on the oscillator.
        ASSERT_TRUE (processor->loadPatchText (c.keepSeq ? patchText (R"({"id": "osc1", "type": "osc"}, {"id": "seq1", "type": "seq"}, {"id": "out", "type": "output"})", R"({"from": "osc1", "to": "out"})")
                                                         : withMacros (0, false),
                                               {}, false));
        canvas->setPatch (&processor->currentPatch().patch, c.fresh);
        EXPECT_EQ (canvas->stepEntryNode, c.node) << c.what;
        EXPECT_EQ (canvas->stepEntryModule.isNotEmpty(), c.node >= 0) << c.what;
        // Had the end of the recording written its count, "steps" could have become 3. Without the
        // sequencer there is no value to read.
        if (c.keepSeq)
        {
            EXPECT_FLOAT_EQ (value ("seq1", "steps"), steps) << c.what;
        }
    }
}

TEST_F (SyncTest, FitWaitsForASize)
{
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})", R"({"from": "osc1", "to": "out"})"));
    // Before the canvas has a size a fit cannot be worked out, so it is put off and the zoom stays
    // at 1.
    EXPECT_TRUE (canvas->fitPending);
    EXPECT_FLOAT_EQ (canvas->zoom, 1.0f);
    canvas->setSize (800, 500);
    EXPECT_FALSE (canvas->fitPending);
    const auto fitted = canvas->pan;
    // The user moves the view: a resize leaves it, a fresh patch fits again.
    canvas->userMovedView = true;
    canvas->pan = fitted + juce::Point<float> (50, 0);
    canvas->setSize (820, 500);
    EXPECT_EQ (canvas->pan, fitted + juce::Point<float> (50, 0));
    canvas->setPatch (&processor->currentPatch().patch, false);
    EXPECT_TRUE (canvas->userMovedView);
    // The canvas already has a size, so the fit for the fresh patch is done at once and none is
    // left pending.
    canvas->setPatch (&processor->currentPatch().patch, true);
    EXPECT_FALSE (canvas->userMovedView);
    EXPECT_FALSE (canvas->fitPending);
}
} // namespace
} // namespace kt::test
