/*
 * Calls the canvas's gesture handlers directly with computed points and checks the number each one
 * writes to a parameter. The fixture loads the same patch for every test; helpers turn a step,
 * level or decibel figure into a point in the node's drawn area, the handler turns the point back
 * into a value, and the test reads it by parameter name. Written values stay until the next write,
 * so later cases in a test can see what earlier ones left.
 */
#include "GraphTestSupport.h"

#include <cmath>

namespace kt::test
{
namespace
{
// What the gestures write lands in the processor's patch through its live setter; the tests
// read it back there.
struct GestureTest : GraphFixture
{
    void SetUp() override
    {
        GraphFixture::SetUp();
        load (patchText (R"({"id": "seq1", "type": "seq"}, {"id": "rows", "type": "seq", "params": {"quantize": true}},
                           {"id": "sh", "type": "shapes"}, {"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter"},
                           {"id": "out", "type": "output"})",
                         R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})",
                         R"({"from": "seq1", "to": "osc1.pitch", "amount": 12}, {"from": "rows", "to": "filt.cutoff", "amount": 1},
                            {"from": "sh", "to": "filt.resonance", "amount": 0.5})",
                         R"("fx": [{"id": "mb", "type": "multiband"}])"));
    }
    ui::GraphCanvas::Node& mutableNode (const char* id) { return canvas->nodes[(size_t) nodeIndex (id)]; }
    // Uses the node's own target, so one call serves both voice modules and the multiband effect.
    // Nodes keep the layout they were built with, and references from mutableNode are held across
    // these calls.
    void set (const char* id, const char* param, float v)
    {
        processor->setParameterValue (node (id).target.target, node (id).module->desc->paramIndex (param), v);
    }
    // column counts from 0: column 6 lands at 6.5 / 16 of the width, the middle of step7.
    // heightFromTop may lie outside 0..1 to point past an edge.
    juce::Point<float> stepPoint (const char* id, float column, float heightFromTop)
    {
        const auto s = *node (id).stepsArea;
        return { s.getX() + s.getWidth() * (column + 0.5f) / 16.0f, s.getY() + s.getHeight() * heightFromTop };
    }
};

TEST_F (GestureTest, SequencerBarsFollowScaleAndQuantize)
{
    // u = 4.4 / 12 above the middle line.
    const float at44 = (1.0f - 4.4f / 12.0f) / 2.0f;
    struct Case
    {
        const char* what;
        float scale, quantize, heightFromTop;
        bool zero;
        float semitones;
    };
    // A height h from the top means 1 - 2h octaves, so at44 (0.3167) is 0.3667. Free, it is stored
    // as 0.37; in semitones, 4.4 rounds to 4; in minor, 4.4 lies between 3 and 5 and 5 is nearer.
    const Case cases[] = {
        { "top of the row: an octave up", 0, 0, 0.0f, false, 12.0f },
        { "bottom: an octave down", 0, 0, 1.0f, false, -12.0f },
        { "above the row is held to the top", 0, 0, -0.5f, false, 12.0f },
        { "free values keep two decimals", 0, 0, at44, false, 12.0f * 0.37f },
        { "zero flag", 0, 0, 0.1f, true, 0.0f },
        { "minor scale: the nearest note", 2, 0, at44, false, 5.0f },
        { "quantized to semitones", 0, 1, at44, false, 4.0f },
    };
    for (const auto& c : cases)
    {
        set ("seq1", "scale", c.scale);
        set ("seq1", "quantize", c.quantize);
        auto& seq = mutableNode ("seq1"); // built in bar mode, before these settings
        ASSERT_FALSE (seq.noteRows);
        canvas->setStepFromPoint (seq, c.zero, stepPoint ("seq1", 6, c.heightFromTop));
        EXPECT_NEAR (value ("seq1", "step7") * 12.0f, c.semitones, 1e-4) << c.what;
    }
}

// Row n stands for 12 - n semitones, from +12 at the top through 0 at row 12, which makes 25 rows;
// row 5 gives 7.
TEST_F (GestureTest, SequencerNoteRowsWriteTheRowsNote)
{
    auto& rows = mutableNode ("rows");
    ASSERT_TRUE (rows.noteRows);
    ASSERT_EQ (rows.rowCount, 25);
    const float rowHeight = rows.stepsArea->getHeight() / 25.0f;
    for (auto [row, semitones] : { std::pair { 0, 12 }, std::pair { 12, 0 }, std::pair { 24, -12 }, std::pair { 5, 7 } })
    {
        canvas->setStepFromPoint (rows, false, { rows.stepsArea->getX() + 3, rows.stepsArea->getY() + rowHeight * ((float) row + 0.5f) });
        EXPECT_NEAR (value ("rows", "step1") * 12.0f, (float) semitones, 1e-4) << row;
    }
    // Without the zero flag this corner is row 0 and would write an octave up.
    canvas->setStepFromPoint (rows, true, rows.stepsArea->getTopLeft());
    EXPECT_FLOAT_EQ (value ("rows", "step1"), 0.0f);
}

// The first flag marks a press, which puts the selected shape and a level in the anchor column.
// Without it the call is a drag, which fills the columns after the anchor with ties, shape 9. The
// second flag empties the step.
TEST_F (GestureTest, ShapeStepsPressDragAndTie)
{
    auto& sh = mutableNode ("sh");
    const auto& area = *sh.stepsArea;
    auto shape = [this] (int column) { return (int) std::lround (value ("sh", "shape" + juce::String (column + 1))); };
    auto level = [this] (int column) { return value ("sh", "level" + juce::String (column + 1)); };
    auto heightPoint = [&] (int column, float g) {
        return juce::Point<float> (area.getX() + area.getWidth() * ((float) column + 0.5f) / 16.0f,
                                   area.getY() + 6.0f + (1.0f - g) * (area.getHeight() - 12.0f));
    };
    canvas->selectedShape["sh"] = 4; // swell
    for (int c = 0; c < 16; ++c)
        set ("sh", ("shape" + juce::String (c + 1)).toRawUTF8(), 1.0f);

    canvas->setShapeStep (sh, true, false, heightPoint (3, 0.6f));
    EXPECT_EQ (shape (3), 4);
    EXPECT_NEAR (level (3), 0.6f, 1e-6);
    canvas->setShapeStep (sh, false, false, heightPoint (6, 0.3f));
    EXPECT_EQ (shape (3), 4);
    for (int c : { 4, 5, 6 })
        EXPECT_EQ (shape (c), 9) << c;
    EXPECT_EQ (shape (7), 1);
    // Dragging back from column 6 to 4 shortens the tie: 5 and 6 become the swell, not the shape 1
    // they held before the drag.
    canvas->setShapeStep (sh, false, false, heightPoint (4, 0.3f));
    EXPECT_EQ (shape (4), 9);
    EXPECT_EQ (shape (5), 4);
    EXPECT_EQ (shape (6), 4);
    EXPECT_EQ (shape (7), 1);
    // Left of the anchor: nothing changes.
    canvas->setShapeStep (sh, false, false, heightPoint (1, 0.3f));
    EXPECT_EQ (shape (1), 1);

    struct Case
    {
        float g;
        int shape;
        float level;
    };
    // A level of 0.03 empties the step, and -1 skips the level check there. Others round to
    // hundredths, 0.045 to 0.05, and 1.4 is held at 1.
    for (auto c : { Case { 0.03f, 0, -1.0f }, Case { 0.045f, 4, 0.05f }, Case { 0.555f, 4, 0.56f }, Case { 1.4f, 4, 1.0f } })
    {
        set ("sh", "shape10", 1.0f);
        canvas->setShapeStep (sh, true, false, heightPoint (9, c.g));
        EXPECT_EQ (shape (9), c.shape) << c.g;
        if (c.level >= 0.0f)
        {
            EXPECT_NEAR (level (9), c.level, 1e-6) << c.g;
        }
    }
    canvas->setShapeStep (sh, false, true, heightPoint (9, 0.8f));
    EXPECT_EQ (shape (9), 0);
}

TEST_F (GestureTest, FilterResponseDrag)
{
    auto& filt = mutableNode ("filt");
    const auto& area = *filt.filterArea;
    struct Case
    {
        float fx, fy;
        float cutoff, resonance;
    };
    // Cutoff follows 20 * 1000^fx and then snaps: 0.3 gives 158.9, stored as 160, and 0.6 gives
    // 1261.9, stored as 1250. Resonance is measured from the bottom and kept to hundredths. Points
    // outside the area are held to its edges.
    const Case cases[] = {
        { 0.3f, 0.5f, 160.0f, 0.5f }, { 1.0f, 1.0f, 20000.0f, 1.0f }, { 1.5f, -0.3f, 20000.0f, 0.0f },
        { 0.0f, 0.333f, 20.0f, 0.33f }, { 0.6f, 0.1f, 1250.0f, 0.1f }, { 0.1f, 0.2f, 40.0f, 0.2f },
    };
    for (const auto& c : cases)
    {
        canvas->dragFilterResponse (filt, { area.getX() + area.getWidth() * c.fx, area.getY() + area.getHeight() * (1.0f - c.fy) });
        EXPECT_FLOAT_EQ (value ("filt", "cutoff"), c.cutoff) << c.fx;
        EXPECT_NEAR (value ("filt", "resonance"), c.resonance, 1e-6) << c.fy;
    }
}

TEST_F (GestureTest, CompressorThresholdsStayADecibelApart)
{
    auto& mb = mutableNode ("mb");
    const auto& area = *mb.compressorArea;
    auto xAt = [&] (float dB) { return area.getX() + area.getWidth() * (dB + 60.0f) / 60.0f; };
    set ("mb", "mid_below", -40.0f);
    set ("mb", "mid_above", -20.0f);
    struct Case
    {
        const char* what;
        int item;
        float dB;
        const char* param;
        float expected;
    };
    // The order matters, because the cases share the thresholds. The second leaves mid_below at
    // -21, one under mid_above at -20; the third then stops at -21 + 1 = -20. Run on its own from
    // -40, it would stop at -39. Values round to half decibels, so -33.3 becomes -33.5.
    const Case cases[] = {
        { "lower moves freely", 2, -33.3f, "mid_below", -33.5f },
        { "lower stops a decibel under the upper", 2, -5.0f, "mid_below", -21.0f },
        { "upper stops a decibel over the lower", 3, -50.0f, "mid_above", -20.0f },
        { "upper at most 0 dB", 3, 12.0f, "mid_above", 0.0f },
        { "low band's lower at least -60 dB", 4, -80.0f, "low_below", -60.0f },
        { "high band's upper, to half decibels", 1, -12.2f, "high_above", -12.0f },
    };
    for (const auto& c : cases)
    {
        canvas->dragCompressorThreshold (mb, c.item, xAt (c.dB));
        EXPECT_FLOAT_EQ (value ("mb", c.param), c.expected) << c.what;
    }
}
} // namespace
} // namespace kt::test
