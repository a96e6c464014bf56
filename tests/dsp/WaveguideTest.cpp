#include "ProcessorTestTools.h"

#include "dsp/voice/CombModule.h"
#include "dsp/blocks/Waveguide.h"
#include "dsp/voice/WaveguideVoice.h"
#include "support/AllocCounter.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
using kt::test::Params;

const double rates[] = { 44100.0, 48000.0, 96000.0 };

TEST (DelayLine, ReadsWholeAndFractionalDelays)
{
    kt::dsp::DelayLine line;
    line.allocate (64);
    for (int i = 0; i < 40; ++i)
        line.write ((float) i); // a ramp: the value d samples back is 39 - (d - 1)
    for (double d : { 2.25, 3.0, 7.5, 10.125, 20.0 })
        EXPECT_NEAR (line.read (d), 40.0 - d, 1e-4) << d; // Lagrange interpolation is exact on a line
    // A cubic is reproduced exactly too.
    kt::dsp::DelayLine cubic;
    cubic.allocate (64);
    auto f = [] (double t) { return 0.001 * t * t * t - 0.02 * t * t + 0.3 * t; };
    for (int i = 0; i < 50; ++i)
        cubic.write ((float) f (i));
    EXPECT_NEAR (cubic.read (5.4), f (50 - 5.4), 1e-3);
}

TEST (Waveguide, CombIsInTuneAcrossTheKeyboardAndRates)
{
    Params p = kt::test::defaultParams ("comb");
    kt::test::setParam (p, "comb", "decay", 8000.0f);
    for (double rate : rates)
    {
        // Without damping the loop is a pure delay: exact over the whole keyboard.
        kt::test::setParam (p, "comb", "damping", 0.0f);
        for (double note : { 21.0, 36.0, 48.0, 60.0, 69.0, 84.0, 96.0, 108.0 })
            EXPECT_NEAR (kt::test::tuningErrorCents ("comb", p, rate, note, 0.3, 0.2, kt::test::click), 0.0, 0.5)
                << rate << " note " << note;
        // The loop low-pass's delay is taken off the line.
        kt::test::setParam (p, "comb", "damping", 0.5f);
        for (double note : { 24.0, 48.0, 60.0, 72.0, 84.0, 96.0 })
            EXPECT_NEAR (kt::test::tuningErrorCents ("comb", p, rate, note, 0.02, 0.03, kt::test::click), 0.0, 2.0)
                << rate << " damped note " << note;
        // So is the delay of the stiffness allpasses: the fundamental stays in tune while
        // the upper partials go sharp.
        kt::test::setParam (p, "comb", "damping", 0.0f);
        kt::test::setParam (p, "comb", "stiffness", 0.4f);
        for (double note : { 36.0, 48.0, 60.0, 72.0 })
        {
            auto m = kt::test::makeModule ("comb", rate);
            auto ctx = kt::test::contextFor (rate, note);
            m->noteOn (ctx, p.data(), true, true);
            const auto y = kt::test::render (*m, ctx, p, (int) rate, kt::test::click);
            const double f0 = 440.0 * std::exp2 ((note - 69.0) / 12.0);
            const size_t from = (size_t) (0.1 * rate), length = (size_t) (0.3 * rate);
            EXPECT_NEAR (kt::test::cents (kt::test::measurePartial (y, from, length, rate, f0), f0), 0.0, 3.0)
                << rate << " stiff note " << note;
            EXPECT_GT (kt::test::cents (kt::test::measurePartial (y, from, length, rate, 4.0 * f0), 4.0 * f0), 5.0)
                << rate << " stiff note " << note << ", fourth partial";
        }
        kt::test::setParam (p, "comb", "stiffness", 0.0f);
    }
}

TEST (Waveguide, PitchIsHeldBetween15HzAndTwoSamples)
{
    Params p = kt::test::defaultParams ("comb");
    kt::test::setParam (p, "comb", "damping", 0.0f);
    kt::test::setParam (p, "comb", "decay", 10000.0f);
    kt::test::setParam (p, "comb", "tune", -24.0f);
    auto m = kt::test::makeModule ("comb", 48000.0);
    auto ctx = kt::test::contextFor (48000.0, 0.0); // 8 Hz asked for
    m->noteOn (ctx, p.data(), true, true);
    auto y = kt::test::render (*m, ctx, p, 48000, kt::test::click);
    EXPECT_NEAR (kt::test::measurePitch (y, 6000, 20000, 48000.0, 15.0), 15.0, 0.02);
}

TEST (Waveguide, TrackOffPlaysMiddleCPlusTune)
{
    Params p = kt::test::defaultParams ("comb");
    kt::test::setParam (p, "comb", "damping", 0.0f);
    kt::test::setParam (p, "comb", "track", 0.0f);
    kt::test::setParam (p, "comb", "tune", 7.0f);
    auto m = kt::test::makeModule ("comb", 48000.0);
    auto ctx = kt::test::contextFor (48000.0, 90.0);
    ctx.bendSemitones = 2.0;
    m->noteOn (ctx, p.data(), true, true);
    auto y = kt::test::render (*m, ctx, p, 24000, kt::test::click);
    const double g4 = 440.0 * std::exp2 (-2.0 / 12.0);
    EXPECT_NEAR (kt::test::cents (kt::test::measurePitch (y, 4000, 8000, 48000.0, g4), g4), 0.0, 0.5);
}

TEST (Waveguide, PickPositionNotchesHarmonics)
{
    // Plucked at the middle, the even harmonics cancel; at zero nothing is notched.
    const double rate = 48000.0, f0 = 220.0;
    auto harmonicRatioDb = [&] (float position) {
        Params p = kt::test::defaultParams ("comb");
        kt::test::setParam (p, "comb", "damping", 0.0f);
        kt::test::setParam (p, "comb", "position", position);
        auto m = kt::test::makeModule ("comb", rate);
        auto ctx = kt::test::contextFor (rate, 57.0);
        m->noteOn (ctx, p.data(), true, true);
        auto y = kt::test::render (*m, ctx, p, 24000, kt::test::click);
        return kt::test::toDb (kt::test::toneGain (y, 4000, 16384, 2.0 * f0, rate, 1.0)
                               / kt::test::toneGain (y, 4000, 16384, f0, rate, 1.0));
    };
    EXPECT_GT (harmonicRatioDb (0.0f), -3.0);
    EXPECT_LT (harmonicRatioDb (0.5f), -30.0);
}

TEST (Waveguide, StiffnessSwitchesAllpassesOnStepByStep)
{
    struct StiffCase
    {
        float stiffness;
        int stages;
    };
    const StiffCase cases[] = { { 0.05f, 1 }, { 0.15f, 2 }, { 0.3f, 3 }, { 0.6f, 4 } };
    for (const auto& c : cases)
    {
        kt::dsp::Waveguide wg;
        wg.prepare (48000.0);
        for (int i = 0; i < 64; ++i)
            wg.process (kt::dsp::Waveguide::comb, 0.0f, 110.0, 1000.0, 0.0, 1.0, 0.5, c.stiffness, 0.0);
        ASSERT_TRUE (wg.stiffnessActive());
        int active = 0;
        for (int i = 0; i < 4; ++i)
            active += std::abs (wg.allpassCoefficients()[i]) > 1e-6f ? 1 : 0;
        EXPECT_EQ (active, c.stages) << c.stiffness;
    }
    // A period too short for the chain has no stiffness at all.
    kt::dsp::Waveguide wg;
    wg.prepare (48000.0);
    wg.process (kt::dsp::Waveguide::comb, 0.0f, 9000.0, 1000.0, 0.0, 1.0, 0.5, 1.0, 0.0);
    EXPECT_FALSE (wg.stiffnessActive());
}

TEST (Waveguide, RunawayClearsTheEngineAndTheNextSampleStartsFromSilence)
{
    kt::dsp::Waveguide wg;
    wg.prepare (48000.0);
    for (int i = 0; i < 100; ++i)
        wg.process (kt::dsp::Waveguide::comb, i == 0 ? 1.0f : 0.0f, 220.0, 5000.0, 0.0, 1.0, 0.5, 0.0, 0.0);
    EXPECT_EQ (wg.process (kt::dsp::Waveguide::comb, 30000.0f, 220.0, 5000.0, 0.0, 1.0, 0.5, 0.0, 0.0), 0.0f);
    // Only the anti-denormal offset (1e-15) is left in the loop.
    for (int i = 0; i < 2000; ++i)
        ASSERT_LT (std::abs (wg.process (kt::dsp::Waveguide::comb, 0.0f, 220.0, 5000.0, 0.0, 1.0, 0.5, 0.0, 0.0)), 1e-12f) << i;
    // A value that is not a number is a runaway too.
    EXPECT_EQ (wg.process (kt::dsp::Waveguide::comb, std::nanf (""), 220.0, 5000.0, 0.0, 1.0, 0.5, 0.0, 0.0), 0.0f);
    EXPECT_LT (std::abs (wg.process (kt::dsp::Waveguide::comb, 0.0f, 220.0, 5000.0, 0.0, 1.0, 0.5, 0.0, 0.0)), 1e-12f);
}

TEST (Waveguide, ModelChangeFadesOutClearsAndFadesIn)
{
    const double rate = 48000.0;
    kt::dsp::Waveguide wg;
    wg.prepare (rate);
    for (int i = 0; i < 4800; ++i)
        wg.process (kt::dsp::Waveguide::reed, 0.7f, 220.0, 1000.0, 0.3, 0.7, 0.5, 0.0, 0.0);
    ASSERT_EQ (wg.currentModel(), kt::dsp::Waveguide::reed);
    const int fadeSamples = (int) (0.004 * rate);
    int cleared = -1;
    float previous = 1.0f;
    for (int i = 0; i < 3 * fadeSamples; ++i)
    {
        wg.process (kt::dsp::Waveguide::blown, 0.7f, 220.0, 1000.0, 0.3, 0.7, 0.5, 0.0, 0.0);
        if (cleared < 0)
        {
            EXPECT_LT (wg.currentFade(), previous) << i;
            if (wg.currentModel() == kt::dsp::Waveguide::blown)
                cleared = i;
        }
        else
        {
            EXPECT_GE (wg.currentFade(), previous) << i;
        }
        previous = wg.currentFade();
    }
    EXPECT_NEAR (cleared, fadeSamples - 1, 2);
    EXPECT_EQ (wg.currentFade(), 1.0f);
}

TEST (Waveguide, AnyParameterSweepStaysWithinFour)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    for (double rate : rates)
    {
        kt::dsp::Waveguide wg;
        wg.prepare (rate);
        float worst = 0.0f;
        for (int i = 0; i < 300000; ++i)
        {
            // Each control jumps every 64 samples; the model changes now and then.
            static double a[9];
            if (i % 64 == 0)
            {
                a[0] = u (rng) < 0.02 ? std::floor (u (rng) * 6.0) - 1.0 : a[0];
                a[1] = 4.0 * u (rng) - 1.0;                  // x: input, bow or breath, out of range too
                a[2] = std::exp2 (u (rng) * 17.0 - 1.0);     // 0.5 Hz .. 65 kHz
                a[3] = u (rng) * 12000.0;                    // decay
                for (int k = 4; k < 9; ++k)
                    a[k] = 1.6 * u (rng) - 0.3;              // damping, level, param, stiffness, position
            }
            const float y = wg.process ((int) a[0], (float) (a[1] * (u (rng) < 0.5 ? 1.0 : -1.0)), a[2], a[3], a[4], a[5],
                                        a[6], a[7], a[8]);
            ASSERT_TRUE (std::isfinite (y));
            worst = std::max (worst, std::abs (y));
        }
        EXPECT_LE (worst, 4.0f) << rate;
    }
}

// run<M> over stretches gives what process gives sample by sample: under a vibrato (the stretches
// between control updates are planned ahead), over held stretches between, with the glide moving and
// still, and through runaways (a value that is not a number or an infinity at the input) inside the
// stretches.
TEST (Waveguide, RunMatchesProcessUnderAMovingPitchAndThroughRunaways)
{
    using W = kt::dsp::Waveguide;
    struct Case
    {
        const char* what;
        int model;
        double param, stiffness, position;
    };
    const Case cases[] = {
        { "bowed string", W::bowedString, 0.4, 0.0, 0.1 },
        { "bowed string, stiff", W::bowedString, 0.7, 0.3, 0.25 },
        { "reed", W::reed, 0.5, 0.0, 0.0 },
        { "blown", W::blown, 0.45, 0.0, 0.0 },
        { "blown, jet past the octave", W::blown, 0.93, 0.0, 0.0 },
    };
    const auto runAs = [] (W& wg, int model, float* out, const float* x, const double* fr, int n, double decay,
                           double damping, double level, double param, double stiffness, double position) {
        switch (model)
        {
            case W::bowedString: wg.run<W::bowedString> (out, x, fr, n, decay, damping, level, param, stiffness, position); break;
            case W::reed: wg.run<W::reed> (out, x, fr, n, decay, damping, level, param, stiffness, position); break;
            default: wg.run<W::blown> (out, x, fr, n, decay, damping, level, param, stiffness, position); break;
        }
    };
    // A vibrato, a held pitch, a vibrato that jumps an octave up and back (the glide moves after it).
    const auto frequencyAt = [] (int n) {
        const int part = (n / 1300) % 3;
        if (part == 1)
            return 196.0;
        const double vibrato = 1.0 + 0.006 * std::sin (0.0031 * n);
        return (part == 2 && (n / 200) % 2 == 1 ? 440.0 : 220.0) * vibrato;
    };
    const auto inputAt = [] (int n) {
        if (n == 700)
            return std::nanf ("");
        if (n == 2950 || n == 3511)
            return std::numeric_limits<float>::infinity();
        return 0.5f + 0.2f * std::sin (0.01f * (float) n);
    };
    constexpr int lengths[] = { 128, 7, 64, 3, 100, 1, 41 };
    for (const auto& c : cases)
    {
        W plain, run;
        plain.prepare (48000.0);
        run.prepare (48000.0);
        float x[128], out[128];
        double fr[128];
        int stretch = 0, cleared = 0;
        for (int n = 0; n < 4000; ++stretch)
        {
            const int count = std::min (lengths[stretch % 7], 4000 - n);
            for (int j = 0; j < count; ++j)
            {
                x[j] = inputAt (n + j);
                fr[j] = frequencyAt (n + j);
            }
            // The engine plays steadily after the first samples (run's condition).
            int j = 0;
            for (; j < count && ! run.steady (c.model); ++j)
                out[j] = run.process (c.model, x[j], fr[j], 1500.0, 0.3, 0.8, c.param, c.stiffness, c.position);
            runAs (run, c.model, out + j, x + j, fr + j, count - j, 1500.0, 0.3, 0.8, c.param, c.stiffness, c.position);
            for (j = 0; j < count; ++j)
            {
                const float y = plain.process (c.model, x[j], fr[j], 1500.0, 0.3, 0.8, c.param, c.stiffness, c.position);
                ASSERT_EQ (std::bit_cast<uint32_t> (y), std::bit_cast<uint32_t> (out[j])) << c.what << " sample " << n + j << ": " << y << " vs " << out[j];
                cleared += n + j > 700 && y == 0.0f ? 1 : 0;
            }
            n += count;
        }
        // The runaways did clear the engine (a silent sample after each).
        EXPECT_GT (cleared, 0) << c.what;
    }
}

TEST (Waveguide, BlownLoopGainIsTheClampedPowerBitForBit)
{
    // Densely around the point past which the power is not worked out and around ln 0.92 (where the
    // clamp starts), and over the whole range of periods and decays.
    std::vector<double> exponents;
    for (int i = -20000; i <= 20000; ++i)
        exponents.push_back (-0.0833 + i * 1.0e-9);
    for (int i = 0; i <= 30000; ++i)
        exponents.push_back (-0.0845 + i * 1.0e-7);
    double next = -0.0833, before = -0.0833;
    for (int i = 0; i < 20000; ++i)
    {
        exponents.push_back (next);
        exponents.push_back (before);
        next = std::nextafter (next, 0.0);
        before = std::nextafter (before, -1.0);
    }
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> u (-8.0, 0.0);
    for (int i = 0; i < 20000; ++i)
        exponents.push_back (u (rng));
    exponents.push_back (0.0);
    exponents.push_back (-0.0);
    for (double x : exponents)
        ASSERT_EQ (std::bit_cast<uint64_t> (kt::dsp::Waveguide::blownLoopGain (x)),
                   std::bit_cast<uint64_t> (std::min (std::exp (x), 0.92)))
            << x;
}

// rowsHoldStill finds any change of bits (a sign of zero, a NaN's payload included) in any row and
// any parameter that must hold, and none in the free ones, for any number of parameters.
TEST (RowsHoldStill, FindsEveryChangeOutsideTheFreeParameters)
{
    struct Case
    {
        int n, stride, free, free2;
    };
    const Case cases[] = { { 9, 9, 4, 0 }, { 9, 16, 4, -1 }, { 7, 7, -1, -1 }, { 3, 5, 1, -1 }, { 4, 4, 3, 0 },
                           { 16, 16, 15, 2 }, { 19, 24, 17, 5 } };
    const float changes[] = { -0.0f, std::nanf ("1"), std::nanf ("2"), 1.0e-30f, 0.5f };
    const auto plain = [] (const std::vector<float>& rows, const Case& c, int count) {
        for (int j = 1; j < count; ++j)
            for (int k = 0; k < c.n; ++k)
                if (k != c.free && k != c.free2
                    && std::bit_cast<uint32_t> (rows[(size_t) (j * c.stride + k)]) != std::bit_cast<uint32_t> (rows[(size_t) k]))
                    return false;
        return true;
    };
    for (const auto& c : cases)
    {
        const int count = 6;
        std::vector<float> rows ((size_t) (count * c.stride), 0.0f);
        for (int j = 0; j < count; ++j)
            for (int k = 0; k < c.stride; ++k)
                rows[(size_t) (j * c.stride + k)] = k < c.n ? (k == 2 ? std::nanf ("1") : 0.25f * (float) k) : (float) j;
        EXPECT_TRUE (kt::dsp::rowsHoldStill (rows.data(), c.stride, count, c.n, c.free, c.free2)) << c.n;
        for (int j = 1; j < count; ++j)
            for (int k = 0; k < c.n; ++k)
                for (float v : changes)
                {
                    auto changed = rows;
                    changed[(size_t) (j * c.stride + k)] = v;
                    EXPECT_EQ (kt::dsp::rowsHoldStill (changed.data(), c.stride, count, c.n, c.free, c.free2),
                               plain (changed, c, count))
                        << "n " << c.n << " row " << j << " parameter " << k << " value " << v;
                }
    }
}

TEST (CombModule, RetriggerKeepsRingingFreshNoteClears)
{
    Params p = kt::test::defaultParams ("comb");
    auto m = kt::test::makeModule ("comb", 48000.0);
    auto ctx = kt::test::contextFor (48000.0, 57.0);
    m->noteOn (ctx, p.data(), true, true);
    kt::test::render (*m, ctx, p, 2000, kt::test::click);
    ctx.pitch = 62.0;
    m->noteOn (ctx, p.data(), true, false);
    EXPECT_GT (kt::test::peakAbs (kt::test::renderSilentInput (*m, ctx, p, 400)), 1e-3f);
    m->noteOn (ctx, p.data(), false, false); // legato
    EXPECT_GT (kt::test::peakAbs (kt::test::renderSilentInput (*m, ctx, p, 400)), 1e-3f);
    m->noteOn (ctx, p.data(), true, true);
    EXPECT_LT (kt::test::peakAbs (kt::test::renderSilentInput (*m, ctx, p, 400)), 1e-9f);
}

TEST (CombModule, AudioPathAllocatesNothing)
{
    Params p = kt::test::defaultParams ("comb");
    kt::test::setParam (p, "comb", "stiffness", 0.5f);
    kt::test::setParam (p, "comb", "position", 0.2f);
    auto m = kt::test::makeModule ("comb", 48000.0);
    auto ctx = kt::test::contextFor (48000.0, 57.0);
    kt::test::AllocGuard guard;
    m->noteOn (ctx, p.data(), true, true);
    for (int i = 0; i < 20000; ++i)
    {
        ctx.pitch = 57.0 + 12.0 * std::sin (i * 0.001);
        const float in[1] = { i % 500 == 0 ? 1.0f : 0.0f };
        m->tick (in, p.data(), ctx);
    }
    EXPECT_EQ (guard.count(), 0u);
}
} // namespace

// Wherever the band says the tone filter holds, handing it the dark cutoff of that frequency must
// leave its coefficient where it is: over amounts, rates, notes up to the top clamp, and filters tuned
// right at, or well off, the cutoff the band was made for.
TEST (ToneHoldBand, TheFilterHoldsWhereverTheBandSaysSo)
{
    const float amounts[] = { 0.02f, 0.1f, 0.133f, 0.5f, 1.0f };
    const float notes[] = { 27.5f, 110.0f, 261.6f, 1000.0f, 4000.0f, 7200.0f, 12000.0f };
    const float offsets[] = { 0.0f, 0.0009f, -0.0015f, 0.00199f }; // where the filter was tuned, relative
    int held = 0;
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (const float amount : amounts)
            for (const float note : notes)
                for (const float offset : offsets)
                {
                    kt::dsp::ToneFilter t;
                    t.rate = rate;
                    const float cutoff = kt::dsp::darkCutoffFor (note, amount);
                    t.tune (cutoff * (1.0f + offset));
                    t.tune (cutoff); // retunes only when the offset was past 0.2 %
                    kt::dsp::ToneHoldBand band;
                    band.make (note, cutoff, t, amount);
                    for (int k = -3000; k <= 3000; ++k)
                    {
                        const float f = note * (1.0f + 1.0e-5f * (float) k);
                        if (! band.holds (f, t, amount))
                            continue;
                        ++held;
                        kt::dsp::ToneFilter moved = t;
                        moved.tune (kt::dsp::darkCutoffFor (f, amount));
                        ASSERT_EQ (std::bit_cast<uint32_t> (moved.toneCutoff), std::bit_cast<uint32_t> (t.toneCutoff))
                            << "amount " << amount << ", note " << note << ", offset " << offset << ", at " << f;
                    }
                    // Another amount, or a filter that moved, is not what the band was made for.
                    EXPECT_FALSE (band.holds (note, t, amount * 0.5f));
                    kt::dsp::ToneFilter other = t;
                    other.tune (cutoff * 1.01f);
                    EXPECT_FALSE (band.holds (note, other, amount));
                }
    EXPECT_GT (held, 100000); // the band is not empty everywhere
}
