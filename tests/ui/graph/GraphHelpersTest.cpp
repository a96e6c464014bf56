/*
 * Checks the graph view's free functions and small value types without building a canvas or a
 * processor. Most tests feed a table of inputs to one function and compare the result with a
 * figure worked out by hand. Where a function needs modules or macros, the test parses a small
 * patch first and stops if the parser reports errors, since the later lookups would mean nothing.
 */
#include "GraphTestSupport.h"

#include <cmath>
#include <limits>

namespace kt::test
{
namespace
{
using ui::Selection;

// chain is 0 for the voice, 1 for the master effects and 2 for a send bus; send matters only for
// the last.
Selection module (int chain, int send, int index, int extra = 0)
{
    Selection s;
    s.kind = 1;
    s.target = { chain, send, index };
    s.extra = extra;
    return s;
}

Selection macro (int index)
{
    Selection s;
    s.kind = 2;
    s.macro = index;
    return s;
}

// The kind decides which fields count: none for an empty selection, the macro index for a macro,
// the target for a module. extra is left out of the comparison, and send counts only on a send
// bus. A kind the comparison does not know is unequal even to itself.
TEST (SelectionTest, EqualityFollowsTheKind)
{
    Selection unusedFields;
    unusedFields.target = { 2, 3, 4 };
    unusedFields.macro = 7;
    Selection oddKind;
    oddKind.kind = 5;

    struct Case
    {
        const char* what;
        Selection a, b;
        bool equal;
    };
    const Case cases[] = {
        { "nothing equals nothing whatever the other fields", Selection {}, unusedFields, true },
        { "same voice module", module (0, 0, 2), module (0, 9, 2, 5), true },
        { "other voice module", module (0, 0, 2), module (0, 0, 3), false },
        { "same master effect, send ignored", module (1, 0, 1), module (1, 4, 1), true },
        { "same effect of another send bus", module (2, 0, 1), module (2, 1, 1), false },
        { "same effect of the same send bus", module (2, 1, 1), module (2, 1, 1, 8), true },
        { "voice and master effect", module (0, 0, 1), module (1, 0, 1), false },
        { "same macro", macro (3), macro (3), true },
        { "other macro", macro (3), macro (2), false },
        { "module and macro", module (0, 0, 0), macro (-1), false },
        { "unknown kinds never", oddKind, oddKind, false },
    };
    // Both directions are tried so that a rule looking at only the left operand's kind would show
    // up.
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.a == c.b, c.equal) << c.what;
        EXPECT_EQ (c.b == c.a, c.equal) << c.what;
    }
}

ParamDesc numberParam (float lo, float hi)
{
    return makeNumberParam ("x", "", "", lo, hi, lo);
}

TEST (ParamRangeTest, MapsEveryKindOfParameter)
{
    // One entry would span 0..0, a range with no width that cannot be mapped to 0..1, so the
    // expected end is 1.
    auto oneChoice = makeChoiceParam ("mode", { "only" }, 0, "");
    auto choices = makeChoiceParam ("mode", { "a", "b", "c", "d" }, 0, "");
    auto toggle = makeToggleParamOn ("on", "");
    auto hertz = numberParam (20.0f, 20000.0f);
    hertz.scale = 1;
    auto offsetTime = numberParam (1.0f, 60000.0f);
    offsetTime.scale = 1;
    offsetTime.logOffset = 10.0f;
    auto whole = numberParam (1.0f, 16.0f);
    whole.whole = true;

    struct Case
    {
        const char* what;
        ParamDesc param;
        double start, end, interval, middleValue;
    };
    // With an offset the log scale runs over value + 10, from 11 to 60010; its middle is sqrt(11 *
    // 60010) - 10, about 802.5, against 245 without the offset. Middle values such as 1.5 for a
    // choice show that the conversion itself does not snap to the interval.
    const Case cases[] = {
        { "a choice with one entry still spans 0..1", oneChoice, 0, 1, 1, 0.5 },
        { "a choice of four", choices, 0, 3, 1, 1.5 },
        { "a toggle", toggle, 0, 1, 1, 0.5 },
        { "log 20..20000: the middle is the geometric mean", hertz, 20, 20000, 0, std::sqrt (20.0 * 20000.0) },
        { "log with an offset", offsetTime, 1, 60000, 0, std::sqrt (11.0 * 60010.0) - 10.0 },
        { "whole numbers step by one", whole, 1, 16, 1, 8.5 },
        { "a plain number", numberParam (-1.0f, 1.0f), -1, 1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto range = ui::paramRange (c.param);
        EXPECT_DOUBLE_EQ (range.start, c.start) << c.what;
        EXPECT_DOUBLE_EQ (range.end, c.end) << c.what;
        EXPECT_DOUBLE_EQ (range.interval, c.interval) << c.what;
        EXPECT_NEAR (range.convertFrom0to1 (0.5), c.middleValue, 1e-6 * std::max (1.0, c.end)) << c.what;
        EXPECT_NEAR (range.convertTo0to1 (range.convertFrom0to1 (0.25)), 0.25, 1e-6) << c.what;
    }
    // The figure a knob at half way shows on a 20 Hz .. 20 kHz parameter.
    EXPECT_NEAR (ui::paramRange (hertz).convertFrom0to1 (0.5), 632.5, 0.1);
    // Out-of-range values stay on the knob's travel.
    EXPECT_DOUBLE_EQ (ui::paramRange (hertz).convertTo0to1 (5.0), 0.0);
    EXPECT_DOUBLE_EQ (ui::paramRange (hertz).convertTo0to1 (1.0e9), 1.0);
}

// A plain number gets a quarter of its span: -60..12 spans 72 and gives 18. A log parameter gets 2
// whatever its span, and the decibel gain gets 1, where a quarter of its 48 would be 12.
TEST (ModulationHelpersTest, DefaultAmountsByParameter)
{
    auto log = numberParam (20.0f, 20000.0f);
    log.scale = 1;
    auto gain = makeNumberParam ("gain", "dB", "", -24.0f, 24.0f, 0.0f);
    EXPECT_FLOAT_EQ (ui::defaultModAmount (log), 2.0f);
    EXPECT_FLOAT_EQ (ui::defaultModAmount (gain), 1.0f);
    EXPECT_FLOAT_EQ (ui::defaultModAmount (numberParam (0.0f, 1.0f)), 0.25f);
    EXPECT_FLOAT_EQ (ui::defaultModAmount (numberParam (-60.0f, 12.0f)), 18.0f);
}

// An LFO swings both ways unless its unipolar parameter is on, so the answer depends on the
// module's settings and not just its type. A name that matches nothing counts as bipolar.
TEST (ModulationHelpersTest, WhichSourcesSwingBothWays)
{
    const auto parsed = parsePatch (patchText (
        R"({"id": "osc1", "type": "osc"}, {"id": "env1", "type": "env"}, {"id": "lfo1", "type": "lfo"},
           {"id": "lfo2", "type": "lfo", "params": {"unipolar": true}}, {"id": "ramp1", "type": "ramp"},
           {"id": "sh1", "type": "shapes"}, {"id": "seq1", "type": "seq"}, {"id": "out", "type": "output"})",
        R"({"from": "osc1", "to": "out"})", {}, R"("macros": [{"id": "macro1", "name": "Bright", "value": 0.5}])"));
    ASSERT_TRUE (parsed.errors.isEmpty()) << parsed.errors.joinIntoString ("\n");

    const std::pair<const char*, bool> cases[] = {
        { "macro1", false }, { "velocity", false }, { "gate", false }, { "modwheel", false },
        { "key", true }, { "random", true }, { "bend", true },
        { "env1", false }, { "ramp1", false }, { "sh1", false }, { "lfo1", true }, { "lfo2", false },
        { "seq1", true }, { "nothing_by_that_name", true },
    };
    for (auto [source, bipolar] : cases)
    {
        PatchModulation m;
        m.from = source;
        EXPECT_EQ (ui::isBipolarModulation (parsed, m), bipolar) << source;
    }
}

// Beyond an end of the line the distance is to the end point: (-30, 40) is 50 from the origin, and
// (103, -4) is 5 from (100, 0).
TEST (CablePathTest, DistanceToCurvesAndSegments)
{
    juce::Path line;
    line.startNewSubPath (0.0f, 0.0f);
    line.lineTo (100.0f, 0.0f);
    const std::pair<juce::Point<float>, float> points[] = {
        { { 50.0f, 10.0f }, 10.0f }, { { -30.0f, 40.0f }, 50.0f }, { { 103.0f, -4.0f }, 5.0f }, { { 20.0f, 0.0f }, 0.0f },
    };
    for (auto [p, expected] : points)
        EXPECT_NEAR (ui::pathDistance (line, p), expected, 1e-4) << p.toString();
    // An empty path is infinitely far for practical purposes, so it cannot win a search for the
    // nearest cable.
    EXPECT_EQ (ui::pathDistance (juce::Path(), {}), std::numeric_limits<float>::max());

    // Both cable shapes pass through their ends; the audio cable leaves horizontally, the
    // modulation cable arrives from above.
    const juce::Point<float> a (0.0f, 0.0f), b (200.0f, 100.0f);
    for (const auto& path : { ui::audioCableCurve (a, b), ui::modulationCableCurve (a, b) })
    {
        EXPECT_NEAR (ui::pathDistance (path, a), 0.0f, 1e-3);
        EXPECT_NEAR (ui::pathDistance (path, b), 0.0f, 1e-3);
    }
    EXPECT_LT (ui::pathDistance (ui::audioCableCurve (a, b), { 8.0f, 0.0f }), 1.0f);
    EXPECT_LT (ui::pathDistance (ui::modulationCableCurve (a, b), { 200.0f, 95.0f }), 1.0f);
    // The point is 5 above b, and both curves end at b, so neither can be further away than 5.
    // Under 1 shows a curve coming down onto b; over 2 shows the audio cable coming in from the
    // side.
    EXPECT_GT (ui::pathDistance (ui::audioCableCurve (a, b), { 200.0f, 95.0f }), 2.0f);
}

// Rows cover two octaves, from +12 down to -12 with both ends included: 25 in semitones, and 2 * 7
// + 1 = 15 in a seven-note scale. noteRows also answers for the plain sequencer, although
// showsNoteRows says it draws none. Modules are indexed in the order the patch lists them.
TEST (SequencerRowsTest, RowsFollowTheScale)
{
    const auto parsed = parsePatch (patchText (
        R"({"id": "plain", "type": "seq"}, {"id": "quant", "type": "seq", "params": {"quantize": true}},
           {"id": "major", "type": "seq", "params": {"scale": "major"}},
           {"id": "minor", "type": "seq", "params": {"scale": "minor"}}, {"id": "out", "type": "output"})"));
    ASSERT_TRUE (parsed.errors.isEmpty()) << parsed.errors.joinIntoString ("\n");
    const auto& m = parsed.modules;
    EXPECT_FALSE (ui::showsNoteRows (m[0]));
    EXPECT_TRUE (ui::showsNoteRows (m[1]));
    EXPECT_TRUE (ui::showsNoteRows (m[2]));
    EXPECT_EQ (ui::noteRows (m[0]).size(), 25u);
    EXPECT_EQ (ui::noteRows (m[1]).size(), 25u);
    const auto major = ui::noteRows (m[2]);
    ASSERT_EQ (major.size(), 15u);
    EXPECT_EQ (major.front(), 12);
    EXPECT_EQ (major[1], 11);
    EXPECT_EQ (major[2], 9);
    EXPECT_EQ (major.back(), -12);
    const auto minor = ui::noteRows (m[3]);
    EXPECT_TRUE (std::find (minor.begin(), minor.end(), 3) != minor.end());
    EXPECT_TRUE (std::find (minor.begin(), minor.end(), 4) == minor.end());
}

// Indices below 0 take the first band's colour and those past the end take the last one's.
TEST (EqBandColourTest, BandsAreClamped)
{
    EXPECT_EQ (ui::eqBandColour (-3), 0xffff6a3du);
    EXPECT_EQ (ui::eqBandColour (0), 0xffff6a3du);
    EXPECT_EQ (ui::eqBandColour (5), 0xff3a74ffu);
    EXPECT_EQ (ui::eqBandColour (12), 0xffff4fb0u);
}

TEST (CapitalsTest, CapitalsAndTheLengthLimit)
{
    struct Case
    {
        const char* typed;
        int present, selected;
        const char* kept;
    };
    // The limit is 24 characters, and selected ones are about to be replaced, so the room is 24 -
    // (present - selected). With 20 present and 4 selected that is 8 and the typed text is cut to
    // ABCDEFGH. A text already over the limit, such as 30, leaves no room rather than a negative
    // amount.
    const Case cases[] = {
        { "reverb", 0, 0, "REVERB" },
        { "abcdefghijklmnopqrstuvwxyz1234", 0, 0, "ABCDEFGHIJKLMNOPQRSTUVWX" },
        { "abcdefghijkl", 20, 4, "ABCDEFGH" },
        { "x", 24, 0, "" },
        { "x", 30, 0, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::Capitals::filter (c.typed, c.present, c.selected), juce::String (c.kept)) << c.typed;
    // Letters beyond ASCII are capitalised whatever the process locale.
    EXPECT_EQ (ui::Capitals::filter (juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"), 0, 0), juce::String::fromUTF8 ("\xc3\x89T\xc3\x89"));
}
} // namespace
} // namespace kt::test
