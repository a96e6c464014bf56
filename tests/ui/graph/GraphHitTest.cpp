/*
 * Asks the canvas what lies under a point and compares the answer, a kind with a node index and a
 * part index, with what the loaded patch should show there. Points are taken from the geometry the
 * canvas itself computed for its nodes, cables and lanes, then passed through view() into the
 * coordinates the hit functions expect. The tests cover each kind of hit, tolerances under zoom,
 * the overview, hidden modulation cables and overlapping nodes. The patch's order matters, since
 * cables and modulations are identified by their position in it.
 */
#include "GraphTestSupport.h"

namespace kt::test
{
namespace
{
using Kind = ui::GraphCanvas::HitKind;
using Hit = ui::GraphCanvas::Hit;

// One of everything the canvas can answer for.
struct HitTest : GraphFixture
{
    // Tests refer to cables by position: audio cable 4 is amp to out, modulation 0 is lfo1 to the
    // cutoff and modulation 2 is macro1 to the resonance. Inserting an entry before these shifts
    // the numbers. Size, zoom and pan are set after loading so that every test begins from the
    // same view.
    void SetUp() override
    {
        GraphFixture::SetUp();
        load (patchText (
            R"({"id": "wt", "type": "wavetable"}, {"id": "smp", "type": "sample"}, {"id": "seq1", "type": "seq"},
               {"id": "sh", "type": "shapes"}, {"id": "lfo1", "type": "lfo"}, {"id": "filt", "type": "filter"},
               {"id": "eqv", "type": "peq"}, {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"})",
            R"({"from": "wt", "to": "filt"}, {"from": "smp", "to": "filt"}, {"from": "filt", "to": "eqv"},
               {"from": "eqv", "to": "amp"}, {"from": "amp", "to": "out"})",
            R"({"from": "lfo1", "to": "filt.cutoff", "amount": 1}, {"from": "velocity", "to": "amp.gain", "amount": 0.5},
               {"from": "macro1", "to": "filt.resonance", "amount": 0.3})",
            R"("fx": [{"id": "mb", "type": "multiband"}], "sends": [{"id": "verb", "fx": []}],
               "macros": [{"id": "macro1", "name": "Bright", "value": 0.5}])"));
        canvas->setSize (1600, 1000);
        canvas->zoom = 1.0f;
        canvas->pan = {};
    }

    // A hit reports the position in the node's cell list, which need not equal the parameter's
    // index, so tests translate through here. Gives -1 if the parameter has no cell.
    int cellOf (const juce::String& id, const juce::String& param) const
    {
        const auto& n = node (id);
        const int index = n.module->desc->paramIndex (param);
        for (int c = 0; c < (int) n.cells.size(); ++c)
            if (n.cells[(size_t) c].param == index)
                return c;
        return -1;
    }
    // The knob sits 23 below the top of its cell, not at the cell's centre. A parameter without a
    // cell turns -1 into a huge index, which at() rejects by throwing.
    juce::Point<float> knobCentre (const juce::String& id, const juce::String& param) const
    {
        const auto& cell = node (id).cells.at ((size_t) cellOf (id, param));
        return { cell.bounds.getCentreX(), cell.bounds.getY() + 23.0f };
    }
};

TEST_F (HitTest, EveryKindFromItsArea)
{
    const auto& amp = node ("amp");
    const auto& filt = node ("filt");
    const auto& eqv = node ("eqv");
    const auto& mb = node ("mb");
    const auto& wt = node ("wt");
    const auto& seq = node ("seq1");
    const auto& sh = node ("sh");
    const int iAmp = nodeIndex ("amp"), iFilt = nodeIndex ("filt"), iEq = nodeIndex ("eqv"), iMb = nodeIndex ("mb"),
              iWt = nodeIndex ("wt"), iSeq = nodeIndex ("seq1"), iSh = nodeIndex ("sh"), iSmp = nodeIndex ("smp");

    const auto cable = canvas->cablePath (4); // amp -> out
    const auto modCable = canvas->modulationPath (0);
    const auto& area = *mb.compressorArea;
    // Read from the module so that the point below follows the handle if the effect's default
    // threshold changes.
    const float midAbove = mb.module->values[(size_t) mb.module->desc->paramIndex ("mid_above")];
    const auto& palette = *sh.shapePaletteArea;
    const auto chip = canvas->chipKnobs[1];

    struct Case
    {
        const char* what;
        juce::Point<float> at; // canvas point
        Hit expected;
    };
    // In each expected hit the node is -1 for things that belong to no node, and the last number
    // is -1 where there are no parts to tell apart. Points in rows are fractions of the width: 5.5
    // / 16 falls in step 5, 3.2 / 8 in EQ type 3. The chip knob is tried 14.1 from its centre.
    // Threshold 3 is the same number dragCompressorThreshold takes for mid_above. Around the
    // cutoff knob, 19 above the centre is the ring, but 19 below is the knob.
    const Case cases[] = {
        { "empty canvas", { -9000, -9000 }, { Kind::none, -1, -1 } },
        { "node face", { amp.bounds.getX() + 5, amp.bounds.getBottom() - 3 }, { Kind::nodeBody, iAmp, -1 } },
        { "node header", { amp.bounds.getX() + 40, amp.bounds.getY() + 10 }, { Kind::nodeHeader, iAmp, -1 } },
        { "knob", amp.cells[0].bounds.getCentre(), { Kind::knob, iAmp, 0 } },
        { "input port just outside the node", amp.inputs[0] - juce::Point<float> (6, 0), { Kind::inputPort, iAmp, 0 } },
        { "output port just outside the node", *amp.output + juce::Point<float> (6, 0), { Kind::outputPort, iAmp, 0 } },
        { "audio cable", cable.getPointAlongPath (cable.getLength() / 2), { Kind::cable, -1, 4 } },
        { "modulation cable", modCable.getPointAlongPath (modCable.getLength() * 0.5f), { Kind::modulationCable, -1, 0 } },
        { "voices lane", canvas->lanes[0].bounds.getCentre(), { Kind::lane, -1, 0 } },
        { "ring above a modulated knob", knobCentre ("filt", "cutoff") - juce::Point<float> (0, 19.0f), { Kind::modulationRing, iFilt, 0 } },
        { "chip knob", chip.centre + juce::Point<float> (10, 10), { Kind::chipKnob, -1, 1 } },
        { "step column", { seq.stepsArea->getX() + seq.stepsArea->getWidth() * 5.5f / 16, seq.stepsArea->getCentreY() }, { Kind::step, iSeq, 5 } },
        { "generate", seq.generateButton->getCentre(), { Kind::stepButton, iSeq, 0 } },
        { "record", seq.recordButton->getCentre(), { Kind::stepButton, iSeq, 1 } },
        { "shape palette", { palette.getX() + palette.getWidth() * 0.75f, palette.getY() + 2 }, { Kind::shapePalette, iSh, 2 } },
        { "EQ band handle", ui::GraphCanvas::bandHandlePoint (eqv, 2) + juce::Point<float> (5, 5), { Kind::eqHandle, iEq, 2 } },
        { "EQ band row", { eqv.eqBandRow->getX() + eqv.eqBandRow->getWidth() * 5.5f / 8, eqv.eqBandRow->getCentreY() }, { Kind::eqBand, iEq, 5 } },
        { "EQ type row", { eqv.eqTypeRow->getX() + eqv.eqTypeRow->getWidth() * 3.2f / 8, eqv.eqTypeRow->getCentreY() }, { Kind::eqBandType, iEq, 3 } },
        { "mid band's upper threshold", { area.getX() + area.getWidth() * (midAbove + 60) / 60 + 1, area.getY() + 4 + 86 + 19 }, { Kind::compressorThreshold, iMb, 3 } },
        { "crossover", { mb.bounds.getX() + 30, area.getY() + 72 + 9 }, { Kind::crossover, iMb, 0 } },
        { "filter response", filt.filterArea->getCentre(), { Kind::filterResponse, iFilt, -1 } },
        { "filter type", { filt.filterArea->getRight() + 94 + 40, filt.filterArea->getY() + 23.5f + 10 }, { Kind::filterType, iFilt, 6 } },
        { "wavetable display", wt.sourceArea->getCentre(), { Kind::sourceDisplay, iWt, -1 } },
        { "wavetable control", ui::GraphCanvas::sourceChipRect (wt, 9).getCentre(), { Kind::sourceControl, iWt, 9 } },
        { "sample control", ui::GraphCanvas::sourceChipRect (node ("smp"), 8).getCentre(), { Kind::sourceControl, iSmp, 8 } },
        { "on/off switch", amp.bypassButton->getCentre(), { Kind::bypassButton, iAmp, -1 } },
        { "add effect", canvas->addEffectButtons[0].getCentre(), { Kind::addEffect, -1, 0 } },
        { "Expression face", canvas->expressionBounds.getCentre(), { Kind::expressionNode, -1, -1 } },
        { "Expression output", canvas->expressionPorts[2] + juce::Point<float> (3, 3), { Kind::expressionSource, -1, 2 } },
        { "EQ display away from every handle", eqv.displayArea->getTopLeft() + juce::Point<float> (3, 3), { Kind::nodeBody, iEq, -1 } },
        { "knob face inside its rings", knobCentre ("filt", "cutoff") + juce::Point<float> (0, 10), { Kind::knob, iFilt, cellOf ("filt", "cutoff") } },
        { "gap under a ringed knob", knobCentre ("filt", "cutoff") + juce::Point<float> (0, 19.0f), { Kind::knob, iFilt, cellOf ("filt", "cutoff") } },
    };
    // Collects the expected kinds so that the count at the end fails when a kind is added to the
    // canvas without a case here.
    std::set<Kind> seen;
    for (const auto& c : cases)
    {
        EXPECT_EQ (canvas->findHit (view (c.at)), c.expected) << c.what;
        seen.insert (c.expected.kind);
    }
    const int resonance = filt.module->desc->paramIndex ("resonance");
    EXPECT_EQ (canvas->linkedModulation (filt, resonance), -1) << "no macro is being linked";
    // Only a modulation from the macro being linked counts. Macro 0 already drives the resonance
    // through modulation 2, while the cutoff is driven by lfo1 alone and so still answers -1.
    canvas->setLinkingMacro (0);
    EXPECT_EQ (canvas->linkedModulation (filt, resonance), 2);
    EXPECT_EQ (canvas->linkedModulation (filt, filt.module->desc->paramIndex ("cutoff")), -1);
    // This point skips view(): the button stays in the corner of the component, 50 from the right
    // edge of its 1600 width, and does not move with pan or zoom. It exists only while linking,
    // which is why it is not in the table.
    EXPECT_EQ (canvas->findHit ({ 1600 - 50, 15 }), (Hit { Kind::stopLinking, -1, -1 }));
    // While linking, rings give way to the knob.
    EXPECT_EQ (canvas->findHit (view (knobCentre ("filt", "cutoff") - juce::Point<float> (0, 19.0f))).kind, Kind::knob);
    seen.insert (Kind::stopLinking);
    EXPECT_EQ ((int) seen.size(), ui::GraphCanvas::hitKindCount);
}

TEST_F (HitTest, TolerancesScaleWithTheZoomExceptChipKnobs)
{
    canvas->zoom = 0.5f;
    canvas->pan = { 30, 20 };
    const auto& amp = node ("amp");
    const int iAmp = nodeIndex ("amp");
    const auto chip = canvas->chipKnobs[0].centre;
    struct Case
    {
        const char* what;
        juce::Point<float> at;
        Kind kind;
    };
    // At zoom 0.5 a canvas unit is half a pixel. The port answers at 18 units, 9 pixels, and no
    // longer at 22, 11 pixels, so its reach is fixed on screen. The chip knob's reach is fixed in
    // canvas units, between 14 and 16; if it grew as the zoom shrinks, 16 would still hit. The
    // miss falls through to the lane behind it.
    const Case cases[] = {
        { "18 units off the output port", *amp.output + juce::Point<float> (18, 0), Kind::outputPort },
        { "22 units off the output port", *amp.output + juce::Point<float> (0, -22), Kind::none },
        { "14 units from a chip knob", chip + juce::Point<float> (14, 0), Kind::chipKnob },
        { "16 units from a chip knob", chip + juce::Point<float> (0, 16), Kind::lane },
    };
    for (const auto& c : cases)
    {
        const auto h = canvas->findHit (view (c.at));
        EXPECT_EQ (h.kind, c.kind) << c.what;
        if (c.kind == Kind::outputPort)
        {
            EXPECT_EQ (h.node, iAmp) << c.what;
        }
    }
}

TEST_F (HitTest, OverviewFoldsNodePartsAndHidesModulationCables)
{
    const auto& filt = node ("filt");
    const auto& seq = node ("seq1");
    const auto& amp = node ("amp");
    const auto modCable = canvas->modulationPath (0);
    const auto cableMiddle = modCable.getPointAlongPath (modCable.getLength() * 0.5f);
    const auto cable = canvas->cablePath (4);
    struct Case
    {
        const char* what;
        juce::Point<float> at;
        Hit plain, folded;
    };
    const int iFilt = nodeIndex ("filt"), iSeq = nodeIndex ("seq1"), iAmp = nodeIndex ("amp");
    // In the overview a knob, step, display or switch answers as its node's header with no part
    // index, while ports, lanes and audio cables answer as before. The centre of the step area is
    // 0.5 * 16 = column 8. Nothing lies behind the middle of the modulation cable, so hiding it
    // gives none.
    const Case cases[] = {
        { "knob", amp.cells[0].bounds.getCentre(), { Kind::knob, iAmp, 0 }, { Kind::nodeHeader, iAmp, -1 } },
        { "step", seq.stepsArea->getCentre(), { Kind::step, iSeq, 8 }, { Kind::nodeHeader, iSeq, -1 } },
        { "filter display", filt.filterArea->getCentre(), { Kind::filterResponse, iFilt, -1 }, { Kind::nodeHeader, iFilt, -1 } },
        { "switch", amp.bypassButton->getCentre(), { Kind::bypassButton, iAmp, -1 }, { Kind::nodeHeader, iAmp, -1 } },
        { "port", *amp.output, { Kind::outputPort, iAmp, 0 }, { Kind::outputPort, iAmp, 0 } },
        { "lane", canvas->lanes[1].bounds.getTopLeft() + juce::Point<float> (2, 2), { Kind::lane, -1, 1 }, { Kind::lane, -1, 1 } },
        { "audio cable", cable.getPointAlongPath (cable.getLength() / 2), { Kind::cable, -1, 4 }, { Kind::cable, -1, 4 } },
        { "modulation cable", cableMiddle, { Kind::modulationCable, -1, 0 }, { Kind::none, -1, -1 } },
    };
    for (const auto& c : cases)
    {
        canvas->overview = false;
        EXPECT_EQ (canvas->hitAt (view (c.at)), c.plain) << c.what;
        canvas->overview = true;
        EXPECT_EQ (canvas->hitAt (view (c.at)), c.folded) << c.what;
    }
    // The loop leaves the overview on, and the checks below are about the normal view.
    canvas->overview = false;

    // Hidden modulation cables: only the selected (or else highlighted) module's own are hit.
    processor->viewSettings().setHideModulationCables (true);
    EXPECT_EQ (canvas->findHit (view (cableMiddle)).kind, Kind::none);
    ui::Selection lfo;
    lfo.kind = 1;
    // The node index serves as the module index here, which holds as long as voice modules take
    // the same positions in the node list as in the voice chain.
    lfo.target = { 0, 0, nodeIndex ("lfo1") };
    canvas->highlightedModule = lfo;
    EXPECT_EQ (canvas->findHit (view (cableMiddle)).kind, Kind::modulationCable);
    ui::Selection other = lfo;
    other.target.module = nodeIndex ("smp");
    // lfo1 is still highlighted, yet its cable is no longer hit: a selection replaces the
    // highlight instead of adding to it. Selecting filt brings the cable back, because a module's
    // own cables include those arriving at it.
    canvas->setSelection (other);
    EXPECT_EQ (canvas->findHit (view (cableMiddle)).kind, Kind::none);
    other.target.module = iFilt;
    canvas->setSelection (other);
    EXPECT_EQ (canvas->findHit (view (cableMiddle)).kind, Kind::modulationCable);
}

TEST_F (HitTest, LaterNodesAnswerFirstAndNoPatchAnswersNone)
{
    // Two nodes on one another: the later one in the list is drawn on top and answers.
    auto& nodes = canvas->nodes;
    const int a = nodeIndex ("smp"), b = nodeIndex ("amp");
    canvas->moveNodeTo (nodes[(size_t) a], { 5000, 5000 });
    canvas->moveNodeTo (nodes[(size_t) b], { 5000, 5000 });
    // The point is 5 in from the shared left edge and 100 down, on both nodes. Taking the larger
    // index keeps the check independent of the order in which the patch lists them.
    EXPECT_EQ (canvas->findHit (view ({ 5005, 5100 })).node, std::max (a, b));

    // Copied before the patch goes, because clearing it empties the lanes. The same point answered
    // as a lane while the patch was loaded, so the empty hit afterwards shows that nothing stale
    // is left to find.
    const auto laneCentre = canvas->lanes[0].bounds.getCentre();
    canvas->setPatch (nullptr, false);
    EXPECT_TRUE (canvas->nodes.empty());
    EXPECT_TRUE (canvas->lanes.empty());
    EXPECT_EQ (canvas->findHit (view (laneCentre)), Hit {});
    EXPECT_EQ (canvas->indexOfModule ("amp"), -1);
}
} // namespace
} // namespace kt::test
