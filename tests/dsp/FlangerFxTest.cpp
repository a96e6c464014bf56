#include "FxTestSignals.h"
#include "dsp/effects/FlangerFx.h"
#include "dsp/effects/FxHelpers.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

using namespace kt;
using namespace kt::fxtest;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> flangerParams (float depth, float delayMs, float feedback, float mix)
{
    auto p = defaultParams ("flanger");
    p[(size_t) paramIndex ("flanger", "depth")] = depth;
    p[(size_t) paramIndex ("flanger", "delay")] = delayMs;
    p[(size_t) paramIndex ("flanger", "feedback")] = feedback;
    p[(size_t) paramIndex ("flanger", "mix")] = mix;
    return p;
}

size_t peakIndex (const std::vector<float>& v, size_t from = 0)
{
    size_t best = from;
    for (size_t i = from; i < v.size(); ++i)
        if (std::abs (v[i]) > std::abs (v[best]))
            best = i;
    return best;
}
} // namespace

// The flanger's wet at 44.1 and 96 kHz against 48 kHz, band by band, its delay swept and fed back:
// each pass through the delay's Hermite read takes off the more treble the nearer a tone comes to
// the rate's Nyquist frequency, the feedback compounds it and the level match follows it. With taps
// one sample apart at 96 kHz the wet came out up to 0.4 dB off.
TEST (FlangerFx, TrebleIsTheSameAtEveryRate)
{
    expectWetBandsAsAt48k<FlangerFx> ("flanger", 0.2);
}

TEST (FlangerFx, SyncedRateFollowsTheTempo)
{
    struct Case
    {
        double bpm;
        float division;
        double hz;
    };
    const Case cases[] = {
        { 120.0, 12.0f, 0.5 },   // 1 bar
        { 120.0, 13.0f, 0.25 },  // 2 bars
        { 120.0, 13.9f, 0.25 },  // truncated toward zero
        { 90.0, 8.0f, 1.5 },     // 1/4
        { 120.0, -3.0f, 16.0 },  // below the table: 1/32
        { 120.0, 99.0f, 2.0 / 64.0 }, // past the table: 16 bars
    };
    for (const auto& c : cases)
        EXPECT_NEAR (dsp::syncedRateHz (c.bpm, c.division), c.hz, 1e-9) << c.bpm << " bpm, division " << c.division;
}

TEST (FlangerFx, FixedDelayPlacesTheEcho)
{
    struct Case
    {
        float delayMs;
        double samples;
    };
    // Centre delay is clamped to 0.3..15 ms; at 48 kHz 0.3 ms is 14.4 samples.
    const Case cases[] = { { 2.0f, 96.0 }, { 15.0f, 720.0 }, { 40.0f, 720.0 }, { 0.3f, 14.4 }, { 0.01f, 14.4 } };
    for (const auto& c : cases)
    {
        FlangerFx fx;
        fx.prepare (128, rate);
        const auto p = flangerParams (0.0f, c.delayMs, 0.0f, 1.0f);
        Stereo s (2048);
        s.left[0] = s.right[0] = 1.0f;
        run (fx, s, p.data(), 128);
        // The echo's centre of mass sits at the delay (the cubic read spreads a fractional delay).
        double sum = 0.0, weighted = 0.0;
        for (size_t i = 1; i < 1000; ++i)
        {
            const double a = std::abs ((double) s.left[i]);
            sum += a;
            weighted += a * (double) i;
        }
        EXPECT_NEAR (weighted / sum, c.samples, 0.6) << c.delayMs << " ms";
        EXPECT_NEAR ((double) peakIndex (s.left, 1), std::round (c.samples), 1.0) << c.delayMs << " ms";
    }
}

TEST (FlangerFx, FeedbackRingsAtTheDelayAndStaysBounded)
{
    for (float fb : { 0.95f, -0.95f })
    {
        FlangerFx fx;
        fx.prepare (256, rate);
        const auto p = flangerParams (0.0f, 2.0f, fb, 1.0f);
        Stereo s (4096);
        s.left[0] = 1.0f;
        run (fx, s, p.data());
        // Repeats every 96 samples, the second with the sign of the feedback.
        const float first = s.left[96];
        const float second = s.left[192];
        EXPECT_GT (first, 0.1f);
        EXPECT_GT (std::abs (second), 0.1f);
        EXPECT_EQ (second > 0.0f, fb > 0.0f) << fb;
        auto loud = sine (48000, 1000.0, rate, 1.0f);
        run (fx, loud, p.data());
        EXPECT_TRUE (allFinite (loud));
        EXPECT_LT (rms (loud.left, 0, loud.size()), 4.0);
    }
}

TEST (FlangerFx, NonFiniteInputClearsTheLinesForTheNextBlock)
{
    FlangerFx fx;
    fx.prepare (256, rate);
    const auto p = flangerParams (0.6f, 2.0f, 0.9f, 0.5f);
    auto s = noise (256, 7, 0.5f);
    s.left[100] = std::numeric_limits<float>::quiet_NaN();
    fx.process (s.left.data(), s.right.data(), 256, p.data(), 120.0);

    Stereo silence (512);
    run (fx, silence, p.data());
    ASSERT_TRUE (allFinite (silence));
    for (size_t i = 0; i < silence.size(); ++i)
    {
        ASSERT_LT (std::abs (silence.left[i]), 1e-12f) << i;
        ASSERT_LT (std::abs (silence.right[i]), 1e-12f) << i;
    }
}

TEST (FlangerFx, DecayingFeedbackNeverTurnsDenormal)
{
    FlangerFx fx;
    fx.prepare (256, rate);
    const auto p = flangerParams (0.3f, 5.0f, 0.9f, 1.0f);
    Stereo s (48000 * 4);
    s.left[0] = 1.0f;
    run (fx, s, p.data());
    for (size_t i = 0; i < s.size(); ++i)
    {
        ASSERT_NE (std::fpclassify (s.left[i]), FP_SUBNORMAL) << i;
        ASSERT_NE (std::fpclassify (s.right[i]), FP_SUBNORMAL) << i;
    }
}

TEST (FlangerFx, ProcessAndResetAllocateNothing)
{
    FlangerFx fx;
    fx.prepare (512, rate);
    auto p = flangerParams (0.6f, 3.0f, 0.5f, 0.5f);
    p[(size_t) paramIndex ("flanger", "sync")] = 1.0f;
    auto s = noise (8192, 5, 0.5f);
    test::AllocGuard guard;
    run (fx, s, p.data(), 512);
    fx.reset();
    run (fx, s, p.data(), 512);
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_TRUE (allFinite (s));
}

TEST (FlangerFx, SyncChoosesBetweenRateAndDivision)
{
    // With sync on only the division matters, with sync off only the rate.
    struct Case
    {
        float sync;
        const char* changed;
        bool differs;
    };
    const Case cases[] = { { 1.0f, "rate", false }, { 1.0f, "division", true }, { 0.0f, "rate", true }, { 0.0f, "division", false } };
    const auto in = noise (24000, 26, 0.5f);
    for (const auto& c : cases)
    {
        auto base = flangerParams (1.0f, 5.0f, 0.3f, 0.5f);
        base[(size_t) paramIndex ("flanger", "sync")] = c.sync;
        base[(size_t) paramIndex ("flanger", "rate")] = 1.0f;
        base[(size_t) paramIndex ("flanger", "division")] = 8.0f;
        auto moved = base;
        moved[(size_t) paramIndex ("flanger", c.changed)] = std::string (c.changed) == "rate" ? 3.0f : 10.0f;
        FlangerFx a, b;
        a.prepare (256, rate);
        b.prepare (256, rate);
        auto x = in, y = in;
        run (a, x, base.data());
        run (b, y, moved.data());
        EXPECT_EQ (x.left != y.left, c.differs) << "sync " << c.sync << ", " << c.changed;
    }
}

// A wet flanger delays the whole hit by up to 15 ms, and by its default 2 ms already the level
// match, comparing the output with the present input, ran the gain to its limit at each onset
// (+12 dB). Held to the input at the wet's delay, a hit keeps its level, hit by hit, with the sweep
// at every phase and with the feedback ringing on. Half wet, a click's two copies do not overlap:
// each carries half its energy, 3 dB below its peak.
TEST (FlangerFx, PercussiveHitsKeepTheirLevelWetOrHalfWet)
{
    const auto set = [] (float mix, float delayMs, float feedback)
    { return std::vector<std::pair<const char*, float>> { { "mix", mix }, { "delay", delayMs }, { "feedback", feedback } }; };
    const std::vector<HitCase> cases = {
        { "880 Hz mallet, all wet, 2 ms", 880.0, 0.03, 1, 24000, set (1.0f, 2.0f, 0.0f), -1.0, 1.0 },
        { "880 Hz mallet, all wet, 15 ms", 880.0, 0.03, 1, 24000, set (1.0f, 15.0f, 0.0f), -1.0, 1.0 },
        { "220 Hz hit, all wet, fed back", 220.0, 0.1, 1, 24000, set (1.0f, 2.0f, 0.5f), -1.0, 1.0 },
        { "clicks every 200 ms, all wet, 8 ms", 0.0, 0.0, 8, 9600, set (1.0f, 8.0f, 0.0f), -1.0, 1.0 },
        { "clicks every 200 ms, half wet, 8 ms", 0.0, 0.0, 8, 9600, set (0.5f, 8.0f, 0.0f), -3.5, 1.0 },
    };
    expectHitsKeepTheirLevel<FlangerFx> ("flanger", cases);
}
