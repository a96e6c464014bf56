/*
 * Checks the drive, VCA, ring, output and scope voice modules by feeding them known signals one
 * sample at a time and comparing each result with a formula, a table or a measured level. Modules
 * that depend on the sample rate are prepared first, then told of a note, then ticked. Drive and
 * output keep state between ticks (level followers, a held crusher value, the DC blocker's
 * memory), so their tests start from newly made modules or use a note start to clear or keep that
 * state. The last tests check the factory's modules and that ticking allocates no memory.
 */
#include "dsp/voice/BasicModules.h"
#include "dsp/voice/DriveModule.h"
#include "dsp/blocks/DriveShape.h"
#include "dsp/blocks/SignalFunctions.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

namespace
{
// Several expected numbers hold only at this rate: a 2 kHz crusher clock spans 24 samples, and a
// 24 kHz one spans two.
constexpr double rate = 48000.0;

float sineAt (int i, double hz, double amplitude)
{
    return (float) (amplitude * std::sin (2.0 * std::numbers::pi * hz * i / rate));
}

// Runs a module over a signal with fixed parameters; returns its outputs.
std::vector<float> run (kt::VoiceModule& m, const std::vector<float>& in, const float* params)
{
    // The context is new on each call, but the module's own state carries on, so two runs in a row
    // on one module act as one continuous signal.
    kt::VoiceContext ctx;
    std::vector<float> out;
    out.reserve (in.size());
    for (float x : in)
    {
        // The second input is held at silence so that one helper can feed modules with either one
        // or two inputs.
        float inputs[2] = { x, 0.0f };
        out.push_back (m.tick (inputs, params, ctx));
    }
    return out;
}

std::vector<float> sine (int count, double hz, double amplitude)
{
    std::vector<float> v ((size_t) count);
    for (int i = 0; i < count; ++i)
        v[(size_t) i] = sineAt (i, hz, amplitude);
    return v;
}

kt::DriveModule preparedDrive()
{
    kt::DriveModule d;
    d.prepare (rate);
    kt::VoiceContext ctx;
    const float params[4] = {};
    // The two flags set to true mark a fresh note; the legato tests pass false for both. The
    // all-zero parameters matter only for this call, as each test gives its own to tick.
    d.noteOn (ctx, params, true, true);
    return d;
}

// Measures from the given index on, which lets a test skip the settling time. The index must be
// below the size, or the division is by zero.
double rms (const std::vector<float>& v, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) (v.size() - from));
}

TEST (DriveModule, SoftAtZeroDbIsThePlainSoftClipper)
{
    auto d = preparedDrive();
    const float params[4] = { 0.0f, 0.0f, 1.0f, 0.0f };
    // The 2.5 peak goes well past 1, so the curve's bend is tested and not just its nearly
    // straight middle.
    const auto in = sine (4800, 220.0, 2.5);
    const auto out = run (d, in, params);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (out[i], kt::dsp::softClip (in[i]), 1e-5f) << i;
}

TEST (DriveModule, DriveChangesColourNotLevel)
{
    // After the followers settle, the driven signal sits at the level of the undriven shape.
    for (int mode : { 0, 1, 2, 3 })
    {
        for (float driveDb : { 12.0f, 24.0f, 36.0f })
        {
            auto clean = preparedDrive();
            auto driven = preparedDrive();
            // Parameters are mode, drive in dB, mix and output level in dB. Full mix leaves no dry
            // signal that could hide a level error.
            const float flat[4] = { (float) mode, 0.0f, 1.0f, 0.0f };
            const float hot[4] = { (float) mode, driveDb, 1.0f, 0.0f };
            // The input is small enough for the match to have real work. In hard mode, 36 dB is a
            // gain of about 63, so the 0.3 peak becomes 19 and clips to nearly a square wave with
            // an RMS near 1. The undriven RMS is 0.21, so the match must turn the signal down
            // almost fivefold.
            const auto in = sine (48000, 110.0, 0.3);
            // Half a second is skipped for settling. The other half holds exactly 55 cycles of 110
            // Hz, so no partial cycle skews the RMS.
            const double reference = rms (run (clean, in, flat), 24000);
            const double level = rms (run (driven, in, hot), 24000);
            EXPECT_NEAR (level / reference, 1.0, 0.05) << "mode " << mode << " drive " << driveDb;
        }
    }
}

TEST (DriveModule, SilenceStaysSilentAndFinite)
{
    for (int mode : { 0, 1, 2, 3, 4 })
    {
        // In silence both measured levels are zero, and a ratio of them could turn into NaN. NaN
        // would fail the limit below too, since any comparison with it is false.
        auto d = preparedDrive();
        const float params[4] = { (float) mode, 30.0f, 1.0f, 6.0f };
        const auto out = run (d, std::vector<float> (2000, 0.0f), params);
        for (float y : out)
            ASSERT_LT (std::abs (y), 1e-6f) << "mode " << mode; // asym maps 0 to 0 within rounding
        // And a signal after silence comes out finite and at a sane level.
        const auto after = run (d, sine (480, 440.0, 0.5), params);
        for (float y : after)
            ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 10.0f) << "mode " << mode;
    }
}

TEST (DriveModule, MixAndOutputGain)
{
    struct Case
    {
        float mix, outDb;
    };
    const Case cases[] = { { 0.0f, 0.0f }, { 0.0f, -6.0f }, { 0.5f, 0.0f }, { 1.0f, 6.0f }, { 1.0f, -60.0f } };
    for (const auto& c : cases)
    {
        auto d = preparedDrive();
        const float params[4] = { 1.0f, 0.0f, c.mix, c.outDb }; // hard clip at 0 dB: wet is the clipped input
        const std::vector<float> in = { 0.5f, 2.0f, -3.0f, 0.25f };
        const auto out = run (d, in, params);
        const float g = kt::dsp::dbToGain (c.outDb);
        // With mode hard and 0 dB, reference and driven are equal, so the gain is 1.
        for (size_t i = 0; i < in.size(); ++i)
        {
            // For example, an input of 2 gives a wet value of 1, so a mix of 0.5 at 0 dB must give
            // 2 + (1 - 2) * 0.5 = 1.5.
            const float wet = std::clamp (in[i], -1.0f, 1.0f);
            EXPECT_NEAR (out[i], g * (in[i] + (wet - in[i]) * c.mix), 1e-5f) << c.mix << " " << c.outDb << " " << i;
        }
    }
}

// The output gain is worked out again only when the level's value changes: a level moving every
// sample, coming back to earlier values, or NaN, must still apply on its own sample.
TEST (DriveModule, OutputLevelMovingEverySampleAppliesAtOnce)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first row alternates, repeats and goes down to -60; the second puts NaN between equal
    // levels, where a comparison with the last value never matches, and ends on both signed zeros;
    // the third holds still and then jumps.
    const std::vector<float> levels[] = {
        { 0.0f, -6.0f, 0.0f, -6.0f, 3.0f, 3.0f, 3.0f, -60.0f, -59.0f, 0.0f },
        { -3.0f, nan, -3.0f, nan, nan, 12.0f, -0.0f, 0.0f },
        { 6.0f, 6.0f, 6.0f, 6.0f, -12.0f },
    };
    for (const auto& seq : levels)
    {
        auto d = preparedDrive();
        kt::VoiceContext ctx;
        for (size_t i = 0; i < seq.size(); ++i)
        {
            const float params[4] = { 0.0f, 9.0f, 0.0f, seq[i] }; // dry: the output is the level times the input
            // The input runs from 0.75 down to -0.15 without landing on zero, so a wrong gain
            // shows on every sample.
            const float inputs[2] = { 0.75f - 0.1f * (float) i, 0.0f };
            const float expected = kt::dsp::dbToGain (seq[i]) * inputs[0];
            const float y = d.tick (inputs, params, ctx);
            // NaN is not equal to itself, so the exact comparison below would fail even when NaN
            // is the right answer.
            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (y)) << i;
            else
                EXPECT_EQ (y, expected) << "sample " << i << " level " << seq[i];
        }
    }
}

TEST (DriveModule, CrushAtFullDriveHasNineLevelsAndA2kHzClock)
{
    auto d = preparedDrive();
    const float params[4] = { 4.0f, 48.0f, 1.0f, 0.0f };
    std::vector<float> in (48000);
    uint32_t s = 1;
    for (auto& x : in)
    {
        // Unsigned wrap-around is intended. The top 24 bits, divided by 2^23 and less 1, give -1
        // up to just under 1, then scaled to +-1.3. The fixed seed makes every run the same.
        s = s * 1664525u + 1013904223u;
        x = (float) ((double) (s >> 8) / 8388608.0 - 1.0) * 1.3f; // noise, sometimes beyond +-1
    }
    const auto out = run (d, in, params);
    // Each output is one of the nine steps (up to the rounding of the dry/wet sum).
    std::set<int> steps;
    std::vector<int> held;
    for (float v : out)
    {
        // Steps are 0.25 apart, so multiplying by 4 turns them into whole numbers from -4 to 4,
        // nine in all.
        const float step = std::round (v * 4.0f);
        EXPECT_NEAR (v * 4.0f, step, 1e-5f);
        steps.insert ((int) step);
        held.push_back ((int) step);
    }
    EXPECT_LE (steps.size(), 9u);
    EXPECT_GE (*steps.begin(), -4);
    EXPECT_LE (*steps.rbegin(), 4);
    int changes = 0;
    for (size_t i = 1; i < held.size(); ++i)
        changes += held[i] != held[i - 1] ? 1 : 0;
    // One second of a 2 kHz clock gives about 2000 new values. Two independent draws land on the
    // same step about 12% of the time, because the clipped ends catch more of them, so roughly
    // 1760 changes are expected, well above the lower limit.
    EXPECT_LE (changes, 2001);
    EXPECT_GT (changes, 1200); // noise lands on a new step at most holds
}

TEST (DriveModule, CrushAtZeroDbHoldsEveryOtherSampleFinely)
{
    auto d = preparedDrive();
    const float params[4] = { 4.0f, 0.0f, 1.0f, 0.0f };
    // Neighbouring samples of this sine differ by at least 0.0068, some 14 steps of 1/2048, so
    // holding the wrong sample cannot pass unnoticed.
    const auto in = sine (64, 1000.0, 0.8);
    const auto out = run (d, in, params);
    // Clock at 24 kHz: the first sample of a note is taken at once, then the clock,
    // starting from a half cycle, ticks on every odd sample.
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Input samples 0, 1, 1, 3, 3, 5 and so on are heard: the first value lasts one sample,
        // the later ones two.
        const size_t taken = (i == 0 || i % 2 == 1) ? i : i - 1;
        EXPECT_NEAR (out[i], std::round (in[taken] * 2048.0f) / 2048.0f, 1e-7f) << i;
    }
}

TEST (DriveModule, FreshNoteClearsTheCrusherButLegatoKeepsIt)
{
    auto d = preparedDrive();
    const float params[4] = { 4.0f, 48.0f, 1.0f, 0.0f };
    kt::VoiceContext ctx;
    // Both 0.75 and -0.5 are multiples of the 0.25 step, so quantising leaves them unchanged and
    // exact comparisons work.
    float in[1] = { 0.75f };
    d.tick (in, params, ctx);
    ASSERT_EQ (d.crushHeld, 0.75f);

    d.noteOn (ctx, params, false, false);
    in[0] = -0.5f;
    EXPECT_EQ (d.tick (in, params, ctx), 0.75f); // the held value carries on into the legato note

    d.noteOn (ctx, params, true, true);
    EXPECT_EQ (d.tick (in, params, ctx), -0.5f); // taken at once on a fresh note
}

TEST (VcaModule, GainThatIsNotPositiveSilences)
{
    struct Case
    {
        float gain, x, y;
    };
    // The NaN gain must give silence and not spread into the signal, while a gain of 2 shows that
    // levels above 1 are not capped.
    const Case cases[] = {
        { 0.5f, 0.8f, 0.4f }, { 1.0f, -0.3f, -0.3f }, { 0.0f, 0.7f, 0.0f },
        { -0.4f, 0.9f, 0.0f }, { std::nanf (""), 0.9f, 0.0f }, { 2.0f, 0.25f, 0.5f },
    };
    kt::VcaModule vca;
    kt::VoiceContext ctx;
    for (const auto& c : cases)
    {
        const float in[1] = { c.x };
        const float p[1] = { c.gain };
        EXPECT_EQ (vca.tick (in, p, ctx), c.y) << c.gain;
    }
}

TEST (RingModule, MixBlendsDryAndProduct)
{
    struct Case
    {
        float mix, a, m, y;
    };
    // In the third case the product is 0.8 * 0.5 = 0.4, and a mix of 0.5 lands halfway between it
    // and the dry 0.8, at 0.6.
    const Case cases[] = {
        { 1.0f, 0.5f, -0.5f, -0.25f }, { 0.0f, 0.5f, -0.5f, 0.5f }, { 0.5f, 0.8f, 0.5f, 0.6f }, { 1.0f, 0.7f, 0.0f, 0.0f },
    };
    kt::RingModule ring;
    kt::VoiceContext ctx;
    for (const auto& c : cases)
    {
        const float in[2] = { c.a, c.m };
        const float p[1] = { c.mix };
        EXPECT_NEAR (ring.tick (in, p, ctx), c.y, 1e-7f) << c.mix;
    }
}

TEST (OutputModule, LevelFloorIsExactSilence)
{
    kt::OutputModule out;
    out.prepare (rate);
    const float p[2] = { -60.0f, 0.3f };
    for (float y : run (out, sine (1000, 100.0, 1.0), p))
        ASSERT_EQ (y, 0.0f);
    // The module does not apply pan to its single output sample; it leaves the value in this field
    // for its user to read.
    EXPECT_EQ (out.pan, 0.3f);
}

TEST (OutputModule, DcBlockerRemovesAConstantWithinAFewHundredMilliseconds)
{
    kt::OutputModule out;
    out.prepare (rate);
    const float p[2] = { 0.0f, 0.0f };
    const auto y = run (out, std::vector<float> (48000, 1.0f), p);
    EXPECT_NEAR (y[0], 1.0f, 1e-6f); // the step passes first
    EXPECT_LT (std::abs (y[(size_t) (0.1 * rate)]), 0.01f);
    EXPECT_LT (std::abs (y[(size_t) (0.3 * rate)]), 1e-6f);
    // Audio-band content passes at close to unity.
    kt::OutputModule tone;
    tone.prepare (rate);
    // A full-scale sine has an RMS of the square root of 0.5, about 0.707. The first half second
    // is left out so the blocker's start does not count.
    const double level = rms (run (tone, sine (48000, 440.0, 1.0), p), 24000);
    EXPECT_NEAR (level, std::sqrt (0.5), 0.01);
}

TEST (OutputModule, LevelPanAndFreshNote)
{
    kt::OutputModule out;
    out.prepare (rate);
    kt::VoiceContext ctx;
    const float p[2] = { 6.0f, -0.7f };
    const float one[1] = { 0.5f };
    EXPECT_NEAR (out.tick (one, p, ctx), 0.5f * kt::dsp::dbToGain (6.0f), 1e-6f);
    EXPECT_EQ (out.pan, -0.7f);

    const float zero[1] = { 0.0f };
    out.noteOn (ctx, p, false, false); // legato: the blocker keeps its memory
    // With zero going in, anything that comes out is the blocker's memory of the earlier 0.5.
    EXPECT_NE (out.tick (zero, p, ctx), 0.0f);
    out.noteOn (ctx, p, true, true);
    EXPECT_EQ (out.tick (zero, p, ctx), 0.0f);
}

TEST (ScopeModule, PassesItsInputThrough)
{
    kt::ScopeModule scope;
    kt::VoiceContext ctx;
    const float p[4] = { 1.0f, 4.0f, 100.0f, 2.0f };
    for (float x : { 0.0f, -0.75f, 3.5f })
    {
        const float in[1] = { x };
        EXPECT_EQ (scope.tick (in, p, ctx), x);
    }
}

TEST (BasicModules, FactoryMakesEachKindWithDefaultReadOuts)
{
    struct Case
    {
        const char* type;
        bool (*is) (const kt::VoiceModule*);
    };
    const Case cases[] = {
        { "drive", [] (const kt::VoiceModule* m) { return dynamic_cast<const kt::DriveModule*> (m) != nullptr; } },
        { "vca", [] (const kt::VoiceModule* m) { return dynamic_cast<const kt::VcaModule*> (m) != nullptr; } },
        { "ring", [] (const kt::VoiceModule* m) { return dynamic_cast<const kt::RingModule*> (m) != nullptr; } },
        { "output", [] (const kt::VoiceModule* m) { return dynamic_cast<const kt::OutputModule*> (m) != nullptr; } },
        { "scope", [] (const kt::VoiceModule* m) { return dynamic_cast<const kt::ScopeModule*> (m) != nullptr; } },
    };
    // Declared outside the loop so that it outlives each module that is handed its address.
    kt::dsp::SampleBuffer sample;
    sample.samples.assign (100, 0.5f);
    for (const auto& c : cases)
    {
        const auto* desc = kt::findVoiceModuleDesc (c.type);
        ASSERT_NE (desc, nullptr) << c.type;
        auto m = kt::makeVoiceModule (*desc);
        ASSERT_NE (m, nullptr) << c.type;
        EXPECT_TRUE (c.is (m.get())) << c.type;
        m->prepare (rate);
        m->setSample (&sample);
        // Both start at 0, so reading -1 afterwards proves that the module wrote them.
        float a = 0.0f, b = 0.0f;
        m->displayValues (a, b);
        EXPECT_EQ (a, -1.0f);
        EXPECT_EQ (b, -1.0f);
        EXPECT_EQ (m->currentStep(), -1);
        EXPECT_FALSE (m->isActive());
        // Left unset because a count of 0 means there is nothing in them to read.
        float f[4], g[4];
        EXPECT_EQ (m->modes (f, g, 4), 0);
    }
}

TEST (BasicModules, TickAllocatesNothing)
{
    kt::DriveModule drive;
    kt::VcaModule vca;
    kt::RingModule ring;
    kt::OutputModule output;
    kt::ScopeModule scope;
    kt::VoiceModule* modules[] = { &drive, &vca, &ring, &output, &scope };
    kt::VoiceContext ctx;
    for (auto* m : modules)
        m->prepare (rate);
    const float params[4] = { 4.0f, 20.0f, 0.5f, 0.5f };
    const float soft[4] = { 0.0f, 20.0f, 0.5f, 0.5f };
    // Made after the prepare calls, so memory they take is not counted; only the note starts and
    // ticks below are.
    kt::test::AllocGuard guard;
    for (int i = 0; i < 1000; ++i)
    {
        const float in[2] = { sineAt (i, 300.0, 0.9), sineAt (i, 70.0, 1.0) };
        for (auto* m : modules)
        {
            m->noteOn (ctx, params, true, i == 0);
            // Swapping parameter sets on every sample switches the drive between crush and soft,
            // so a mode change is covered by the allocation count as well.
            m->output = m->tick (in, (i % 2) != 0 ? params : soft, ctx);
        }
    }
    EXPECT_EQ (guard.count(), 0u);
}
} // namespace
