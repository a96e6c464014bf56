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

// A hit through the phaser keeps its level, fully or half wet. The stages delay the low end most
// (a stage delays 0 Hz by 19 samples at a turn of 800 Hz, 51 at 300 Hz), so a level match that
// compares the output with the present input sees a wet that lags at every onset and lifted hits
// by 6 to 11 dB. Energy within 0.5 dB of the dry hit's; the peaks' bounds allow what the stages'
// spread does to a hit's shape (a click smeared over twelve stages loses most of its peak, a
// sine that starts at full swing gains a little), a positive feedback's low resonance, which
// builds over several passes through the stages, and, half wet, the dry that comes before the wet.
TEST (PhaserFx, PercussiveHitsKeepTheirLevelWetOrHalfWet)
{
    const auto set = [] (float mix, float depth, float feedback, float stages, float rateHz, float centre)
    {
        return std::vector<std::pair<const char*, float>> {
            { "mix", mix }, { "depth", depth }, { "feedback", feedback }, { "stages", stages }, { "rate", rateHz }, { "centre", centre }
        };
    };
    const std::vector<HitCase> cases = {
        { "60 Hz kick, all wet, twelve stages", 60.0, 0.08, 1, 24000, set (1.0f, 0.7f, 0.0f, 3.0f, 0.3f, 800.0f), -0.5, 0.5, 0.5 },
        { "60 Hz kicks every 250 ms, all wet, deep fast sweep low down", 60.0, 0.08, 4, 12000, set (1.0f, 1.0f, 0.0f, 1.0f, 2.0f, 300.0f), -0.5, 1.0, 0.5 },
        { "440 Hz hits every 150 ms, all wet, twelve stages", 440.0, 0.04, 10, 7200, set (1.0f, 0.6f, 0.0f, 3.0f, 1.3f, 500.0f), -0.5, 2.0, 0.5 },
        { "2 kHz tick, all wet, swept from 200 Hz", 2000.0, 0.01, 1, 24000, set (1.0f, 1.0f, 0.0f, 3.0f, 2.0f, 200.0f), -0.5, 1.5, 0.5 },
        { "clicks every 200 ms, all wet, twelve stages", 0.0, 0.0, 8, 9600, set (1.0f, 1.0f, 0.0f, 3.0f, 1.0f, 800.0f), -9.0, 0.5, 0.5 },
        { "clicks every 200 ms, all wet, some feedback", 0.0, 0.0, 8, 9600, set (1.0f, 0.7f, 0.3f, 1.0f, 0.3f, 800.0f), -1.0, 1.0, 0.5 },
        { "60 Hz kick, all wet, the default feedback", 60.0, 0.08, 1, 24000, set (1.0f, 0.7f, 0.5f, 3.0f, 0.3f, 800.0f), -0.5, 2.0, 0.5 },
        { "60 Hz kick, all wet, negative feedback", 60.0, 0.08, 1, 24000, set (1.0f, 0.7f, -0.5f, 0.0f, 0.3f, 800.0f), -1.0, 0.5, 0.5 },
        { "60 Hz kick, half wet, twelve stages", 60.0, 0.08, 1, 24000, set (0.5f, 0.7f, 0.0f, 3.0f, 0.3f, 800.0f), -0.5, 1.5, 0.5 },
        { "60 Hz kick, half wet, the defaults", 60.0, 0.08, 1, 24000, set (0.5f, 0.7f, 0.5f, 1.0f, 0.3f, 800.0f), -0.5, 2.5, 0.5 },
        { "clicks every 200 ms, half wet", 0.0, 0.0, 8, 9600, set (0.5f, 0.7f, 0.0f, 2.0f, 1.0f, 800.0f), -3.5, 0.5, 0.5 },
    };
    expectHitsKeepTheirLevel<PhaserFx> ("phaser", cases);
}

// On a sustained sound the level match still makes up what the notches and the feedback take,
// whatever the mix: the level over seconds two to four within 0.1 dB of the input's (0.25 under a
// sweep through strong feedback, whose peaks the 80 ms followers trail). With the sweep at rest the
// notches stand still, and so does the level: every 100 ms of a held tone within 0.1 dB of the
// others (a gain that pumped would move it).
TEST (PhaserFx, SustainedSoundsKeepTheInputsLevel)
{
    struct Case
    {
        const char* name;
        bool noisy;
        float mix, depth, feedback, stages;
        double boundDb = 0.1;
    };
    const Case cases[] = {
        { "sine, all wet, standing notches, feedback", false, 1.0f, 0.0f, 0.5f, 1.0f },
        { "sine, half wet, standing notches, feedback", false, 0.5f, 0.0f, 0.5f, 1.0f },
        { "sine, a fifth wet, standing notches, twelve stages", false, 0.2f, 0.0f, -0.7f, 3.0f },
        { "noise, all wet, swept, strong feedback", true, 1.0f, 0.7f, 0.8f, 3.0f, 0.25 },
        { "noise, half wet, swept, negative feedback", true, 0.5f, 0.7f, -0.8f, 0.0f },
        { "noise, half wet, standing notches", true, 0.5f, 0.0f, 0.5f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PhaserFx fx;
        fx.prepare (256, rate);
        const auto p = phaserParams (c.depth, 800.0f, c.feedback, c.stages, c.mix);
        const auto in = c.noisy ? noise (192000, 5, 0.3f) : sine (192000, 523.0, rate, 0.3f);
        auto out = in;
        run (fx, out, p.data());
        const auto levelDb = [&] (size_t from, size_t to)
        { return 20.0 * std::log10 ((rms (out.left, from, to) + rms (out.right, from, to)) / (rms (in.left, from, to) + rms (in.right, from, to))); };
        EXPECT_NEAR (levelDb (96000, 192000), 0.0, c.boundDb);
        if (c.noisy)
            continue;
        double lo = 1e9, hi = -1e9;
        for (size_t w = 96000; w + 4800 <= 192000; w += 4800)
        {
            lo = std::min (lo, levelDb (w, w + 4800));
            hi = std::max (hi, levelDb (w, w + 4800));
        }
        EXPECT_LT (hi - lo, 0.1);
    }
}

// With no wet the phaser leaves its input as it was, bit for bit, whatever else it is set to.
TEST (PhaserFx, DryMixLeavesTheInputUntouched)
{
    struct Case
    {
        const char* name;
        float depth, feedback, stages;
    };
    const Case cases[] = { { "defaults", 0.7f, 0.5f, 1.0f }, { "twelve stages, strong feedback", 1.0f, 0.9f, 3.0f }, { "four stages, negative feedback", 0.3f, -0.8f, 0.0f } };
    auto in = hits (4, 6000, 60.0, 0.08);
    const auto tone = noise (in.size(), 8, 0.2f);
    for (size_t i = 0; i < in.size(); ++i)
        in.left[i] += tone.left[i];
    for (const auto& c : cases)
    {
        PhaserFx fx;
        fx.prepare (256, rate);
        auto out = in;
        run (fx, out, phaserParams (c.depth, 800.0f, c.feedback, c.stages, 0.0f).data());
        EXPECT_TRUE (out.left == in.left && out.right == in.right) << c.name;
    }
}
