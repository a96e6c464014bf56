#include "FxTestSignals.h"
#include "dsp/effects/PhaserFx.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

using namespace kt;
using namespace kt::fxtest;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> phaserParams (float depth, float centre, float feedback, float stages, float mix)
{
    auto p = defaultParams ("phaser");
    p[(size_t) paramIndex ("phaser", "depth")] = depth;
    p[(size_t) paramIndex ("phaser", "centre")] = centre;
    p[(size_t) paramIndex ("phaser", "feedback")] = feedback;
    p[(size_t) paramIndex ("phaser", "stages")] = stages;
    p[(size_t) paramIndex ("phaser", "mix")] = mix;
    return p;
}

// Output level relative to the input for a steady sine, after the smoothers have settled.
double sineGain (const std::vector<float>& params, double hz, double at = rate)
{
    PhaserFx fx;
    fx.prepare (256, at);
    const auto n = (size_t) at;
    const auto in = sine (n, hz, at, 0.25f);
    auto s = in;
    run (fx, s, params.data());
    return rms (s.left, n / 2, n) / rms (in.left, n / 2, n);
}
} // namespace

TEST (PhaserFx, StageCountDecidesWhetherTheCentreIsANotch)
{
    // Each all-pass stage turns the phase by 90 degrees at the centre: with 6 stages (540 degrees)
    // the wet signal cancels the dry one there, with 4, 8 or 12 it adds in phase.
    struct Case
    {
        float stagesIndex;
        bool notch;
    };
    const Case cases[] = { { 0.0f, false }, { 1.0f, true }, { 2.0f, false }, { 3.0f, false }, { 1.4f, true } };
    for (const auto& c : cases)
    {
        const double g = sineGain (phaserParams (0.0f, 800.0f, 0.0f, c.stagesIndex, 0.5f), 800.0);
        if (c.notch)
            EXPECT_LT (g, 0.1) << "stages index " << c.stagesIndex;
        else
            EXPECT_NEAR (g, 1.0, 0.02) << "stages index " << c.stagesIndex;
    }
}

// The six-stage notch at a centre lies where 48 kHz puts it, 48000 / pi atan (pi centre / 48000),
// at every rate a host runs: taken per sample, it moved up at 96 kHz and down at 44.1 kHz, most
// for the brightest centres (8 kHz: 7.82 and 7.27 kHz against 7.37).
TEST (PhaserFx, NotchSitsWhereItDoesAt48kAtEveryRate)
{
    const double pi = 3.14159265358979323846;
    for (const float centre : { 1000.0f, 4000.0f, 8000.0f })
    {
        const double notchHz = 48000.0 / pi * std::atan (pi * centre / 48000.0);
        for (const double at : { 44100.0, 48000.0, 96000.0 })
            EXPECT_LT (sineGain (phaserParams (0.0f, centre, 0.0f, 1.0f, 0.5f), notchHz, at), 0.02)
                << "centre " << centre << " Hz at " << at;
    }
}

TEST (PhaserFx, FeedbackAtEitherLimitStaysFinite)
{
    for (float fb : { -0.95f, 0.95f })
    {
        for (float stages : { 0.0f, 3.0f })
        {
            PhaserFx fx;
            fx.prepare (256, rate);
            auto s = noise (48000, 11, 0.8f);
            run (fx, s, phaserParams (1.0f, 800.0f, fb, stages, 1.0f).data());
            EXPECT_TRUE (allFinite (s)) << fb;
            EXPECT_LT (rms (s.left, 0, s.size()), 2.0) << fb;
        }
    }
}

TEST (PhaserFx, FeedbackIsSolvedWithinTheSample)
{
    // With four stages the cascade is in phase at the centre (tap = x there) and the loop gain is
    // the feedback: a 1/(1 - feedback) resonance. Compare the centre with an octave and a half above,
    // where the phase has turned.
    // Two equal tones through the phaser: the level match scales both alike, so their ratio
    // in the output is the ratio of the filter's gains.
    auto ratio = [] (float fb)
    {
        PhaserFx fx;
        fx.prepare (256, rate);
        Stereo s (72000);
        for (size_t i = 0; i < s.size(); ++i)
            s.left[i] = s.right[i] = 0.2f * (float) (std::sin (2.0 * pi * 1000.0 * (double) i / rate) + std::sin (2.0 * pi * 3000.0 * (double) i / rate));
        run (fx, s, phaserParams (0.0f, 1000.0f, fb, 0.0f, 1.0f).data());
        auto amplitude = [&s] (double hz)
        {
            double re = 0.0, im = 0.0;
            for (size_t i = 48000; i < s.size(); ++i)
            {
                re += s.left[i] * std::cos (2.0 * pi * hz * (double) i / rate);
                im += s.left[i] * std::sin (2.0 * pi * hz * (double) i / rate);
            }
            return std::sqrt (re * re + im * im);
        };
        return amplitude (1000.0) / amplitude (3000.0);
    };
    EXPECT_NEAR (ratio (0.0f), 1.0, 0.01);
    // 1 / (1 - 0.8) = 5 at the centre against about 0.58 where the four stages have turned 572 degrees.
    EXPECT_NEAR (ratio (0.8f), 8.6, 0.5);
}

TEST (PhaserFx, SweepMovesTheNotchAroundTheCentre)
{
    // centre 800 Hz, depth 0.7: the break frequency sweeps between about 238 and 2691 Hz,
    // so a notch that was at 800 Hz drifts away and the level there comes back.
    // The level match lifts a lone sine back up by at most 12 dB, so only a passing notch dips it.
    auto p = phaserParams (0.7f, 800.0f, 0.0f, 1.0f, 0.5f);
    p[(size_t) paramIndex ("phaser", "rate")] = 0.2f;
    PhaserFx fx;
    fx.prepare (256, rate);
    const auto in = sine (144000, 800.0, rate, 0.25f);
    auto s = in;
    run (fx, s, p.data());
    double lo = 1e9, hi = 0.0;
    for (size_t w = 24000; w + 480 <= in.size(); w += 480)
    {
        const double g = rms (s.left, w, w + 480) / rms (in.left, w, w + 480);
        lo = std::min (lo, g);
        hi = std::max (hi, g);
    }
    EXPECT_LT (lo, 0.5);
    EXPECT_GT (hi, 0.9);
}

TEST (PhaserFx, FewerStagesFadeAndThenStopRunning)
{
    const auto twelve = phaserParams (0.5f, 800.0f, 0.3f, 3.0f, 0.5f);
    const auto four = phaserParams (0.5f, 800.0f, 0.3f, 0.0f, 0.5f);
    PhaserFx fx;
    fx.prepare (256, rate);
    auto s = noise (4800, 1, 0.3f);
    run (fx, s, twelve.data());
    EXPECT_EQ (fx.activeGroupCount(), 4);

    auto t = noise (256, 2, 0.3f);
    run (fx, t, four.data());
    EXPECT_EQ (fx.activeGroupCount(), 4); // still fading out

    auto u = noise (48000, 3, 0.3f);
    run (fx, u, four.data());
    EXPECT_EQ (fx.activeGroupCount(), 1);

    // Back up: the added stages start from silence and run at once.
    run (fx, t, twelve.data());
    EXPECT_EQ (fx.activeGroupCount(), 4);
    EXPECT_TRUE (allFinite (t));
}

TEST (PhaserFx, AfterTheFadeFourStagesSoundLikeAFreshFourStagePhaser)
{
    const auto twelve = phaserParams (0.0f, 1200.0f, 0.0f, 3.0f, 1.0f);
    const auto four = phaserParams (0.0f, 1200.0f, 0.0f, 0.0f, 1.0f);
    PhaserFx switched, fresh;
    switched.prepare (256, rate);
    fresh.prepare (256, rate);
    auto a = noise (4800, 4, 0.3f);
    run (switched, a, twelve.data());
    auto b = noise (48000, 5, 0.3f);
    auto c = b;
    run (switched, b, four.data());
    run (fresh, c, four.data());
    // The level match differs in its history, so compare the shape of the last 100 ms.
    const double scale = rms (c.left, 43200, 48000) / rms (b.left, 43200, 48000);
    for (size_t i = 43200; i < 48000; i += 37)
        EXPECT_NEAR (b.left[i] * scale, c.left[i], 2e-3) << i;
}

TEST (PhaserFx, NonFiniteInputClearsTheStages)
{
    PhaserFx fx;
    fx.prepare (256, rate);
    const auto p = phaserParams (0.7f, 800.0f, 0.9f, 2.0f, 0.5f);
    auto s = noise (256, 9, 0.5f);
    s.right[17] = std::numeric_limits<float>::infinity();
    fx.process (s.left.data(), s.right.data(), 256, p.data(), 120.0);

    auto t = noise (1024, 10, 0.5f);
    run (fx, t, p.data());
    EXPECT_TRUE (allFinite (t));
}

TEST (PhaserFx, DecayingStatesNeverTurnDenormal)
{
    PhaserFx fx;
    fx.prepare (256, rate);
    const auto p = phaserParams (0.7f, 300.0f, 0.9f, 3.0f, 1.0f);
    Stereo s (48000 * 3);
    s.left[0] = 1.0f;
    run (fx, s, p.data());
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_NE (std::fpclassify (s.left[i]), FP_SUBNORMAL) << i;
}

TEST (PhaserFx, ProcessAllocatesNothing)
{
    PhaserFx fx;
    fx.prepare (512, rate);
    auto p = phaserParams (0.7f, 800.0f, 0.5f, 3.0f, 0.5f);
    p[(size_t) paramIndex ("phaser", "sync")] = 1.0f;
    auto s = noise (8192, 6, 0.5f);
    test::AllocGuard guard;
    run (fx, s, p.data(), 512);
    fx.reset();
    run (fx, s, p.data(), 512);
    EXPECT_EQ (guard.count(), 0u);
}

TEST (PhaserFx, SyncChoosesBetweenRateAndDivision)
{
    struct Case
    {
        float sync;
        const char* changed;
        bool differs;
    };
    const Case cases[] = { { 1.0f, "rate", false }, { 1.0f, "division", true }, { 0.0f, "rate", true }, { 0.0f, "division", false } };
    const auto in = noise (24000, 27, 0.5f);
    for (const auto& c : cases)
    {
        auto base = phaserParams (1.0f, 800.0f, 0.3f, 1.0f, 0.5f);
        base[(size_t) paramIndex ("phaser", "sync")] = c.sync;
        base[(size_t) paramIndex ("phaser", "rate")] = 1.0f;
        base[(size_t) paramIndex ("phaser", "division")] = 8.0f;
        auto moved = base;
        moved[(size_t) paramIndex ("phaser", c.changed)] = std::string (c.changed) == "rate" ? 3.0f : 10.0f;
        PhaserFx a, b;
        a.prepare (256, rate);
        b.prepare (256, rate);
        auto x = in, y = in;
        run (a, x, base.data());
        run (b, y, moved.data());
        EXPECT_EQ (x.left != y.left, c.differs) << "sync " << c.sync << ", " << c.changed;
    }
}
