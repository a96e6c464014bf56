/*
 * Drives the step sequencer and the shape sequencer one sample at a time at a fixed tempo and
 * compares chosen samples with values worked out by hand. Each fixture owns a parameter array, a
 * module and a voice context; a helper writes the loop into the array, and run starts a fresh note
 * and ticks through it. Parameters are addressed by bare number, so a change in their order has to
 * be followed here. Settings stay in the array from one run to the next within a test.
 */
#include "ProcessorTestTools.h"

#include "support/AllocCounter.h"

namespace
{
using kt::test::Params;

constexpr double rate = 48000.0;
constexpr double bpm = 120.0;
// At 120 bpm and 48 kHz this is 2 / 48000, or 1/24000 of a beat. A sixteenth is a quarter of a
// beat and so lasts 6000 samples.
constexpr double beatsPerSample = bpm / 60.0 / rate;
constexpr int sixteenth = 6000; // samples per 1/16 at 120 bpm and 48 kHz

// Parameter numbers used for this module: 0 step count, 1 division, 2 glide, 3 retrig, 4 quantize,
// 5 to 20 the step values, 21 the scale.
class SeqModuleTest : public ::testing::Test
{
protected:
    Params p = kt::test::defaultParams ("seq");
    std::unique_ptr<kt::VoiceModule> seq = kt::test::makeModule ("seq", rate);
    kt::VoiceContext ctx = kt::test::contextFor (rate, 60.0);

    // The sample positions in the tests are counted at this tempo, so the context has to carry it
    // before the first note.
    SeqModuleTest() { ctx.beatsPerSample = beatsPerSample; }

    // Takes at most 16 values: a seventeenth would land on p[21], the scale. Steps past the list
    // keep their earlier values, but the count in p[0] keeps them out of the loop.
    void steps (std::initializer_list<float> values)
    {
        int i = 0;
        for (float v : values)
            p[(size_t) (5 + i++)] = v;
        p[0] = (float) values.size();
    }

    // Output and step at sample positions of one run from a fresh note.
    std::vector<std::pair<float, int>> run (int samples)
    {
        seq->noteOn (ctx, p.data(), true, true);
        std::vector<std::pair<float, int>> out;
        for (int i = 0; i < samples; ++i)
        {
            const float y = seq->tick (nullptr, p.data(), ctx);
            out.emplace_back (y, seq->currentStep());
            // The song position moves on after the tick, so the first sample is heard at the
            // position the context held at noteOn. It isn't reset between runs.
            ctx.beatPosition += beatsPerSample;
        }
        return out;
    }
};

TEST_F (SeqModuleTest, StepsFollowTheTempoAndLoop)
{
    steps ({ 0.1f, -0.2f, 0.3f, 1.5f });
    EXPECT_EQ (seq->currentStep(), -1);
    // Nine steps are two turns of the four-step loop and one step more, so the wrap is crossed
    // twice.
    const auto out = run (9 * sixteenth);
    // The samples looked at keep one clear of each boundary, where rounding of the summed beats
    // may put the sample in either step.
    for (int s = 0; s < 9; ++s)
        for (int at : { 1, sixteenth / 2, sixteenth - 1 })
        {
            const auto& [y, step] = out[(size_t) (s * sixteenth + at)];
            EXPECT_EQ (step, s % 4) << s << " " << at;
            EXPECT_FLOAT_EQ (y, p[(size_t) (5 + s % 4)]) << s << " " << at;
        }
}

TEST_F (SeqModuleTest, DivisionSetsTheStepLength)
{
    struct DivisionCase
    {
        float division;
        int samplesPerStep;
    };
    // 1/8 (index 5), 1/16 T (1), 1 bar (12)
    for (const auto c : { DivisionCase { 5.0f, 12000 }, DivisionCase { 1.0f, 4000 }, DivisionCase { 12.0f, 96000 } })
    {
        steps ({ 0.0f, 1.0f });
        p[1] = c.division;
        const auto out = run (c.samplesPerStep + 2);
        EXPECT_EQ (out[(size_t) c.samplesPerStep - 2].second, 0) << c.division;
        EXPECT_EQ (out[(size_t) c.samplesPerStep + 1].second, 1) << c.division;
    }
}

TEST_F (SeqModuleTest, StepCountIsRoundedAndHeld)
{
    // The count is rounded first and then held to 1 to 16: 0.4 becomes 0 and is raised to 1, 3.4
    // becomes 3, and 16.6 becomes 17 and is lowered to 16. The highest step is one less, as steps
    // count from 0.
    for (auto [count, expectedMax] : { std::pair { 0.4f, 0 }, std::pair { 1.0f, 0 }, std::pair { 3.4f, 2 },
                                       std::pair { 16.6f, 15 }, std::pair { 40.0f, 15 } })
    {
        p[0] = count;
        // Twenty steps are more than the longest loop of 16, so the last step is reached in each
        // case.
        const auto out = run (20 * sixteenth);
        int highest = -1;
        for (const auto& o : out)
            highest = std::max (highest, o.second);
        EXPECT_EQ (highest, expectedMax) << count;
    }
}

TEST_F (SeqModuleTest, SongPositionDrivesTheLoopWhenRetrigIsOff)
{
    steps ({ 0.0f, 0.25f, 0.5f, 0.75f });
    p[3] = 0.0f; // retrig off
    // Four sixteenths make a loop of one beat, and positions before the song start wrap upwards:
    // -1.3 is 0.7 into the loop, and 0.7 / 0.25 = 2.8 falls in step 2. Each step's value is a
    // quarter of its number, so the output tells the step too.
    for (auto [position, step] : { std::pair { 0.0, 0 }, std::pair { 0.3, 1 }, std::pair { 0.99, 3 },
                                   std::pair { 1.1, 0 }, std::pair { -0.1, 3 }, std::pair { -1.3, 2 } })
    {
        ctx.beatPosition = position;
        seq->noteOn (ctx, p.data(), true, true);
        EXPECT_FLOAT_EQ (seq->tick (nullptr, p.data(), ctx), 0.25f * (float) step) << position;
        EXPECT_EQ (seq->currentStep(), step) << position;
    }
}

TEST_F (SeqModuleTest, QuantizeAndScaleHoldTheSteps)
{
    struct QuantCase
    {
        float quantize, scale, value, expected;
    };
    // Values are in octaves, so 0.04 is 0.48 semitone. The two settings treat halves differently:
    // quantize rounds them away from zero, while a scale takes the lower note.
    const QuantCase cases[] = {
        { 0, 0, 0.04f, 0.04f },              // nothing applies
        { 1, 0, 0.04f, 0.0f },               // 0.48 semitone rounds to 0
        { 1, 0, -0.125f, -2.0f / 12.0f },    // -1.5 semitones: halves away from zero
        { 0, 1, 1.2f / 12.0f, 2.0f / 12.0f }, // major
        { 1, 1, 0.8f / 12.0f, 0.0f },
        { 0, 8, 1.5f / 12.0f, 0.0f },        // minor pentatonic, lower of two
        { 0, 11.7f, 0.51f / 12.0f, 1.0f / 12.0f },
    };
    for (const auto& c : cases)
    {
        steps ({ c.value });
        p[4] = c.quantize;
        p[21] = c.scale;
        const auto out = run (10);
        EXPECT_FLOAT_EQ (out[5].first, c.expected)
            << c.quantize << " " << c.scale << " " << c.value;
    }
}

TEST_F (SeqModuleTest, ScaleAndStepChangesReachAPlayingStep)
{
    // A step held on a scale follows every later change of its value or of the scale, in any order,
    // including back to a pair it had before.
    struct Change
    {
        float scale, value, expected;
    };
    // The rows change the scale alone, then the value alone, then both together. A result kept for
    // an unchanged value or an unchanged scale only would be stale in one of them.
    const Change changes[] = {
        { 1, 1.5f / 12.0f, 2.0f / 12.0f },  // major
        { 8, 1.5f / 12.0f, 0.0f },          // same value, minor pentatonic
        { 1, 1.5f / 12.0f, 2.0f / 12.0f },  // back
        { 1, 3.8f / 12.0f, 4.0f / 12.0f },  // new value, same scale
        { 8, 3.8f / 12.0f, 3.0f / 12.0f },
        { 1, 1.5f / 12.0f, 2.0f / 12.0f },
    };
    steps ({ 0.0f });
    // One note serves all the changes; a new noteOn for each row could hide a value that is taken
    // up only when a note starts.
    seq->noteOn (ctx, p.data(), true, true);
    for (const auto& c : changes)
    {
        p[21] = c.scale;
        p[5] = c.value;
        float y = 0.0f;
        for (int i = 0; i < 4; ++i)
            y = seq->tick (nullptr, p.data(), ctx);
        EXPECT_FLOAT_EQ (y, c.expected) << c.scale << " " << c.value * 12.0f;
    }
}

TEST_F (SeqModuleTest, GlideTakesTheFirstPartOfEachStepButNotTheFirstStep)
{
    steps ({ 0.0f, 1.0f, 0.5f });
    // Half of each step glides, which is 3000 samples. A quarter into the step is the middle of
    // the glide: halfway from 0 to 1 is 0.5, and later halfway from 1 to 0.5 is 0.75. One sample
    // moves the glide by at most 1/3000, so a tolerance of 0.001 covers a boundary that falls a
    // sample off.
    p[2] = 0.5f;
    const auto out = run (3 * sixteenth);
    EXPECT_FLOAT_EQ (out[10].first, 0.0f);               // first step: no glide from the last
    EXPECT_NEAR (out[sixteenth].first, 0.0f, 1e-3f);     // second step starts at the first's value
    EXPECT_NEAR (out[sixteenth + sixteenth / 4].first, 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ (out[sixteenth + sixteenth / 2 + 1].first, 1.0f);
    EXPECT_NEAR (out[2 * sixteenth + sixteenth / 4].first, 0.75f, 1e-3f);
}

TEST_F (SeqModuleTest, NotesRestartTheLoopOnlyWhenRetriggered)
{
    steps ({ 0.0f, 1.0f });
    run (sixteenth + 10);
    ASSERT_EQ (seq->currentStep(), 1);
    seq->noteOn (ctx, p.data(), false, false); // legato: the loop runs on
    seq->tick (nullptr, p.data(), ctx);
    EXPECT_EQ (seq->currentStep(), 1);
    // A true first flag restarts the loop even when the second is false. The tick comes before the
    // check so that the step reflects the new note.
    seq->noteOn (ctx, p.data(), true, false);
    seq->tick (nullptr, p.data(), ctx);
    EXPECT_EQ (seq->currentStep(), 0);

    kt::test::AllocGuard guard;
    // The scale changes on every sample, so the quantizing is worked through again and again under
    // the guard, and 10000 samples also cross a step boundary.
    for (int i = 0; i < 10000; ++i)
    {
        p[21] = (float) (i % 12);
        seq->tick (nullptr, p.data(), ctx);
    }
    EXPECT_EQ (guard.count(), 0u);
}

// The shape sequencer.
class ShapesModuleTest : public ::testing::Test
{
protected:
    // Parameter numbers used for this module: 0 step count, 2 smoothing, 3 retrig, 4 to 19 the
    // shapes, 20 to 35 their levels.
    Params p = kt::test::defaultParams ("shapes");
    std::unique_ptr<kt::VoiceModule> shapes = kt::test::makeModule ("shapes", rate);
    kt::VoiceContext ctx = kt::test::contextFor (rate, 60.0);

    // The values are written straight into the shape parameters, so their order has to match the
    // module's own numbering.
    enum Shape { off = 0, rampDown, decay, rampUp, swell, triangle, gate, sCurve, flat, tie };

    ShapesModuleTest() { ctx.beatsPerSample = beatsPerSample; }

    // Gives all listed steps the same level. Sixteen shapes fit: a seventeenth would be written to
    // p[20], the level of the first step.
    void loop (std::initializer_list<int> shapeList, float level = 1.0f)
    {
        int i = 0;
        for (int s : shapeList)
        {
            p[(size_t) (4 + i)] = (float) s;
            p[(size_t) (20 + i)] = level;
            ++i;
        }
        p[0] = (float) shapeList.size();
    }

    // Unlike the sequencer's run above, this one leaves ctx.beatPosition alone. With retrig on the
    // loop moves by the beats counted since the note, so a test that turns retrig off has to set
    // the position itself.
    std::vector<float> run (int samples)
    {
        shapes->noteOn (ctx, p.data(), true, true);
        std::vector<float> out;
        for (int i = 0; i < samples; ++i)
            out.push_back (shapes->tick (nullptr, p.data(), ctx));
        return out;
    }
};

TEST_F (ShapesModuleTest, EachShapeDrawsItsCurveAtItsHeight)
{
    struct ShapeCase
    {
        int shape;
        float at25, at50, at90;
    };
    const float h = 0.8f;
    // An exponential shifted and scaled to run from exactly 1 to exactly 0: the constants are e^-5
    // and 1 - e^-5. Halfway it is (0.0821 - 0.0067) / 0.9933, about 0.076.
    const auto decayAt = [] (float t) { return (std::exp (-5.0f * t) - 0.006737947f) / 0.99326205f; };
    // Heights are for level 1 and are multiplied by h below. With t as the share of the step,
    // swell is t^3, so 0.9 gives 0.729, and the S curve is 3t^2 - 2t^3, so 0.25 gives 0.1875 -
    // 0.03125 = 0.15625. The gate is still open at half the step and closed at 0.9.
    const ShapeCase cases[] = {
        { off, 0, 0, 0 },
        { rampDown, 0.75f, 0.5f, 0.1f },
        { decay, decayAt (0.25f), decayAt (0.5f), decayAt (0.9f) },
        { rampUp, 0.25f, 0.5f, 0.9f },
        { swell, 0.015625f, 0.125f, 0.729f },
        { triangle, 0.5f, 1.0f, 0.2f },
        { gate, 1, 1, 0 },
        { sCurve, 0.15625f, 0.5f, 0.972f },
        { flat, 1, 1, 1 },
    };
    p[2] = 0.0f; // no smoothing
    for (const auto& c : cases)
    {
        loop ({ c.shape }, h);
        const auto y = run (sixteenth);
        EXPECT_NEAR (y[sixteenth / 4], h * c.at25, 1e-3f) << c.shape;
        EXPECT_NEAR (y[sixteenth / 2], h * c.at50, 1e-3f) << c.shape;
        EXPECT_NEAR (y[sixteenth * 9 / 10], h * c.at90, 1e-3f) << c.shape;
    }
    loop ({ decay });
    EXPECT_NEAR (run (sixteenth).back(), 0.0f, 1e-3f); // the decay ends at exactly 0
}

TEST_F (ShapesModuleTest, TiesStretchTheShapeBeforeThem)
{
    p[2] = 0.0f;
    // The decay owns three steps, 18000 samples in all, so sample 9000 is its middle and sample
    // 17999 its end.
    loop ({ decay, tie, tie, gate });
    const auto y = run (4 * sixteenth);
    const auto decayAt = [] (float t) { return (std::exp (-5.0f * t) - 0.006737947f) / 0.99326205f; };
    EXPECT_NEAR (y[0], 1.0f, 1e-3f);
    EXPECT_NEAR (y[sixteenth + sixteenth / 2], decayAt (0.5f), 1e-3f);     // half way through three steps
    EXPECT_NEAR (y[3 * sixteenth - 1], 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ (y[3 * sixteenth + 100], 1.0f);                         // then the gate

    // A tie that wraps round the loop end continues the last step's shape.
    loop ({ tie, flat, off, rampUp });
    const auto w = run (4 * sixteenth + 10);
    EXPECT_NEAR (w[3 * sixteenth + sixteenth / 2], 0.25f, 1e-3f);
    EXPECT_NEAR (w[4 * sixteenth + 1], 0.5f, 1e-3f);

    // With ties alone there is no shape to continue, so the loop is silent.
    loop ({ tie, tie, tie });
    for (float v : run (3 * sixteenth))
        ASSERT_EQ (v, 0.0f);
}

// The clock adds beats per sample once per sample, so the sample that falls exactly on a step
// boundary may land on either side of it by rounding; the one after it is past the boundary.
TEST_F (ShapesModuleTest, SmoothingSoftensTheEdges)
{
    loop ({ flat, off });
    p[2] = 0.0f;
    const auto hard = run (2 * sixteenth);
    EXPECT_EQ (hard[sixteenth - 1], 1.0f);
    EXPECT_EQ (hard[sixteenth + 1], 0.0f);
    EXPECT_EQ (hard[1], 1.0f);

    p[2] = 1.0f; // a quarter step
    const auto soft = run (2 * sixteenth);
    // The smoothing closes the gap exponentially with a time constant of 1500 samples, so after
    // one such time it has covered 1 - 1/e, about 0.63.
    EXPECT_NEAR (soft[sixteenth / 4], 1.0f - std::exp (-1.0f), 0.01f);
    // One time constant after the edge 1/e, about 0.37, is left of the height reached just before
    // it. Measuring against that sample allows for the rise not being quite complete.
    EXPECT_GT (soft[sixteenth + sixteenth / 4], 0.3f * soft[sixteenth - 1]);
    EXPECT_LT (soft[sixteenth + sixteenth / 4], 0.4f * soft[sixteenth - 1]);
}

TEST_F (ShapesModuleTest, NoteOnRulesAndNoAllocation)
{
    loop ({ flat, off });
    p[2] = 1.0f;
    run (sixteenth);
    // This sample falls on the boundary between flat and off, yet either side will do: one sample
    // of smoothing lowers the level by less than a thousandth, so it stays near 0.98.
    const float held = shapes->tick (nullptr, p.data(), ctx);
    // Retrig off: a fresh note starts the smoothing from 0 and keeps the song position.
    p[3] = 0.0f;
    ctx.beatPosition = 0.0;
    shapes->noteOn (ctx, p.data(), true, true);
    // Starting from 0, one sample rises by about 1/1500. A level carried over from the previous
    // note would still be near 0.98.
    EXPECT_LT (shapes->tick (nullptr, p.data(), ctx), 0.01f);
    // Retrig on: a legato note changes nothing.
    p[3] = 1.0f;
    run (sixteenth / 2);
    const int step = shapes->currentStep();
    shapes->noteOn (ctx, p.data(), false, false);
    shapes->tick (nullptr, p.data(), ctx);
    EXPECT_EQ (shapes->currentStep(), step);
    EXPECT_GT (held, 0.9f);

    kt::test::AllocGuard guard;
    for (int i = 0; i < 10000; ++i)
    {
        // Smoothing sweeps from 0 to 6/7 sample by sample, so its rate is worked out anew both
        // with and without smoothing while the loop passes its end.
        p[2] = (float) (i % 7) / 7.0f;
        shapes->tick (nullptr, p.data(), ctx);
    }
    EXPECT_EQ (guard.count(), 0u);
}
} // namespace
