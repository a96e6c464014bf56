/*
 * Paints the canvas into images and checks single pixels or counts of a colour in small areas,
 * then checks what painting relies on: emphasis, bus links, the import of samples and the cached
 * node images. The pixel tests run at scale 1 and 2 and share one pattern: load a patch, move the
 * point of interest to a known view position with at(), take a shot, and turn canvas points into
 * image pixels with the same scale. The model tests run once and read the canvas's state directly,
 * some of them after painting. Colours that come from blending are compared with a small
 * tolerance, flat ones exactly.
 */
#include "PaintTestSupport.h"

#include "dsp/import/AudioImport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <stdexcept>

namespace kt::test
{
namespace
{
// A small voice: oscillator into filter into output, an LFO on the cutoff, a loose noise
// source and a macro on the oscillator's level.
juce::String smallPatch (const juce::String& oscExtra = {})
{
    // oscExtra is pasted into osc1's object right after its type, so text that adds a property
    // must begin with a comma. Tests count on the order here: connection 0 is osc1 into filt,
    // modulation 0 is lfo1 into the cutoff.
    return patchText (R"({"id": "osc1", "type": "osc")" + oscExtra + R"(},
                         {"id": "filt", "type": "filter"},
                         {"id": "out", "type": "output"},
                         {"id": "lfo1", "type": "lfo"},
                         {"id": "noise1", "type": "noise"})",
                      R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})",
                      R"({"from": "lfo1", "to": "filt.cutoff", "amount": 1}, {"from": "m1", "to": "osc1.level", "amount": 0.2})",
                      R"("macros": [{"id": "m1", "name": "Bright"}])");
}

// Runs each of its tests once per display scale, so an offset that forgets to multiply by the
// scale fails at 2 even if it passes at 1.
class GraphPaintPixels : public PaintFixture, public ::testing::WithParamInterface<float>
{
protected:
    float scale() const { return GetParam(); }
    juce::Image shot() { return snapshotOf (*canvas, scale()); }
    // Sets the view by hand; a canvas point p shows at p x zoom + pan. At zoom 1 a pan of (40, 40)
    // minus a node's top left therefore puts that corner at view (40, 40).
    void at (float zoom, juce::Point<float> pan)
    {
        canvas->userMovedView = true;
        canvas->zoom = zoom;
        canvas->pan = pan;
    }
};

TEST_P (GraphPaintPixels, BackgroundAndGridDots)
{
    load (patchText (R"({"id": "out", "type": "output"})"));
    // The dots' centres on pixel centres: canvas (24 k, 24 j) lands on view (24 k + 0.5, ...).
    at (1.0f, { 0.5f, 0.5f });
    const auto image = shot();
    const float s = scale();
    // A grid point far from every node, the help line and the buttons.
    const auto dotPixel = juce::Point<int> ((int) ((24.0f * 4 + 0.5f) * s), (int) ((24.0f * 20 + 0.5f) * s));
    EXPECT_EQ (argbAt (image, dotPixel.x, dotPixel.y), 0xff141414u);
    // Half a grid step, 12 units, away on both axes lies midway between dots, so the plain
    // background must show.
    EXPECT_EQ (argbAt (image, dotPixel.x + (int) (12 * s), dotPixel.y + (int) (12 * s)), 0xff0b0b0bu);
}

TEST_P (GraphPaintPixels, GridStopsBelowNinePixels)
{
    load (patchText (R"({"id": "out", "type": "output"})"));
    struct Case
    {
        float zoom;
        bool dots;
    };
    // The limit is on the distance between dots in view pixels: 24 x 0.375 is exactly 9 and still
    // draws them, 24 x 0.37 is 8.88 and does not.
    for (const auto c : { Case { 0.375f, true }, Case { 0.37f, false } })
    {
        at (c.zoom, { 4000.0f, 4000.0f }); // the patch far off screen
        const auto image = shot();
        const auto empty = juce::Rectangle<int> (50, 60, 300, 300) * scale();
        // Anything lighter than the background there is a (smoothed) dot.
        const int plain = countColour (image, empty, 0xff0b0b0b);
        // With the nodes out of the way, a pixel that is not plain background must come from the
        // grid. Fewer plain pixels than the area holds means dots.
        EXPECT_EQ (plain < empty.getWidth() * empty.getHeight(), c.dots) << "zoom " << c.zoom;
    }
}

TEST_P (GraphPaintPixels, AccentRingAroundAChangedKnob)
{
    load (smallPatch());
    at (1.0f, { 0.0f, 0.0f });
    const auto& osc = node ("osc1");
    const int levelParam = osc.module->desc->paramIndex ("level");
    const ui::GraphCanvas::Cell* cell = nullptr;
    for (const auto& c : osc.cells)
        if (c.param == levelParam)
            cell = &c;
    ASSERT_NE (cell, nullptr);
    // The knob's centre is 23 units below its cell's top. This pan brings it to view (300, 250),
    // with room around it for the ring and the chip.
    at (1.0f, juce::Point<float> (300.0f, 250.0f) - juce::Point<float> (cell->bounds.getCentreX(), cell->bounds.getY() + 23.0f));
    const juce::Point<float> centre (cell->bounds.getCentreX(), cell->bounds.getY() + 23.0f);
    // The ring has radius 21, 2 units wide, outside every knob arc (which end at 18.5 or so).
    const auto probe = pixel (centre + juce::Point<float> (-21.0f, 0.0f), scale());
    const auto before = shot();
    // No accent may be there beforehand, or the check after the change would prove nothing.
    EXPECT_EQ (countColour (before, { probe.x - 1, probe.y - 1, 3, 3 }, 0xffffd400, 8), 0);
    canvas->setChangedValues ({ { "osc1.level", "0.80" } });
    const auto after = shot();
    EXPECT_GT (countColour (after, { probe.x - 1, probe.y - 1, 3, 3 }, 0xffffd400, 8), 0);
    // And its chip above the knob.
    const auto chip = pixel (centre + juce::Point<float> (0.0f, -32.0f), scale());
    EXPECT_GT (countColour (after, { chip.x - 3, chip.y - 3, 6, 6 }, 0xffffd400, 8), 0);
    // The scale is part of the name, so the second run does not overwrite the first one's picture.
    saveArtefact (after, "changed-knob-x" + juce::String ((int) scale()));
}

TEST_P (GraphPaintPixels, BypassVeilDarkensTheBody)
{
    for (bool bypass : { false, true })
    {
        // The patch is loaded anew for each state, so the node has to be looked up after this and
        // not once before the loop.
        load (patchText (juce::String (R"({"id": "filt", "type": "filter", "bypass": )") + (bypass ? "true" : "false") + "}, "
                         + R"({"id": "out", "type": "output"})"));
        const auto& filt = node ("filt");
        at (1.0f, juce::Point<float> (40.0f, 40.0f) - filt.bounds.getTopLeft());
        const auto image = shot();
        // A spot of plain body low in the node: below the cells, off the outline.
        const auto spot = pixel (filt.bounds.getBottomRight() - juce::Point<float> (10.0f, 6.0f), scale());
        const auto c = image.getPixelAt (spot.x, spot.y);
        if (bypass)
        {
            // 0xff161616 under 0x9e0b0b0b: 22 x (1 - 0.62) + 11 x 0.62, about 15.
            EXPECT_NEAR (c.getRed(), 15, 1);
            EXPECT_NEAR (c.getGreen(), 15, 1);
        }
        else
        {
            // Without the veil nothing is blended here, so the body's colour is compared exactly.
            EXPECT_EQ (c.getARGB(), 0xff161616u);
        }
    }
}

TEST_P (GraphPaintPixels, SelectionDimsUnrelatedNodes)
{
    load (smallPatch());
    const auto& noise = node ("noise1");
    at (1.0f, juce::Point<float> (40.0f, 40.0f) - noise.bounds.getTopLeft());
    const auto spot = pixel (noise.bounds.getBottomRight() - juce::Point<float> (10.0f, 6.0f), scale());
    // Taken before the selection, to show that the spot starts as plain body and that the later
    // change comes from the dimming.
    EXPECT_EQ (argbAt (shot(), spot.x, spot.y), 0xff161616u);
    // No cable or modulation joins noise1 to the filter, which makes it unrelated.
    canvas->setSelection (node ("filt").target);
    // Drawn at 0.4 over the canvas: 11 + (22 - 11) x 0.4, about 15.
    const auto dimmed = shot().getPixelAt (spot.x, spot.y);
    EXPECT_NEAR (dimmed.getRed(), 15, 1);
}

TEST_P (GraphPaintPixels, MissingSampleFileShowsNotFoundInRedAndAnEmptyDisplay)
{
    load (patchText (R"({"id": "smp", "type": "sample", "file": "/nonexistent/folder/kick.wav"}, {"id": "out", "type": "output"})"));
    // The missing file is known from the load on, before anything is painted.
    ASSERT_EQ (canvas->missingFiles.count ("/nonexistent/folder/kick.wav"), 1u);
    const auto& smp = node ("smp");
    ASSERT_TRUE (smp.sourceArea.has_value());
    at (1.0f, juce::Point<float> (40.0f, 40.0f) - smp.bounds.getTopLeft());
    const auto image = shot();
    saveArtefact (image, "sample-missing-x" + juce::String ((int) scale()));
    const auto area = *smp.sourceArea;
    const auto prev = ui::GraphCanvas::sourceChipRect (smp, 4), next = ui::GraphCanvas::sourceChipRect (smp, 5);
    // The file name is written between source chips 4 and 5, so the row is the gap from the right
    // edge of one to the left edge of the other.
    const auto nameRow = juce::Rectangle<float> (prev.getRight(), prev.getY(), next.getX() - prev.getRight(), prev.getHeight());
    const auto toPixels = [this] (juce::Rectangle<float> r) {
        return juce::Rectangle<int>::leftTopRightBottom (pixel (r.getTopLeft(), scale()).x, pixel (r.getTopLeft(), scale()).y,
                                                        pixel (r.getBottomRight(), scale()).x, pixel (r.getBottomRight(), scale()).y);
    };
    // The tolerance of 40 lets smoothed letter edges count as red; one such pixel is enough.
    EXPECT_GT (countColour (image, toPixels (nameRow), 0xffff1f1f, 40), 0);
    // No waveform: nothing yellow in the display (only the two white marks).
    EXPECT_EQ (countColour (image, toPixels (area.reduced (3.0f)), 0xffffd400, 40), 0);
}

TEST_P (GraphPaintPixels, WavetableOutOfRangeDrawsBlack)
{
    load (patchText (R"({"id": "wt", "type": "wavetable"}, {"id": "out", "type": "output"})"));
    const auto& wt = node ("wt");
    ASSERT_TRUE (wt.sourceArea.has_value());
    at (1.0f, juce::Point<float> (40.0f, 40.0f) - wt.bounds.getTopLeft());
    // Stays within the upper 60 % of the source area and 4 units inside its edges, so that frame
    // and controls do not enter the count.
    const auto display = wt.sourceArea->withHeight (wt.sourceArea->getHeight() * 0.6f).reduced (4.0f);
    const auto rect = juce::Rectangle<int>::leftTopRightBottom (pixel (display.getTopLeft(), scale()).x, pixel (display.getTopLeft(), scale()).y,
                                                               pixel (display.getBottomRight(), scale()).x, pixel (display.getBottomRight(), scale()).y);
    // The table number is past the forty tables: the display stays black.
    Patch shown = processor->currentPatch().patch;
    // Written straight into a copy of the patch: module 0 is the wavetable, and the processor's
    // own patch keeps its value.
    shown.modules[0].values[0] = 99.0f;
    canvas->setPatch (&shown, false);
    const auto image = shot();
    // The count has to equal the whole area, so a single pixel of a drawn wave would fail it.
    EXPECT_EQ (countColour (image, rect, 0xff050505), rect.getWidth() * rect.getHeight());
}

TEST_P (GraphPaintPixels, SingleSectionDrawsNoEffectsRow)
{
    load (smallPatch());
    at (0.6f, { 20.0f, 20.0f });
    // A copy, because the canvas's own list is cut short and then emptied below.
    auto lanes = canvas->lanes;
    ASSERT_GE (lanes.size(), 2u);
    canvas->lanes.assign (lanes.begin(), lanes.begin() + 1);
    const auto one = shot();
    canvas->lanes.clear();
    const auto none = shot();
    int differing = 0;
    for (int y = 0; y < one.getHeight(); ++y)
        for (int x = 0; x < one.getWidth(); ++x)
            differing += one.getPixelAt (x, y) != none.getPixelAt (x, y) ? 1 : 0;
    // One lane and no lane must give the same picture, pixel for pixel: with a single section
    // there is nothing to frame or to link.
    EXPECT_EQ (differing, 0);
    canvas->lanes = lanes;
    // With its lanes back the canvas has links again, so the sameness above came from the short
    // list and not from a patch without links.
    EXPECT_FALSE (canvas->busLinks().empty());
}

TEST_P (GraphPaintPixels, SequencerStepsPastTheCountAreFaint)
{
    // All sixteen steps are set to 1, so each bar has full height and the bars can differ in
    // strength alone. The count of 5 makes steps 6 to 16 the faint ones.
    juce::String steps;
    for (int i = 1; i <= 16; ++i)
        steps << ", \"step" << i << "\": 1";
    load (patchText (R"({"id": "seq1", "type": "seq", "params": {"steps": 5)" + steps + R"(}}, {"id": "out", "type": "output"})"));
    const auto& seq = node ("seq1");
    ASSERT_TRUE (seq.stepsArea.has_value());
    ASSERT_FALSE (seq.noteRows);
    at (1.0f, juce::Point<float> (40.0f, 40.0f) - seq.bounds.getTopLeft());
    const auto image = shot();
    const auto s = *seq.stepsArea;
    // The columns share what is left after 3 units of margin on both sides.
    const float colW = (s.getWidth() - 6.0f) / 16.0f;
    // Half way up each full bar (from the zero line to the top of the plot).
    auto barPixel = [&] (int step) {
        const float x = s.getX() + 3.0f + ((float) step + 0.5f) * colW;
        // The plot lies 12 units inside the area at top and bottom, with its zero line half way
        // down. A quarter of the way down is thus the middle of a full upward bar.
        const float y = s.getY() + 12.0f + (s.getHeight() - 24.0f) * 0.25f;
        const auto p = pixel ({ x, y }, scale());
        return image.getPixelAt (p.x, p.y);
    };
    const auto colour = ui::nodeColour (seq);
    for (int step = 0; step < 16; ++step)
    {
        // The alphas are 217/255, about 0.85, for steps that play and 51/255 = 0.2 for the rest.
        // Step indexes start at 0, so 0 to 4 are the five that play.
        const float alpha = step < 5 ? (float) 0xd9 / 255.0f : (float) 0x33 / 255.0f;
        // The bar's blue mixed with the display's background, whose blue is 5. A blue of 255 would
        // give about 218 for a playing step and 55 for a faint one.
        const float expected = (float) colour.getBlue() * alpha + 5.0f * (1.0f - alpha);
        EXPECT_NEAR ((float) barPixel (step).getBlue(), expected, 3.0f) << "step " << step + 1;
    }
}

TEST_P (GraphPaintPixels, HiddenModulationCablesKeepTheFocusedOnes)
{
    load (smallPatch());
    const auto path = canvas->modulationPath (0); // lfo1 into filt.cutoff
    ASSERT_FALSE (path.isEmpty());
    const auto middle = path.getPointAlongPath (path.getLength() * 0.5f);
    at (1.0f, juce::Point<float> (400.0f, 300.0f) - middle);
    // A modulation cable has the colour of its source, so the LFO's colour is what to look for.
    const auto blue = ui::nodeColour (node ("lfo1")).getARGB();
    auto cableShows = [&] {
        const auto image = shot();
        const auto p = pixel (middle, scale());
        // Looks at 9 x 9 pixels around the cable's middle and accepts near colours, since a thin
        // smoothed line rarely fills a pixel with its exact colour.
        return countColour (image, { p.x - 4, p.y - 4, 9, 9 }, blue, 40) > 0;
    };
    struct Case
    {
        const char* name;
        bool hide;
        const char* selected;
        bool shows;
    };
    // Hiding leaves the cables of the selected module, whether it sends or receives the
    // modulation; selecting a module outside the route brings nothing back.
    const Case cases[] = {
        { "cables shown", false, nullptr, true },
        { "cables hidden, nothing focused", true, nullptr, false },
        { "cables hidden, the target selected", true, "filt", true },
        { "cables hidden, the source selected", true, "lfo1", true },
        { "cables hidden, an unrelated module selected", true, "noise1", false },
    };
    for (const auto& c : cases)
    {
        processor->viewSettings().setHideModulationCables (c.hide);
        canvas->setSelection (c.selected != nullptr ? node (c.selected).target : ui::Selection {});
        EXPECT_EQ (cableShows(), c.shows) << c.name;
    }
    // Put back by hand, as the flag belongs to the processor's view settings and not to the
    // canvas.
    processor->viewSettings().setHideModulationCables (false);
}

TEST_P (GraphPaintPixels, AudioCablesFadeOnlyBesideAnotherFocus)
{
    load (smallPatch());
    const auto path = canvas->cablePath (0); // osc1 into filt
    ASSERT_FALSE (path.isEmpty());
    const auto middle = path.getPointAlongPath (path.getLength() * 0.5f);
    at (1.0f, juce::Point<float> (400.0f, 300.0f) - middle);
    const auto colour = ui::nodeColour (node ("osc1"));
    // The cable's core at its middle: the brightest red there over the source colour's red is
    // the strength the cable is drawn at (the dark background adds at most 0.03).
    auto strengthAtMiddle = [&] {
        const auto image = shot();
        const auto p = pixel (middle, scale());
        int brightest = 0;
        // The brightest of 3 x 3 pixels is taken so that the cable's core is met even when its
        // middle falls between two pixels.
        for (int y = p.y - 1; y <= p.y + 1; ++y)
            for (int x = p.x - 1; x <= p.x + 1; ++x)
                brightest = std::max (brightest, (int) image.getPixelAt (x, y).getRed());
        return (float) brightest / (float) colour.getRed();
    };
    struct Case
    {
        const char* name;
        const char* selected;
        float strength;
    };
    // Selecting either end leaves the cable at full strength. The tolerance of 0.05 also takes in
    // the little that the background adds to the faded one.
    const Case cases[] = {
        { "nothing selected", nullptr, 1.0f },
        { "its source selected", "osc1", 1.0f },
        { "its target selected", "filt", 1.0f },
        { "an unrelated module selected", "noise1", 0.25f },
    };
    for (const auto& c : cases)
    {
        canvas->setSelection (c.selected != nullptr ? node (c.selected).target : ui::Selection {});
        EXPECT_NEAR (strengthAtMiddle(), c.strength, 0.05f) << c.name;
    }
    canvas->setSelection ({});
}

TEST_P (GraphPaintPixels, LinkingBannerAndEmptyPatchHint)
{
    // An empty voice: the dashed hint box left of the output node, in the accent.
    load (patchText (R"({"id": "out", "type": "output"})"));
    canvas->fitView();
    const auto hint = canvas->emptyHintViewBounds();
    ASSERT_FALSE (hint.isEmpty());
    auto image = shot();
    // A strip 2 pixels high across the box's top edge, ending 10 pixels short of both corners. The
    // hint's bounds are already in view pixels, so the display scale is all that is applied.
    const auto top = juce::Rectangle<float> (hint.getX() + 10.0f, hint.getY() - 1.0f, hint.getWidth() - 20.0f, 2.0f);
    // The tolerance is wide because a thin dashed line is smoothed into the background; finding
    // one accent pixel is enough.
    EXPECT_GT (countColour (image, (top * scale()).getSmallestIntegerContainer(), 0xffffd400, 120), 0);
    saveArtefact (image, "empty-patch-x" + juce::String ((int) scale()));

    // Linking a macro tints the top 34 px red and takes the help line's place.
    load (smallPatch());
    const auto helpRow = (juce::Rectangle<int> (14, 8, 808, 16) * scale());
    // Counts the pixels that are not background as ink, which shows that the help line was there
    // before the linking began.
    const int helpInkBefore = (helpRow.getWidth() * helpRow.getHeight()) - countColour (shot(), helpRow, 0xff0b0b0b, 3);
    EXPECT_GT (helpInkBefore, 0);
    canvas->setLinkingMacro (0);
    image = shot();
    const auto band = image.getPixelAt ((int) (300 * scale()), (int) (30 * scale()));
    // The point at height 30 is inside the 34-pixel band. On the grey background red and green are
    // equal, so a clear lead of red can only be the tint.
    EXPECT_GT (band.getRed(), band.getGreen() + 8);
    const auto button = canvas->getLocalBounds().toFloat();
    // Samples the right end of the band, 100 pixels in from the edge, where red must be well above
    // the background's 11.
    const auto done = image.getPixelAt ((int) ((button.getWidth() - 100.0f) * scale()), (int) (18 * scale()));
    EXPECT_GT (done.getRed(), 40);
    saveArtefact (image, "linking-x" + juce::String ((int) scale()));
    canvas->setLinkingMacro (-1);
}

// Names the runs x1 and x2, to match the endings of the saved pictures.
INSTANTIATE_TEST_SUITE_P (Scales, GraphPaintPixels, ::testing::Values (1.0f, 2.0f),
                          [] (const auto& info) { return "x" + std::to_string ((int) info.param); });

// For tests that do not take their display scale from a parameter; each runs once.
class GraphPaintModel : public PaintFixture
{
};

TEST_F (GraphPaintModel, EmphasisFollowsSelectionHighlightsAndLinking)
{
    load (smallPatch());
    const int osc = nodeIndex ("osc1"), filt = nodeIndex ("filt"), lfo = nodeIndex ("lfo1"), noise = nodeIndex ("noise1"), out = nodeIndex ("out");
    struct Expect
    {
        // One node's expected emphasis. A case lists the nodes that matter to it and leaves the
        // others unchecked.
        int node;
        bool focus, related, dimmed;
    };
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::vector<Expect> expect;
    };
    // Writes the fields directly and clears all four, so that nothing from the previous case can
    // decide the next one.
    auto reset = [this] {
        canvas->selection = {};
        canvas->highlightedModule = {};
        canvas->highlightedRoutes.clear();
        canvas->linkingMacro = -1;
    };
    ui::Selection macro;
    macro.kind = 2;
    macro.macro = 0;
    // Nodes joined to the focus by a cable or a modulation stay undimmed, as osc1 and lfo1 do for
    // the filter. For the macro, osc1 is the related node because the macro drives its level.
    // Highlighted routes override this: with route 0 lit just its two ends stay bright, and the
    // selected noise1 keeps its focus but is dimmed. The patch has routes 0 and 1, so 7 and -2
    // match no node, yet the list is not empty and everything dims.
    const std::vector<Case> cases = {
        { "nothing selected", [] {}, { { osc, false, false, false }, { noise, false, false, false } } },
        { "filter selected",
          [&] { canvas->selection = node ("filt").target; },
          { { filt, true, false, false }, { osc, false, false, false }, { lfo, false, false, false }, { noise, false, false, true } } },
        { "filter highlighted from outside",
          [&] { canvas->highlightedModule = node ("filt").target; },
          { { filt, true, false, false }, { noise, false, false, true } } },
        { "macro selected",
          [&] { canvas->selection = macro; },
          { { osc, false, true, false }, { filt, false, false, true } } },
        { "a highlighted modulation decides alone",
          [&] {
              canvas->selection = node ("noise1").target;
              canvas->highlightedRoutes = { 0 };
          },
          { { lfo, false, false, false }, { filt, false, false, false }, { noise, true, false, true }, { osc, false, false, true } } },
        { "only invalid highlighted modulations dim everything",
          [&] { canvas->highlightedRoutes = { 7, -2 }; },
          { { lfo, false, false, true }, { filt, false, false, true }, { out, false, false, true } } },
        { "linking a macro dims nothing by the selection",
          [&] {
              canvas->selection = node ("filt").target;
              canvas->linkingMacro = 0;
          },
          { { noise, false, false, false } } },
    };
    for (const auto& c : cases)
    {
        reset();
        c.setUp();
        for (const auto& e : c.expect)
        {
            const auto got = ui::nodeEmphasis (*canvas, e.node);
            EXPECT_EQ (got.focus, e.focus) << c.name << ", node " << e.node;
            EXPECT_EQ (got.related, e.related) << c.name << ", node " << e.node;
            EXPECT_EQ (got.dimmed, e.dimmed) << c.name << ", node " << e.node;
        }
    }
    reset();
    // The LFO's one route, into the cutoff, is enough for its output to count as used.
    EXPECT_TRUE (ui::nodeEmphasis (*canvas, lfo).outputInUse);
}

TEST_F (GraphPaintModel, BusLinksAndViewButtons)
{
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})", R"({"from": "osc1", "to": "out"})", {},
                     R"("fx": [{"id": "rev", "type": "reverb"}], "sends": [{"id": "space", "fx": []}])"));
    const auto links = canvas->busLinks();
    // Two links for the master chain with its one effect, and two for the send row, whose effect
    // list is empty.
    ASSERT_EQ (links.size(), 4u);
    // Voices -> reverb -> master; then the send row: to its "+ Effect" slot, then its return.
    EXPECT_TRUE (links[0].toPort);
    EXPECT_FALSE (links[0].fromPort);
    EXPECT_TRUE (links[1].fromPort);
    EXPECT_FALSE (links[1].toPort);
    EXPECT_EQ (links[1].to.x, canvas->lanes[1].bounds.getX());
    EXPECT_EQ (links[2].to.x, canvas->addEffectButtons[0].getX());
    EXPECT_TRUE (links[2].toPort);
    EXPECT_FALSE (links[2].fromPort);
    // A stub has no length: both of its ends are the same point, on the right edge of the "+
    // Effect" slot.
    EXPECT_TRUE (links[3].stub);
    EXPECT_TRUE (links[3].fromPort);
    EXPECT_EQ (links[3].from, links[3].to);
    EXPECT_EQ (links[3].from.x, canvas->addEffectButtons[0].getRight());

    struct Case
    {
        int width, height, index;
        juce::Rectangle<float> bounds;
    };
    // At a width of 836 the row ends 12 from the right edge, at 824, and button 2 is the last: 824
    // - 26 = 798. Buttons 1 and 0 lie 30 and 60 further left, 3 and 4 at 96 and 126. The tops are
    // 574 - 36 = 538. A width of 20 would put the right end at 8, so the lower bound of 12 is
    // used: button 2 at 12 - 26 = -14, button 4 at -14 - 126 = -140.
    const Case cases[] = {
        { 836, 574, 0, { 738, 538, 26, 26 } }, { 836, 574, 1, { 768, 538, 26, 26 } }, { 836, 574, 2, { 798, 538, 26, 26 } },
        { 836, 574, 3, { 702, 538, 26, 26 } }, { 836, 574, 4, { 672, 538, 26, 26 } },
        { 20, 18, 2, { -14, -16, 26, 26 } }, // a tiny canvas places them from right = 12, top = -16
        { 20, 18, 4, { -140, -16, 26, 26 } },
    };
    for (const auto& c : cases)
    {
        canvas->setSize (c.width, c.height);
        EXPECT_EQ (canvas->viewButtonBounds (c.index), c.bounds) << c.width << " wide, button " << c.index;
    }
}

TEST_F (GraphPaintModel, SampleFilesAreImportedAfterTheSyncNeverByPaint)
{
    // A short WAV beside the test's home; a second path that does not exist.
    const auto wav = home.folder.getChildFile ("hit.wav");
    {
        juce::WavAudioFormat format;
        // The writer takes over the stream. Both end with this block, which completes the WAV's
        // header and closes the file before its path is used.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // 4800 samples at 48000 Hz are a tenth of a second.
        juce::AudioBuffer<float> buffer (1, 4800);
        for (int i = 0; i < 4800; ++i)
            buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        writer->writeFromAudioSampleBuffer (buffer, 0, 4800);
    }
    const auto path = wav.getFullPathName();
    // If the file were in the cache already, the checks further down would say nothing about when
    // it is imported.
    ASSERT_EQ (cachedAudioFile (path), nullptr);
    // The patch reaches the canvas only (the engine, which imports its own files, never sees it).
    load (patchText (R"({"id": "smp", "type": "sample"}, {"id": "out", "type": "output"})"));
    Patch shown = processor->currentPatch().patch;
    shown.modules[0].file = path;
    canvas->setPatch (&shown, true);
    // The file exists, so the sync must not list it as missing even though it has not been decoded
    // yet.
    EXPECT_TRUE (canvas->missingFiles.empty());
    // Painting right after the sync reads only the cache: nothing is decoded yet.
    (void) snapshotOf (*canvas, 1.0f);
    EXPECT_EQ (cachedAudioFile (path), nullptr);
    // The import posted by the sync runs on the message loop, through the import's checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_NE (cachedAudioFile (path), nullptr);
    // The changed patch is local to this test, so the canvas is given the processor's own again
    // before it ends.
    canvas->setPatch (&processor->currentPatch().patch, true);
}

TEST_F (GraphPaintModel, AFailedDrawingLeavesStateAndMeasureWhole)
{
    load (smallPatch());
    // Starts from zero, so that a positive cost afterwards shows that the time was still taken
    // when the painting threw.
    canvas->paintCost = 0.0;
    juce::Image image (juce::Image::ARGB, 836, 574, true);
    {
        juce::Graphics g (image);
        // The overlay is drawn in the middle of the paint, when the view transform and the clip
        // are already set on the graphics context.
        canvas->pendingOverlay = [] (juce::Graphics&) { throw std::runtime_error ("drawing failed"); };
        EXPECT_THROW (canvas->paint (g), std::runtime_error);
        // Back at the caller's state: no view transform, no rounded clip.
        g.setColour (juce::Colours::red);
        // Uses the same context after the exception. The square reaches pixel (0, 0) only if the
        // transform is undone, and a rounded clip left in place would cut off just this corner.
        g.fillRect (0, 0, 1, 1);
    }
    EXPECT_EQ (argbAt (image, 0, 0), 0xffff0000u);
    EXPECT_GT (canvas->paintCost, 0.0);
    // The overlay is gone although it failed, so the next paint does not run into it again.
    EXPECT_FALSE ((bool) canvas->pendingOverlay);
}

TEST_F (GraphPaintModel, ImagesAreKeptOrRedrawnByScaleAndBudget)
{
    load (smallPatch());
    const auto& osc = node ("osc1");
    const int index = nodeIndex ("osc1");
    int draws = 0;
    // Counts how often the node is really drawn, which tells a new rendering from a reused image.
    const ui::GraphCanvas::Overlay draw = [this, index, &draws] (juce::Graphics& g) {
        ++draws;
        canvas->drawNode (g, index);
    };
    struct Case
    {
        const char* name;
        float renderedAt, shownAt;
        int budget;
        float scaleAfter;
        int drawsAfter;
    };
    // The ratio of the shown to the stored scale decides: 1.5 is still stretched, 1.6 is too much
    // and is drawn anew if the budget has a drawing left. The new image takes the shown scale, but
    // no more than 3, so a scale of 4 is stretched from 3.
    const Case cases[] = {
        { "kept at a ratio of exactly 1.5", 1.0f, 1.5f, 1, 1.0f, 0 },
        { "redrawn at 1.6 when the budget allows", 1.0f, 1.6f, 1, 1.6f, 1 },
        { "kept, resampled, with no budget left", 1.0f, 1.6f, 0, 1.0f, 0 },
        { "physical 4 is drawn at 3", 1.0f, 4.0f, 1, 3.0f, 1 },
    };
    for (const auto& c : cases)
    {
        ui::GraphCanvas::NodeImage entry;
        canvas->renderModuleImage (entry, draw, osc.bounds, c.renderedAt);
        ASSERT_TRUE (entry.trimmed.isValid()) << c.name;
        // The first rendering above has called draw as well and must not be counted.
        draws = 0;
        int budget = c.budget;
        juce::Image target (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (target);
        // No scale is passed to drawModuleImage itself; the transform on the graphics context is
        // where it shows.
        g.addTransform (juce::AffineTransform::scale (c.shownAt));
        canvas->drawModuleImage (g, entry, draw, budget, osc.bounds);
        EXPECT_FLOAT_EQ (entry.scale, c.scaleAfter) << c.name;
        EXPECT_EQ (draws, c.drawsAfter) << c.name;
    }

    // A drawing that leaves every pixel clear has no trimmed image.
    ui::GraphCanvas::NodeImage blank;
    canvas->renderModuleImage (blank, [] (juce::Graphics&) {}, osc.bounds, 1.0f);
    EXPECT_FALSE (blank.trimmed.isValid());
    // Empty but up to date: an image without content still counts as rendered.
    EXPECT_FALSE (blank.stale);
}
// While the view moves, nodes are blitted from their images. A live value that moves one knob
// must redraw that knob's area into the node's image and nothing else: no other node, no full
// re-render, and the repaired image must match a fresh rendering pixel for pixel.
TEST_F (GraphPaintModel, LiveValueRepairsOnlyItsCellInAMovingView)
{
    // The route from velocity is what gives amp's gain a live value of its own that the display
    // can follow.
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"})",
                     R"({"from": "velocity", "to": "amp.gain", "amount": 0.5})"));
    canvas->fitView();
    const int amp = nodeIndex ("amp");
    const int gain = node ("amp").module->desc->paramIndex ("gain");
    const auto cell = std::find_if (node ("amp").cells.begin(), node ("amp").cells.end(), [gain] (const auto& c) { return c.param == gain; });
    ASSERT_NE (cell, node ("amp").cells.end());
    // Live values are stored in the parameter's own units; the range turns a knob position from 0
    // to 1 into them.
    const auto range = ui::paramRange (node ("amp").module->desc->params[(size_t) gain]);
    auto& display = processor->displaySnapshot();
    display.voiceActive.store (1);
    auto setLive = [&] (double position) { display.voiceParams[amp][gain].store ((float) range.convertFrom0to1 (position)); };

    std::vector<juce::Rectangle<int>> repaints;
    // Collects the areas the canvas asks to have repainted. An empty rectangle stands for the
    // whole canvas, which the cases call wholeCanvas.
    canvas->onRepaint = [&repaints] (juce::Rectangle<int> area) { repaints.push_back (area); };
    juce::Image target (juce::Image::ARGB, 836, 574, true);
    auto paint = [&] {
        juce::Graphics g (target);
        canvas->paint (g);
    };

    struct Case
    {
        const char* what;
        ui::GraphCanvas::DragMode mode;
        // recorded says whether node images exist and so must note what went stale. wholeCanvas
        // says whether the repaint covers everything, as it does once the view or a node is really
        // moving.
        bool moved, animating;
        bool recorded, wholeCanvas;
    };
    const Case cases[] = {
        { "a pan under way", ui::GraphCanvas::dragPan, true, false, true, true },
        { "a node move under way", ui::GraphCanvas::dragMoveNode, true, false, true, true },
        { "a pan pressed, not yet moved", ui::GraphCanvas::dragPan, false, false, true, false },
        { "a view animation", ui::GraphCanvas::dragNone, false, true, true, true },
        { "at rest: no images", ui::GraphCanvas::dragNone, false, false, false, false },
    };
    // The five cases start at 0.2 to 0.6 and jump by 0.3, so even the last one ends at 0.9, inside
    // the knob's range.
    double position = 0.1;
    for (const auto& c : cases)
    {
        position += 0.1;
        canvas->dragMode = c.mode;
        canvas->dragMoved = c.moved;
        canvas->zoomAnimating = c.animating;
        // Images from the previous case would carry their dirty areas and scale into this one.
        canvas->nodeImages.clear();
        if (c.recorded)
        {
            canvas->prepareModuleImages();
            canvas->dragMoved = true; // the first paint of the gesture renders every image
            paint();
            // Back to the case's own state: a pan that was pressed but not moved has images too,
            // yet its repaint must cover just the cell.
            canvas->dragMoved = c.moved;
        }
        setLive (position);
        canvas->pollLiveDisplays(); // takes the value in
        setLive (position + 0.3);
        // The first poll may ask for a repaint of its own; just the jump that follows is measured.
        repaints.clear();
        canvas->pollLiveDisplays();
        ASSERT_EQ (repaints.size(), 1u) << c.what << ": one cell moved, one repaint";
        EXPECT_EQ (repaints[0].isEmpty(), c.wholeCanvas) << c.what;
        if (! c.wholeCanvas)
        {
            // Repaint areas are in view pixels while cells are in canvas units, so the cell goes
            // through the view transform and is rounded outwards.
            const auto cellInView = cell->bounds.transformedBy (canvas->viewTransform()).getSmallestIntegerContainer();
            EXPECT_TRUE (repaints[0].contains (cellInView)) << c.what;
        }
        for (int i = 0; i < (int) canvas->nodeImages.size(); ++i)
        {
            const auto& dirty = canvas->nodeImages[(size_t) i].dirtyAreas;
            // Other nodes' images must stay untouched, and with no images in use there is nothing
            // to mark.
            if (i != amp || ! c.recorded)
            {
                EXPECT_TRUE (dirty.isEmpty()) << c.what << ": node " << i;
                continue;
            }
            // Node-relative canvas units: the cell's area with the margin the frame asks for.
            const auto relative = cell->bounds.translated (-node ("amp").bounds.getX(), -node ("amp").bounds.getY());
            EXPECT_EQ (dirty.getNumRectangles(), 1) << c.what;
            EXPECT_TRUE (dirty.getBounds().contains (relative)) << c.what;
            // The margin around the cell may be 16 units at most; a larger area would mean that
            // more than the knob is redrawn.
            EXPECT_TRUE (relative.expanded (16.0f).contains (dirty.getBounds())) << c.what;
        }
        if (! c.recorded || ! (c.moved || c.animating))
            continue; // a pressed pan still paints nodes directly

        // The paint repairs the image in place; the result is what a full rendering gives.
        auto& entry = canvas->nodeImages[(size_t) amp];
        // A real copy is needed, as a plain juce::Image copy shares its pixels and would change
        // along with the repair.
        const auto before = entry.image.createCopy();
        // The same pixel store after the paint shows that the image was repaired in place and not
        // replaced by a new one.
        const auto* pixels = entry.image.getPixelData();
        paint();
        EXPECT_EQ (entry.image.getPixelData(), pixels) << c.what << ": not rendered anew";
        EXPECT_TRUE (entry.dirtyAreas.isEmpty()) << c.what;
        ui::GraphCanvas::NodeImage fresh;
        // Rendered at the entry's own scale, otherwise the two images would differ in size and
        // could not be compared pixel by pixel.
        canvas->renderModuleImage (fresh, [this, amp] (juce::Graphics& g) { canvas->drawNode (g, amp); }, node ("amp").bounds, entry.scale);
        ASSERT_EQ (fresh.image.getBounds(), entry.image.getBounds());
        // Two counts with different aims: differing compares the repaired image with the fresh one
        // and must be 0, changed compares it with the state before and must not be.
        int changed = 0, differing = 0;
        juce::Rectangle<int> changedArea;
        for (int y = 0; y < fresh.image.getHeight(); ++y)
            for (int x = 0; x < fresh.image.getWidth(); ++x)
            {
                if (entry.image.getPixelAt (x, y) != fresh.image.getPixelAt (x, y))
                    ++differing;
                if (entry.image.getPixelAt (x, y) != before.getPixelAt (x, y))
                {
                    ++changed;
                    changedArea = changedArea.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : changedArea.getUnion ({ x, y, 1, 1 });
                }
            }
        EXPECT_EQ (differing, 0) << c.what;
        EXPECT_GT (changed, 0) << c.what << ": the knob shows the new value";
        // Node images have a border of 60 units, so a cell 20 units from the node's left edge
        // starts at (20 + 60) x scale in the image. The allowed area is the cell plus the 16-unit
        // margin, also scaled.
        const auto cellPixels = (cell->bounds.translated (60.0f - node ("amp").bounds.getX(), 60.0f - node ("amp").bounds.getY()) * entry.scale)
                                    .expanded (16.0f * entry.scale);
        EXPECT_TRUE (cellPixels.contains (changedArea.toFloat())) << c.what << ": nothing changed outside the cell";
    }
}

} // namespace
} // namespace kt::test
