/*
 * Checks the wording that the inspector functions give for modulation amounts, parameter values,
 * sequencer and shape steps and modulation sources, plus the rounding helper. Amounts, labels and
 * rounding are tested on bare descriptors or numbers, in tables of input and expected text. The
 * step and summary tests load a small JSON patch into a FakeEditorHost and pass its modules to the
 * functions. There setValue overwrites stored values after loading, so that counts outside the
 * normal range also reach the text code.
 */
#include "ui/panels/InspectorText.h"

#include "support/FakeEditorHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kt::ui
{
namespace
{
// The minimum is passed twice, as the lower bound and as the default. That is harmless for
// amounts, which depend on unit, range, scale and kind.
ParamDesc numberParam (const juce::String& unit, float min, float max, int scale = 0, int kind = Number)
{
    auto p = makeNumberParam ("x", unit, {}, min, max, min);
    p.scale = scale;
    p.kind = kind;
    return p;
}

// The reference points into the patch held by the host, so the host must outlive it. The text has
// to define at least one module, since front() on an empty list is undefined.
PatchModule& moduleOf (test::FakeEditorHost& host, const juce::String& text)
{
    host.load (text);
    return host.state.patch.modules.front();
}

// Writes straight into the value slot, with no clamping. The function returns void because
// ASSERT_GE needs it; a failed lookup leaves only this helper, and the calling test runs on with
// the old value.
void setValue (PatchModule& m, const juce::String& id, float v)
{
    const int i = m.desc->paramIndex (id);
    ASSERT_GE (i, 0) << id;
    m.values[(size_t) i] = v;
}
} // namespace

// Semitone amounts are printed as they are. On the logarithmic range an amount counts octaves and
// is shown as a share of the whole: 3 of 10 octaves gives +30 %, and -0.25 gives -2.5 %. On a
// linear range 0.25 is simply +25 %. One decimal is kept below ten (4.56 becomes 4.6) and none
// above (-12.3 becomes -12). Zero and NaN both read as +0.
TEST (InspectorText, ModulationAmounts)
{
    const auto semitones = numberParam ("st", -24.0f, 24.0f);
    const auto cutoff = numberParam ("Hz", 20.0f, 20480.0f, 1, Frequency); // ten octaves
    const auto linear = numberParam ("", 0.0f, 1.0f);
    const auto pitchInHz = numberParam ("st", 20.0f, 20480.0f, 1, Frequency); // a frequency reads as a share
    const struct
    {
        const ParamDesc* param;
        float amount;
        const char* text;
    } cases[] = {
        { &semitones, 0.5f, "+0.5 st" }, { &semitones, 1.0f, "+1 st" },   { &semitones, -2.0004f, "-2 st" },
        { &semitones, 0.0f, "+0 st" },   { &cutoff, -0.25f, "-2.5 %" },   { &cutoff, 3.0f, "+30 %" },
        { &cutoff, 0.0f, "+0 %" },       { &linear, 0.25f, "+25 %" },     { &linear, -0.123f, "-12 %" },
        { &linear, 0.0456f, "+4.6 %" },  { &pitchInHz, 1.0f, "+10 %" },
        { &linear, std::numeric_limits<float>::quiet_NaN(), "+0 %" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatModAmount (*c.param, c.amount), juce::String (c.text)) << c.amount;
}

TEST (InspectorText, ValueLabelsNeverShowNonFiniteValues)
{
    // A toggle counts as on from 0.5 upwards: 0.5 reads On while 0.2 reads Free. The words depend
    // on the parameter, Whole and Free for quantize, On and Off for retrig.
    const auto quantize = makeToggleParamOff ("quantize", {});
    const auto retrig = makeToggleParamOn ("retrig", {});
    const auto level = makeNumberParam ("level", "", {}, 0.0f, 1.0f, 0.5f);
    const struct
    {
        const ParamDesc* param;
        float value;
        const char* text;
    } cases[] = {
        { &quantize, 1.0f, "Whole" }, { &quantize, 0.2f, "Free" }, { &retrig, 0.5f, "On" }, { &retrig, 0.0f, "Off" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (paramValueLabel (*c.param, c.value), juce::String (c.text));

    // Out of range and not finite read as the value the engine plays: the clamped one, the
    // default for a value that has none.
    EXPECT_EQ (paramValueLabel (level, std::numeric_limits<float>::infinity()), paramValueLabel (level, 1.0f));
    EXPECT_EQ (paramValueLabel (level, -std::numeric_limits<float>::infinity()), paramValueLabel (level, 0.0f));
    EXPECT_EQ (paramValueLabel (level, 7.0f), paramValueLabel (level, 1.0f));
    EXPECT_EQ (paramValueLabel (level, std::numeric_limits<float>::quiet_NaN()), paramValueLabel (level, 0.5f));
    EXPECT_FALSE (paramValueLabel (level, std::numeric_limits<float>::quiet_NaN()).containsIgnoreCase ("nan"));
}

TEST (InspectorText, SequencerStepNumbers)
{
    test::FakeEditorHost host;
    auto& seq = moduleOf (host, R"({"name": "S", "modules": [{"id": "seq1", "type": "seq", "params": {"steps": 8,
        "step1": 0, "step2": 0.58333333, "step3": -0.41666667}}, {"id": "out", "type": "output"}], "connections": []})");
    // With quantize on, a step value is a fraction of twelve semitones: 0.58333333 * 12 = 7 and
    // -0.41666667 * 12 = -5. With it off the same values read as hundredths, +58 and -42. The step
    // count is held to 1..16, so 0 gives one number and 40 gives sixteen, and halves go to the
    // even side: 2.5 shows two, 3.5 shows four.
    const struct
    {
        float quantize, steps;
        const char* numbers;
        bool semitones;
    } cases[] = {
        { 1.0f, 8.0f, "0 +7 -5 0 0 0 0 0", true },  { 0.0f, 8.0f, "0 +58 -42 0 0 0 0 0", false },
        { 1.0f, 0.0f, "0", true },                  { 1.0f, 40.0f, "0 +7 -5 0 0 0 0 0 0 0 0 0 0 0 0 0", true },
        { 1.0f, 2.5f, "0 +7", true },               { 1.0f, 3.5f, "0 +7 -5 0", true },
    };
    for (const auto& c : cases)
    {
        setValue (seq, "quantize", c.quantize);
        setValue (seq, "steps", c.steps);
        // The reader keeps values in range; the count clamps on its own for hand-set values too.
        bool semitones = ! c.semitones;
        EXPECT_EQ (sequencerStepsText (seq, semitones), juce::String (c.numbers)) << c.quantize << " " << c.steps;
        // The flag went in as the opposite of the expected value, so this passes only if the call
        // really wrote it.
        EXPECT_EQ (semitones, c.semitones);
    }

}

TEST (InspectorText, ShapeStepEntries)
{
    test::FakeEditorHost host;
    auto& shapes = moduleOf (host, R"({"name": "S", "modules": [{"id": "sh", "type": "shapes", "params": {"steps": 4}},
        {"id": "out", "type": "output"}], "connections": []})");
    // The level is printed only for the last two entries: shapes 9 and 0 read as bare signs. Shape
    // 2.5 rounds to the even 2 and reads decay; rounding up would give 3, the ramp up of the entry
    // before it.
    const float shape[] = { 9.0f, 0.0f, 3.0f, 2.5f }, level[] = { 0.3f, 0.7f, 0.5f, 1.0f };
    for (int k = 0; k < 4; ++k)
    {
        setValue (shapes, "shape" + juce::String (k + 1), shape[k]);
        setValue (shapes, "level" + juce::String (k + 1), level[k]);
    }
    EXPECT_EQ (shapeStepsText (shapes), "~, -, ramp up 50, decay 100");
}

TEST (InspectorText, ModSourceSummary)
{
    test::FakeEditorHost host;
    host.load (R"({"name": "S", "modules": [{"id": "lfo1", "type": "lfo"}, {"id": "filter1", "type": "filter"},
        {"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "out"}],
        "modulations": [{"from": "lfo1", "to": "filter1.cutoff", "amount": 1}, {"from": "lfo1", "to": "osc1.pitch", "amount": 1}]})");
    const auto& patch = host.state.patch;
    // The first module is lfo1, which has two modulations. The summary names one target behind the
    // arrow and counts the other as +1.
    const auto summary = describeModSources (patch, patch.modules[0]);
    EXPECT_TRUE (summary.startsWith (utf8 ("\xe2\x86\x92 "))) << summary;
    EXPECT_TRUE (summary.endsWith (" +1")) << summary;
    // A module that drives nothing names its kind and its first choice.
    const auto filter = describeModSources (patch, patch.modules[1]);
    EXPECT_TRUE (filter.startsWith ("Filter")) << filter;
    EXPECT_TRUE (filter.contains (utf8 (" \xc2\xb7 "))) << filter;
}

// Ties go to the even neighbour on both sides of zero, so 2.5 and 3.5 part ways to 2 and 4. NaN
// must give 0, because converting it to int directly is undefined.
TEST (InspectorText, RoundingHalvesToEven)
{
    const struct
    {
        double in;
        int out;
    } cases[] = { { 2.5, 2 }, { 3.5, 4 }, { -2.5, -2 }, { 0.49, 0 }, { std::numeric_limits<double>::quiet_NaN(), 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (roundHalfEven (c.in), c.out) << c.in;
}
} // namespace kt::ui
