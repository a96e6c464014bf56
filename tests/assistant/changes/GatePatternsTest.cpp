// Rhythms for a shape sequencer: fixed seeds against a committed table, the density rules at
// their ends, the limits of out-of-range input, and a pattern that always plays.
#include "DispatchFixtures.h"

#include "assistant/changes/GatePatterns.h"
#include "engine/OfflineRender.h"
#include "patch/Patch.h"
#include "patch/UnicodeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace kt::changes::dispatch
{
namespace
{
// The returned patch gives the sequencer nothing but its id and step count, so each shape and
// level read back later comes from writeShapes. Both arrays are dereferenced unchecked, so
// plainSynth() has to supply "modules" and "modulations".
juce::var shapesPatch()
{
    auto patch = plainSynth();
    patch["modules"].getArray()->add (parse (R"({"id": "shapes1", "type": "shapes", "params": {"steps": 16}})"));
    patch["modulations"].getArray()->add (parse (R"({"from": "shapes1", "to": "vca1.gain", "amount": 1})"));
    return patch;
}

// The smoothness and the sequencer name keep their defaults; a test that needs others sets them on
// the returned spec.
ShapesSpec specFor (int style, float density, int seed)
{
    ShapesSpec spec;
    spec.style = style;
    spec.density = density;
    spec.seed = seed;
    return spec;
}

// Reads shape1 to shape16, or level1 to level16, even when fewer steps play, so the committed
// table also pins what is written beyond an eight-step pattern.
juce::StringArray column (const ChangeResult& result, const char* name)
{
    juce::StringArray values;
    const auto module = moduleById (result.patch, "shapes1");
    for (int i = 1; i <= 16; ++i)
    {
        const auto v = param (module, name + juce::String (i));
        char number[32];
        // %g drops trailing zeros and float noise: 1.0 becomes "1" and 0.55f becomes "0.55".
        // Choices are text, and their spaces turn into underscores because the table separates its
        // steps by spaces: "ramp up" is listed as ramp_up.
        std::snprintf (number, sizeof (number), "%g", (double) v);
        values.add (v.isString() ? v.toString().replace (" ", "_") : juce::String (number));
    }
    return values;
}
} // namespace

// Worked out by hand from the style rules and the draws of these seeds.
TEST (GatePatterns, FixedSeedsWriteTheCommittedPattern)
{
    // Both strings hold sixteen entries whatever steps says. In the eight-step row the last eight
    // shapes are off and their levels 1.
    struct Case { int style; float density; int seed; int steps; const char* shapes; const char* levels; };
    const Case cases[] = {
        { 0, 0.5f, 987654321, 16, "flat flat flat flat flat flat flat flat flat flat flat flat flat flat flat flat",
          "0.06 1 1 1 0.06 1 1 0.55 0.06 1 1 1 0.06 1 1 1" },
        { 1, 0.5f, 987654321, 16, "gate gate gate off gate off off off gate off off off gate off off gate",
          "1 0.96 0.86 1 1 1 1 1 1 1 1 1 1 1 1 0.83" },
        { 1, 0.75f, 20261218, 16, "gate gate gate off gate gate gate gate gate gate off gate gate off off gate",
          "1 0.9 0.81 1 1 0.92 0.85 0.81 1 0.94 1 0.91 1 1 1 0.79" },
        { 2, 0.25f, 1, 16, "s-curve tie tie tie tie tie tie tie s-curve tie tie tie tie tie tie tie",
          "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1" },
        { 3, 0.625f, 987654321, 8, "gate gate gate off gate gate gate gate off off off off off off off off",
          "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1" },
        { 4, 0.125f, 20261218, 16, "decay off off off decay off decay off decay decay decay decay off decay decay decay",
          "0.3 1 1 1 0.49 1 0.58 1 0.67 0.72 0.77 0.81 1 0.91 0.95 1" },
        { 5, 0.5f, 987654321, 16, "gate off swell off flat off off off triangle swell triangle triangle ramp_up off triangle off",
          "0.9 1 0.64 1 0.85 1 1 1 0.44 0.97 0.53 0.48 0.69 1 0.51 1" },
        { 5, 0.875f, 20261218, 16, "decay ramp_up triangle gate flat off flat off flat gate ramp_up ramp_up decay off decay gate",
          "0.73 0.99 0.42 0.51 0.84 1 0.86 1 0.45 0.61 0.61 0.97 0.94 1 0.49 0.7" },
    };
    const auto patch = shapesPatch();
    for (const auto& c : cases)
    {
        const auto result = writeShapes (patch, specFor (c.style, c.density, c.seed));
        ASSERT_TRUE (result.changed()) << result.message;
        EXPECT_EQ (column (result, "shape").joinIntoString (" "), c.shapes) << "style " << c.style << " seed " << c.seed;
        EXPECT_EQ (column (result, "level").joinIntoString (" "), c.levels) << "style " << c.style << " seed " << c.seed;
        const auto module = moduleById (result.patch, "shapes1");
        EXPECT_EQ ((int) param (module, "steps"), c.steps);
        // Both layouts last equally long: 16 steps of 1/16 and 8 steps of 1/8 each add up to one
        // whole note.
        EXPECT_EQ (param (module, "division").toString(), c.steps == 8 ? "1/8" : "1/16");
        // A shape and a level for each playing step, plus three more paths: 35 for sixteen steps,
        // 19 for eight.
        EXPECT_EQ (result.changedPaths.size(), 3 + 2 * c.steps) << "only the steps that play are listed";
        EXPECT_EQ (result.title, "Shapes: " + toLowerCaseText (shapesStyleName()[c.style]));
    }
}

TEST (GatePatterns, DensityAtItsEnds)
{
    const auto patch = shapesPatch();
    // The density rules must hold whatever is drawn, so fifty seeds are tried and the checks cover
    // just the steps that the rules fix.
    for (int seed = 1; seed <= 50; ++seed)
    {
        const auto sparse = column (writeShapes (patch, specFor (1, 0.0f, seed * 131)), "shape");
        const auto dense = column (writeShapes (patch, specFor (1, 1.0f, seed * 131)), "shape");
        const auto build = column (writeShapes (patch, specFor (4, 1.0f, seed * 131)), "shape");
        const auto pump = column (writeShapes (patch, specFor (2, 0.3f, seed)), "shape");
        for (int i = 0; i < 16; ++i)
        {
            // Steps count from 0 here, while the parameter names count from 1: the gates on 0, 4,
            // 8 and 12 are shape1, shape5, shape9 and shape13.
            EXPECT_EQ (sparse[i], i % 4 == 0 ? "gate" : "off") << "trance gate at density 0, step " << i;
            // Odd steps at full density are left unchecked, as are the first eight steps of the
            // build-up below.
            if (i % 2 == 0)
            {
                EXPECT_EQ (dense[i], "gate") << "trance gate at density 1, even step " << i;
            }
            if (i >= 8)
            {
                EXPECT_EQ (build[i], "decay") << "build-up at density 1, step " << i;
            }
            EXPECT_EQ (pump[i], (i == 0 || i == 8) ? "s-curve" : "tie") << "pump at 0.3, step " << i;
        }
    }
}

TEST (GatePatterns, OutOfRangeInputIsLimited)
{
    const auto patch = shapesPatch();
    // Style 9 is limited to 5, density 3 to 1 and smoothness 1.7 to 1. With the same seed the two
    // requests must then give the same document, so comparing the whole text catches a limit
    // missed in one field.
    auto spec = specFor (9, 3.0f, 77);
    spec.smoothness = 1.7f;
    const auto wild = writeShapes (patch, spec);
    auto limited = specFor (5, 1.0f, 77);
    limited.smoothness = 1.0f;
    const auto tame = writeShapes (patch, limited);
    EXPECT_EQ (wild.title, "Shapes: random");
    EXPECT_EQ (text (wild.patch), text (tame.patch));
    // Below the range, style -3 becomes 0, the rolling one.
    spec = specFor (-3, 0.5f, 77);
    spec.smoothness = 0.336f;
    const auto low = writeShapes (patch, spec);
    EXPECT_EQ (low.title, "Shapes: rolling");
    // The smoothness is stored to two decimals, 0.336 as 0.34. It has to be rounded as a double:
    // 0.34f widened to double is about 0.3400000036, too far off for this comparison.
    EXPECT_DOUBLE_EQ ((double) param (moduleById (low.patch, "shapes1"), "smooth"), 0.34);
}

// Whatever the style, density and seed, some step plays, and the given document is untouched.
TEST (GatePatterns, SomeStepAlwaysPlays)
{
    const auto patch = shapesPatch();
    // A juce::var copy shares its arrays and objects, so an edit made without a deep copy would
    // show up in this patch. The text taken here is compared again after all 360 runs.
    const auto before = text (patch);
    for (int style = 0; style < 6; ++style)
        for (float density : { 0.0f, 0.3f, 1.0f })
            for (int seed = 1; seed <= 20; ++seed)
            {
                const auto result = writeShapes (patch, specFor (style, density, seed * 977));
                const auto shapes = column (result, "shape");
                int playing = 0;
                // The bound is the written step count, not 16, so a shape beyond the end of a
                // shorter pattern cannot count as playing. A tie counts, since it is not "off".
                for (int i = 0; i < (int) param (moduleById (result.patch, "shapes1"), "steps"); ++i)
                    playing += shapes[i] != "off" ? 1 : 0;
                EXPECT_GE (playing, 1) << "style " << style << " density " << density;
            }
    EXPECT_EQ (text (patch), before);
}

// Every style on the volume of a factory sound plays: finite, audible samples.
TEST (GatePatterns, EveryStylePlaysOnAFactorySound)
{
    const Shipped shipped;
    Change addShapes;
    addShapes.target = "shapes";
    const auto withShapes = dispatchChange (factorySound ("supersaw_lead.json"), addShapes);
    ASSERT_TRUE (withShapes.changed()) << withShapes.message;
    for (int style = 0; style < 6; ++style)
    {
        // Density 0 is the lowest setting, where a style comes closest to silence.
        const auto result = writeShapes (withShapes.patch, specFor (style, 0.0f, 4242 + style));
        ASSERT_TRUE (result.changed()) << result.message;
        const auto played = playHeldNote (result.patch);
        ASSERT_TRUE (played.errors.isEmpty()) << played.errors;
        EXPECT_TRUE (played.finite) << "style " << style;
        // A peak of 0.01 is 40 dB below full scale.
        EXPECT_GT (played.peak, 0.01f) << "style " << style << " is silent";
    }
}

TEST (GatePatterns, Refusals)
{
    EXPECT_EQ (writeShapes (juce::var (3), {}).message, "Not a patch.");
    EXPECT_EQ (writeShapes (juce::var (juce::Array<juce::var> { 1 }), {}).message, "Not a patch.");
    // The default spec names no sequencer, and the plain synth has none to find.
    EXPECT_EQ (writeShapes (plainSynth(), {}).message, "This patch has no shape sequencer: say \"add shape sequencer\".");
    ShapesSpec named;
    // The patch does hold shapes1, but a sequencer asked for by name is not replaced by another
    // one: the request is refused with the same message.
    named.sequencer = "shapes4";
    EXPECT_EQ (writeShapes (shapesPatch(), named).message, "This patch has no shape sequencer: say \"add shape sequencer\".");
}
} // namespace kt::changes::dispatch
