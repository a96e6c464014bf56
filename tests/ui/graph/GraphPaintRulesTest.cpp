/*
 * Checks the pure rules behind the graph's painting: the labels, chip positions, scale factors and
 * curve values that paint code would otherwise hide in pixels. Nothing is drawn; each test calls
 * free functions from ui or dsp and compares what they return. Most tests walk a local table of
 * inputs and expected results, streaming the input or a case name into the failure message so the
 * failing row can be found. The tests share no mutable state, so they can run in any order.
 */
#include "PaintTestSupport.h"

#include "dsp/blocks/DisplayCurves.h"
#include "dsp/blocks/EqBandBank.h"
#include "patch/TempoDivisions.h"

namespace kt::test
{
namespace
{
// Spelled as UTF-8 bytes and wrapped in CharPointer_UTF8 because a plain char literal given to
// juce::String is expected to be ASCII. The spaces on both sides are part of the separator.
const juce::String dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// The tolerance grows with the loaded value but has a floor: 1000 allows a drift of 0.05 and not
// 0.5, while 0.5 still gets 0.0001. A purely relative 0.01 % would allow only 0.00005 there and
// report the third row as changed.
TEST (GraphPaintRules, ValueChangedFromTheLoadedPatch)
{
    struct Case
    {
        float value, loaded;
        bool changed;
    };
    const Case cases[] = {
        { 1000.05f, 1000.0f, false }, // 0.005 % off a loaded 1000 is still grey
        { 1000.5f, 1000.0f, true },   // 0.05 % off is accent
        { 0.5f + 0.00009f, 0.5f, false }, // a loaded 0.5 tolerates 0.0001
        { 0.5f + 0.00012f, 0.5f, true },
        { -1000.5f, -1000.0f, true },
        { 0.0f, 0.0f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::differsFromLoaded (c.value, c.loaded), c.changed) << c.value << " against " << c.loaded;
}

// The knee reaches 3 dB to either side of the threshold. At the threshold itself the input is 3 dB
// into it, so the reduction is (1 - 1/4) * 3 * 3 / (2 * 6) = 0.5625 dB. Well above the knee the
// plain line applies: -18 + 12 / 4 = -15.
TEST (GraphPaintRules, CompressorTransferWithSoftKnee)
{
    struct Case
    {
        float input, threshold, ratio, output;
    };
    const Case cases[] = {
        { -6.0f, -18.0f, 4.0f, -15.0f },      // 12 dB over the threshold keeps a quarter
        { -18.0f, -18.0f, 4.0f, -18.5625f },  // inside the knee: -18 - 0.75 * 9 / 12
        { -21.0f, -18.0f, 4.0f, -21.0f },     // the knee's lower end
        { -30.0f, -18.0f, 4.0f, -30.0f },
        { -6.0f, -18.0f, 1.0f, -6.0f },       // ratio 1 compresses nothing
        { -6.0f, -18.0f, 0.5f, -6.0f },       // nor does a ratio below 1
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ui::compressorOutputDb (c.input, c.threshold, c.ratio), c.output, 1.0e-4) << c.input << " at ratio " << c.ratio;
}

// The rows pin rounding and limits as well as wording. Cycle counts are held to 1 to 8, and a
// pitch too low for a note falls back to the window in milliseconds. Frames count from 1: 0.25 *
// 63 = 15.75 rounds to 16 and is shown as 17. The mono-below value is a choice index, not a
// frequency, so 2 reads as 120 Hz.
TEST (GraphPaintRules, PreviewLabels)
{
    struct Case
    {
        juce::String got, expected;
    };
    const Case cases[] = {
        { ui::scopeWindowLabel (true, 3.0f, 20.0f, 440.0f), "3 cycles" + dot + "A4" },
        { ui::scopeWindowLabel (true, 0.0f, 20.0f, 440.0f), "1 cycle" + dot + "A4" },
        { ui::scopeWindowLabel (true, 12.0f, 20.0f, 261.63f), "8 cycles" + dot + "C4" },
        { ui::scopeWindowLabel (true, 3.0f, 20.0f, 1.0f), "20 ms" }, // no note sounded yet
        { ui::scopeWindowLabel (false, 3.0f, 12.6f, 440.0f), "13 ms" },
        { ui::resonatorLabel (7.0f), "GUITAR BODY" + dot.trimEnd() + " fixed" },
        { ui::resonatorLabel (-1.0f), "BAR" + dot.trimEnd() + " tuned" },
        { ui::resonatorLabel (1.0f), "BELL" + dot.trimEnd() + " tuned" },
        { ui::resonatorLabel (4.0f), "VIOLIN BODY" + dot.trimEnd() + " fixed" },
        { ui::pitchLabel (440.0f), "A4" + dot + "440 Hz" },
        { ui::pitchLabel (1234.0f), "D#6" + dot + "1.23 kHz" },
        { ui::noteName (60), "C4" },
        { ui::noteName (0), "C-1" },
        { ui::frameLabel (0.25f), "FRAME 17 / 64" },
        { ui::frameLabel (0.0f), "FRAME 1 / 64" },
        { ui::frameLabel (1.0f), "FRAME 64 / 64" },
        { ui::monoBelowLabel (0.0f), "Off" },
        { ui::monoBelowLabel (2.0f), "120 Hz" },
        { ui::monoBelowLabel (9.0f), "200 Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.got, c.expected);
}

TEST (GraphPaintRules, ChipKnobValueTexts)
{
    // Sets just the fields that these texts depend on; the rest of the knob keeps its defaults.
    auto knob = [] (const char* key, const char* unit, float value) {
        ui::GraphCanvas::ChipKnob k;
        k.key = key;
        k.unit = unit;
        k.value = value;
        return k;
    };
    // The key matters as well as the unit: this knob stores a choice index, so formatting its 2 as
    // a plain number of Hz would be wrong. The other rows fix the decimals: none for ms, one for
    // dB, two without a unit.
    EXPECT_EQ (ui::chipKnobValueText (knob ("mono_below_hz", "Hz", 0.0f)), "Off");
    EXPECT_EQ (ui::chipKnobValueText (knob ("mono_below_hz", "Hz", 2.0f)), "120 Hz");
    EXPECT_EQ (ui::chipKnobValueText (knob ("duck_release_ms", "ms", 149.6f)), "150 ms");
    EXPECT_EQ (ui::chipKnobValueText (knob ("level_db", "dB", -6.04f)), "-6.0 dB");
    EXPECT_EQ (ui::chipKnobValueText (knob ("duck", "", 0.256f)), "0.26");
}

TEST (GraphPaintRules, LfoCyclesAndPeriods)
{
    struct Case
    {
        double fadeMs, periodMs;
        int cycles;
    };
    // The count is the fade in periods, rounded up, plus one cycle at full depth, with a limit of
    // 8. So 1250 / 500 = 2.5 gives 3 + 1 = 4, and 5000 / 500 = 10 is cut to 8. A zero or negative
    // fade leaves a single cycle.
    const Case cases[] = { { 0.0, 500.0, 1 }, { -10.0, 500.0, 1 }, { 1250.0, 500.0, 4 }, { 5000.0, 500.0, 8 }, { 100.0, 500.0, 2 } };
    for (const auto& c : cases)
        EXPECT_EQ (ui::lfoCyclesShown (c.fadeMs, c.periodMs), c.cycles) << c.fadeMs;
    EXPECT_DOUBLE_EQ (ui::lfoPeriodMs (false, 0, 2.0f), 500.0);
    EXPECT_DOUBLE_EQ (ui::lfoPeriodMs (false, 0, 0.0f), 100000.0); // held to 0.01 Hz
    // A division of one beat is 500 ms whatever the host's tempo.
    int quarter = -1;
    for (int d = 0; d < 40 && quarter < 0; ++d)
        if (divisionBeats (d) == 1.0)
            quarter = d;
    ASSERT_GE (quarter, 0);
    EXPECT_DOUBLE_EQ (ui::lfoPeriodMs (true, quarter, 2.0f), 500.0);
}

// A step is 19 px, the chip's height of 17 plus a gap of 2. The caller appends each result to the
// list, so order matters: earlier chips keep their place and later ones move. The third chip first
// meets the one at 100, then the one moved to 81, and settles at 62.
TEST (GraphPaintRules, ChangeChipsStackUpwards)
{
    using R = juce::Rectangle<float>;
    std::vector<R> placed;
    placed.push_back (ui::placeChangeChip ({ 100, 100, 40, 17 }, placed));
    placed.push_back (ui::placeChangeChip ({ 130, 100, 40, 17 }, placed)); // overlaps: one step up
    placed.push_back (ui::placeChangeChip ({ 110, 100, 40, 17 }, placed)); // overlaps both: two steps up
    placed.push_back (ui::placeChangeChip ({ 400, 100, 40, 17 }, placed)); // far away: stays
    EXPECT_EQ (placed[0].getY(), 100.0f);
    EXPECT_EQ (placed[1].getY(), 81.0f);
    EXPECT_EQ (placed[2].getY(), 62.0f);
    EXPECT_EQ (placed[3].getY(), 100.0f);
}

TEST (GraphPaintRules, ChangeTagFactor)
{
    struct Case
    {
        float zoom, factor;
    };
    // The factor is 1 / zoom with the zoom held between 0.35 and 1.2: zoom 2 gives 1 / 1.2 and 0.2
    // gives 1 / 0.35. The lower limit also keeps zoom 0 from dividing by zero.
    const Case cases[] = { { 2.0f, 0.8333333f }, { 0.2f, 2.857143f }, { 1.0f, 1.0f }, { 0.5f, 2.0f }, { 0.0f, 2.857143f } };
    for (const auto& c : cases)
        EXPECT_NEAR (ui::changeTagFactor (c.zoom), c.factor, 1.0e-5) << c.zoom;
}

TEST (GraphPaintRules, NodeImageUse)
{
    using Use = ui::ImageUse;
    // The 4 by 4 bitmap only makes the image valid; its pixels play no part in the decision.
    auto image = [] (float scale, bool stale, bool overview) {
        ui::GraphCanvas::NodeImage n;
        n.image = juce::Image (juce::Image::ARGB, 4, 4, true);
        n.scale = scale;
        n.stale = stale;
        n.overview = overview;
        return n;
    };
    struct Case
    {
        const char* name;
        ui::GraphCanvas::NodeImage entry;
        float physical;
        bool overview;
        Use use;
    };
    // Stale content, the wrong overview mode or a missing image asks for a render, whereas a mere
    // mismatch of scale is reported as drifted. A ratio of exactly 1.5 is still kept.
    const Case cases[] = {
        { "rendered at 1, shown at 1.5: kept", image (1.0f, false, false), 1.5f, false, Use::draw },
        { "rendered at 1, shown at 1.6: drifted", image (1.0f, false, false), 1.6f, false, Use::drifted },
        { "rendered at 2, shown at 0.9: drifted", image (2.0f, false, false), 0.9f, false, Use::drifted },
        { "rendered at 3, shown at physical 4: kept (held to 3)", image (3.0f, false, false), 4.0f, false, Use::draw },
        { "stale", image (1.0f, true, false), 1.0f, false, Use::render },
        { "other overview mode", image (1.0f, false, true), 1.0f, false, Use::render },
        { "no scale yet", image (0.0f, false, false), 1.0f, false, Use::drifted },
        { "no image", ui::GraphCanvas::NodeImage {}, 1.0f, false, Use::render },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::imageUseFor (c.entry, c.physical, c.overview), c.use) << c.name;
    EXPECT_EQ (ui::imageScaleFor (4.0f), 3.0f);
    EXPECT_EQ (ui::imageScaleFor (1.25f), 1.25f);
}

TEST (GraphPaintRules, EqResponseOfAFlatAndABellBand)
{
    dsp::EqBandBank bank;
    // One leading value, then five for each of the 8 bands: 1 + 5 * 8 = 41. Band b starts at 1 + 5
    // * b, so band 3 occupies 16 to 20.
    float params[41] {};
    for (int b = 0; b < 8; ++b)
        dsp::setupEqBand (bank, b, params, 48000.0); // every band off
    // Band -1 asks for the response of the whole bank. The frequencies stay below the 24 kHz
    // Nyquist limit.
    for (double f : { 20.0, 1000.0, 19000.0 })
        EXPECT_NEAR (dsp::eqResponseDb (bank, -1, f, 48000.0), 0.0, 1.0e-9) << f;
    // Band 3 on as a bell of +6 dB at 1 kHz: +6 dB at its centre, for itself and in the total.
    params[1 + 5 * 3] = 1.0f;
    params[2 + 5 * 3] = 3.0f;
    params[3 + 5 * 3] = 1000.0f;
    params[4 + 5 * 3] = 6.0f;
    params[5 + 5 * 3] = 1.0f;
    // eqResponseDb is handed the bank and not params, so the new values reach it through this
    // second setup. Band 2 is checked afterwards to show that its neighbour's change leaves it
    // flat.
    dsp::setupEqBand (bank, 3, params, 48000.0);
    EXPECT_NEAR (dsp::eqResponseDb (bank, 3, 1000.0, 48000.0), 6.0, 0.01);
    EXPECT_NEAR (dsp::eqResponseDb (bank, -1, 1000.0, 48000.0), 6.0, 0.01);
    EXPECT_NEAR (dsp::eqResponseDb (bank, 2, 1000.0, 48000.0), 0.0, 1.0e-9);
}

TEST (GraphPaintRules, InactiveParameters)
{
    struct Case
    {
        const char* type;
        std::vector<std::pair<const char*, float>> values;
        const char* param;
        bool inactive;
    };
    const Case cases[] = {
        { "osc", { { "wave", 0.0f } }, "pw", true },
        { "osc", { { "wave", 1.0f } }, "pw", false },
        { "osc", { { "unison", 1.0f } }, "detune", true },
        { "osc", { { "unison", 3.0f } }, "spread", false },
        { "osc", { { "phase", 0.0f } }, "start_phase", true },
        { "wavetable", { { "warp", 0.0f } }, "warp_amount", true },
        { "resonator", { { "model", 2.0f } }, "size", true },
        { "resonator", { { "model", 5.0f } }, "tune", true },
        { "resonator", { { "model", 5.0f } }, "size", false },
        { "noise", { { "color", 3.0f } }, "tone", false },   // crackle keeps its tone
        { "noise", { { "color", 3.0f } }, "width", true },
        { "noise", { { "color", 3.0f } }, "keytrack", true },
        { "noise", { { "color", 4.0f } }, "width", false },
        { "lfo", { { "sync", 1.0f } }, "rate", true },
        { "lfo", { { "sync", 0.0f } }, "division", true },
        { "ramp", { { "sync", 0.0f } }, "length", true },
        { "ramp", { { "sync", 1.0f } }, "time", true },
        { "osc", { { "wave", 0.0f } }, "level", false },
    };
    for (const auto& c : cases)
    {
        // The real descriptors are used, so renaming a module type or a tested parameter fails
        // here. The assertion comes first because desc is dereferenced below.
        const auto* desc = findVoiceModuleDesc (c.type);
        ASSERT_NE (desc, nullptr) << c.type;
        PatchModule module;
        module.type = c.type;
        module.desc = desc;
        // Starting from the defaults means each row needs to state only the values that decide its
        // outcome.
        for (size_t i = 0; i < desc->params.size(); ++i)
            module.values[i] = desc->params[i].defaultValue;
        for (const auto& [id, v] : c.values)
            module.values[(size_t) desc->paramIndex (id)] = v;
        const int param = desc->paramIndex (c.param);
        ASSERT_GE (param, 0) << c.type << "." << c.param;
        EXPECT_EQ (ui::isParamInactive (module, param), c.inactive) << c.type << "." << c.param;
    }
    // A module with no type or descriptor set has nothing to look up: the stored value reads as -1
    // and no parameter is greyed out.
    PatchModule bare;
    EXPECT_EQ (ui::storedIntParam (bare, "wave"), -1);
    EXPECT_FALSE (ui::isParamInactive (bare, 0));
}
} // namespace
} // namespace kt::test
