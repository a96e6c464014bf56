#include "FxTestSignals.h"
#include "dsp/effects/DelayFx.h"
#include "patch/EffectParams.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

using namespace kt;
using namespace kt::fxtest;

namespace
{
constexpr double rate = 48000.0;

struct DelaySettings
{
    bool sync = false;
    float division = 6.0f;
    float timeMs = 375.0f;
    float feedback = 0.0f;
    float mix = 0.5f;
    bool pingPong = false;
    float tone = 20000.0f;
    float lowcut = 20.0f;
};

std::vector<float> delayParams (const DelaySettings& d)
{
    auto p = defaultParams ("delay");
    p[(size_t) paramIndex ("delay", "sync")] = d.sync ? 1.0f : 0.0f;
    p[(size_t) paramIndex ("delay", "division")] = d.division;
    p[(size_t) paramIndex ("delay", "time")] = d.timeMs;
    p[(size_t) paramIndex ("delay", "feedback")] = d.feedback;
    p[(size_t) paramIndex ("delay", "mix")] = d.mix;
    p[(size_t) paramIndex ("delay", "ping_pong")] = d.pingPong ? 1.0f : 0.0f;
    p[(size_t) paramIndex ("delay", "tone")] = d.tone;
    p[(size_t) paramIndex ("delay", "lowcut")] = d.lowcut;
    return p;
}

double peakAround (const std::vector<float>& v, size_t centre, size_t half = 200)
{
    double e = 0.0;
    for (size_t i = centre - std::min (centre, half); i < std::min (v.size(), centre + half); ++i)
        e = std::max (e, (double) std::abs (v[i]));
    return e;
}

// Level of a steady sine through the loop's filters once (the wet alone of a 20 ms delay, no
// feedback), against the sine's own, over the second half of 0.2 s.
double echoLevel (float tone, double hz, double at)
{
    DelayFx fx;
    fx.prepare (256, at);
    DelaySettings d;
    d.timeMs = 20.0f;
    d.mix = 1.0f;
    d.tone = tone;
    const auto p = delayParams (d);
    const auto n = (size_t) (at * 0.2);
    auto s = sine (n, hz, at, 0.5f);
    run (fx, s, p.data());
    return rms (s.left, n / 2, n) / (0.5 / std::sqrt (2.0));
}

// Peak of an impulse through the loop's one-pole low-pass at 20 kHz.
const double onePolePeak = 1.0 - std::exp (-2.0 * pi * 20000.0 / rate);
} // namespace

TEST (DelayFx, DelayTimeInSamples)
{
    struct Case
    {
        DelaySettings settings;
        double bpm;
        double samples;
    };
    const Case cases[] = {
        { { .timeMs = 375.0f }, 120.0, 18000.0 },
        { { .timeMs = 0.0f }, 120.0, 1.0 },                       // shortest possible delay
        { { .timeMs = 9000.0f }, 120.0, 4.0 * 48000.0 + 2.0 },    // held to the line
        { { .sync = true, .division = 6.0f }, 120.0, 18000.0 },   // 1/8 D at 120 bpm = 0.375 s
        { { .sync = true, .division = 12.0f }, 48.0, 120000.0 },  // 1 bar lasts 5 s: plays 2.5 s
        { { .sync = true, .division = 16.0f }, 30.0, 192000.0 },   // 16 bars last 128 s: halved five times to 4 s
    };
    for (const auto& c : cases)
    {
        DelayFx fx;
        fx.prepare (256, rate);
        const auto p = delayParams (c.settings);
        EXPECT_DOUBLE_EQ (fx.targetDelaySamples (p.data(), c.bpm), c.samples) << c.settings.timeMs << " ms, division " << c.settings.division;
    }
}

TEST (DelayFx, MixLawKeepsTheDryUpToHalfway)
{
    struct Case
    {
        float mix;
        float dry;
    };
    const Case cases[] = { { 0.0f, 1.0f }, { 0.25f, 1.0f }, { 0.5f, 1.0f }, { 0.75f, 0.5f }, { 1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        DelayFx fx;
        fx.prepare (256, rate);
        DelaySettings d;
        d.timeMs = 10.0f;
        d.mix = c.mix;
        const auto p = delayParams (d);
        Stereo s (2000);
        s.left[0] = s.right[0] = 1.0f;
        run (fx, s, p.data());
        EXPECT_FLOAT_EQ (s.left[0], c.dry) << c.mix;
        // The echo arrives 480 samples later at the wet gain.
        EXPECT_NEAR (peakAround (s.left, 480), c.mix * onePolePeak, 0.005) << c.mix;
    }
}

TEST (DelayFx, PingPongAlternatesSidesAndPlainModeKeepsThem)
{
    const size_t delay = 4800; // 100 ms
    for (bool pingPong : { true, false })
    {
        DelayFx fx;
        fx.prepare (256, rate);
        DelaySettings d;
        d.timeMs = 100.0f;
        d.mix = 1.0f;
        d.feedback = 0.5f;
        d.pingPong = pingPong;
        const auto p = delayParams (d);
        Stereo s (4 * delay);
        s.left[0] = 1.0f;
        run (fx, s, p.data());
        const double l1 = peakAround (s.left, delay), r1 = peakAround (s.right, delay);
        const double l2 = peakAround (s.left, 2 * delay), r2 = peakAround (s.right, 2 * delay);
        const double l3 = peakAround (s.left, 3 * delay), r3 = peakAround (s.right, 3 * delay);
        // Each pass through the loop low-pass lowers the peak a little below the feedback.
        if (pingPong)
        {
            // The mono sum enters on the left at half level; each repeat crosses over scaled by the feedback.
            EXPECT_NEAR (l1, 0.5 * onePolePeak, 0.01);
            EXPECT_LT (r1, 1e-6);
            EXPECT_NEAR (r2 / l1, 0.5, 0.05);
            EXPECT_LT (l2, 1e-3);
            EXPECT_NEAR (l3 / r2, 0.5, 0.05);
            EXPECT_LT (r3, 1e-3);
        }
        else
        {
            EXPECT_NEAR (l1, onePolePeak, 0.01);
            EXPECT_NEAR (l2 / l1, 0.5, 0.05);
            EXPECT_NEAR (l3 / l2, 0.5, 0.05);
            EXPECT_LT (r1 + r2 + r3, 1e-6);
        }
    }
}

TEST (DelayFx, LoopFiltersShapeTheRepeats)
{
    // A constant input: the high-pass of the loop removes it from the wet signal even at its lowest cut.
    DelayFx fx;
    fx.prepare (256, rate);
    DelaySettings d;
    d.timeMs = 50.0f;
    d.mix = 1.0f;
    d.feedback = 0.9f;
    d.lowcut = 20.0f;
    const auto p = delayParams (d);
    Stereo s (48000 * 3);
    std::fill (s.left.begin(), s.left.end(), 0.5f);
    std::fill (s.right.begin(), s.right.end(), 0.5f);
    run (fx, s, p.data());
    EXPECT_LT (std::abs (s.left.back()), 0.01f);

    // A low tone darkens the repeats: a 5 kHz sine echoes far weaker through a 500 Hz loop low-pass.
    for (float tone : { 500.0f, 20000.0f })
    {
        const double level = echoLevel (tone, 5000.0, rate);
        if (tone < 1000.0f)
            EXPECT_LT (level, 0.15);
        else
            EXPECT_GT (level, 0.9);
    }
}

// The loop's tone low-pass takes as much off a repeat at its corner at 44.1 and 96 kHz as at 48 kHz:
// its coefficient taken per sample (1 - exp (-2 pi f / rate)) left a 12 kHz corner 0.13 dB brighter
// at 44.1 kHz and 0.58 dB darker at 96 kHz, a difference every repeat compounds. (Above the corner a
// one-pole at 96 kHz still falls a little faster than 48 kHz's, which its Nyquist frequency flattens.)
// A whole-sample time at every rate (20 ms) leaves the read's interpolation out of it.
TEST (DelayFx, ToneTakesAsMuchOffAtEveryRate)
{
    for (const float tone : { 2000.0f, 6000.0f, 12000.0f, 16000.0f })
    {
        double at48k = 0.0;
        for (const double at : { 48000.0, 44100.0, 96000.0 })
        {
            const double db = 20.0 * std::log10 (echoLevel (tone, tone, at));
            if (at == 48000.0)
                at48k = db;
            else
                EXPECT_NEAR (db, at48k, 0.03) << "tone " << tone << " Hz at " << at;
        }
    }
}

TEST (DelayFx, ChangingTheTimeGlidesTheReadPoint)
{
    DelayFx fx;
    fx.prepare (480, rate);
    DelaySettings d;
    d.timeMs = 100.0f;
    auto p = delayParams (d);
    Stereo s (480);
    fx.process (s.left.data(), s.right.data(), 480, p.data(), 120.0);
    EXPECT_DOUBLE_EQ (fx.currentDelaySamples(), 4800.0);

    d.timeMs = 200.0f;
    p = delayParams (d);
    fx.process (s.left.data(), s.right.data(), 480, p.data(), 120.0);
    // 10 ms of a 1/24 s glide: about 21 % of the way.
    const double expected = 9600.0 - 4800.0 * std::pow (1.0 - 24.0 / rate, 480.0);
    EXPECT_NEAR (fx.currentDelaySamples(), expected, 1e-6);
    EXPECT_GT (fx.currentDelaySamples(), 4800.0);
    EXPECT_LT (fx.currentDelaySamples(), 6000.0);
}

// Also after the lines were skipped through asleep: part of the way (reset must still clear what
// the skip has not overwritten) or the whole way round (they hold silence already). After the reset
// the delay reaches back nearly the whole line, so that no place of it goes unread.
TEST (DelayFx, ResetSilencesTheRepeatsAndNothingIsAllocated)
{
    const int skippedSeconds[] = { 0, 1, 5 };
    for (const int skipped : skippedSeconds)
    {
        SCOPED_TRACE (testing::Message() << skipped << " s skipped before the reset");
        DelayFx fx;
        fx.prepare (512, rate);
        DelaySettings d;
        d.sync = true;
        d.feedback = 0.9f;
        d.pingPong = true;
        const auto p = delayParams (d);
        DelaySettings longest;
        longest.timeMs = 3990.0f;
        const auto after = delayParams (longest);
        auto s = noise (48000, 8, 0.5f);
        Stereo silence (4 * 48000);
        {
            test::AllocGuard guard;
            run (fx, s, p.data(), 512);
            for (int i = 0; i < skipped * 100; ++i)
                fx.skip (480);
            fx.reset();
            run (fx, silence, after.data(), 512);
            EXPECT_EQ (guard.count(), 0u);
        }
        for (size_t i = 0; i < silence.size(); ++i)
            ASSERT_EQ (silence.left[i], 0.0f) << i;
    }
}

TEST (DelayFx, DecayingRepeatsNeverTurnDenormal)
{
    DelayFx fx;
    fx.prepare (512, rate);
    DelaySettings d;
    d.timeMs = 5.0f;
    d.feedback = 0.5f;
    d.mix = 1.0f;
    const auto p = delayParams (d);
    Stereo s (48000 * 2);
    s.left[0] = 1.0f;
    run (fx, s, p.data(), 512);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_NE (std::fpclassify (s.left[i]), FP_SUBNORMAL) << i;
}

namespace
{
// The delay sample by sample, as its definition reads: the glide, the interpolated read, the loop's
// filters, the write and the mix, one sample after the other.
struct SampleBySampleDelay
{
    std::vector<float> lineL, lineR;
    int w = 0;
    double smoothed = -1.0;
    float lpL = 0.0f, lpR = 0.0f, hpL = 0.0f, hpR = 0.0f;

    SampleBySampleDelay() : lineL ((size_t) (4.0 * rate) + 4, 0.0f), lineR (lineL.size(), 0.0f) {}

    static float flush (float x) { return (x + 1.0e-18f) - 1.0e-18f; }

    void process (float* left, float* right, int n, const float* params, double target)
    {
        const int len = (int) lineL.size();
        if (smoothed < 0.0)
            smoothed = target;
        const float twoPiOverRate = (float) (2.0 * pi / rate);
        const float kTone = 1.0f - std::exp (-twoPiOverRate * params[DelayParam::tone]);
        const float kLow = 1.0f - std::exp (-twoPiOverRate * params[DelayParam::lowcut]);
        const float feedback = params[DelayParam::feedback], mix = params[DelayParam::mix];
        const float dry = std::min (2.0f * (1.0f - mix), 1.0f);
        const bool pingPong = params[DelayParam::ping_pong] >= 0.5f;
        for (int i = 0; i < n; ++i)
        {
            const float inL = left[i], inR = right[i];
            smoothed += (target - smoothed) * (24.0 / rate);
            double p = (double) w - smoothed;
            if (p < 0.0)
                p += len;
            if (p >= len)
                p -= len;
            const int j = std::clamp ((int) p, 0, len - 1);
            const int j1 = j + 1 == len ? 0 : j + 1;
            const float f = (float) (p - j);
            lpL = flush (lpL + kTone * (lineL[(size_t) j] + f * (lineL[(size_t) j1] - lineL[(size_t) j]) - lpL));
            lpR = flush (lpR + kTone * (lineR[(size_t) j] + f * (lineR[(size_t) j1] - lineR[(size_t) j]) - lpR));
            hpL = flush (hpL + kLow * (lpL - hpL));
            hpR = flush (hpR + kLow * (lpR - hpR));
            const float wetL = lpL - hpL, wetR = lpR - hpR;
            lineL[(size_t) w] = flush (pingPong ? (inL + inR) * 0.5f + feedback * wetR : inL + feedback * wetL);
            lineR[(size_t) w] = flush (pingPong ? feedback * wetL : inR + feedback * wetR);
            w = w + 1 == len ? 0 : w + 1;
            left[i] = inL * dry + wetL * mix;
            right[i] = inR * dry + wetR * mix;
        }
    }
};
} // namespace

// The delay runs its chunks stage by stage, a held delay's positions and reads in lanes and the loop's
// four filters in one vector: bit for bit what the sample-by-sample definition gives, for a held and a
// gliding read point, delays whole and fractional, plain and ping-pong, past the wrap of the lines.
TEST (DelayFx, ChunksMatchTheSampleBySampleDefinition)
{
    struct Case
    {
        const char* name;
        float firstMs, secondMs;
        bool pingPong;
        int block;
    };
    const Case cases[] = {
        { "whole samples, held", 375.0f, 375.0f, false, 512 },
        { "fraction of a sample, held", 123.4567f, 123.4567f, true, 512 },
        { "gliding longer", 50.0f, 333.3f, false, 480 },
        { "gliding shorter, odd blocks", 700.0f, 2.5f, true, 37 },
        { "just over a chunk", 1.4f, 1.4f, false, 64 },
        { "longest", 3999.9f, 3999.9f, true, 512 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayFx fx;
        fx.prepare (512, rate);
        SampleBySampleDelay reference;
        DelaySettings d;
        d.feedback = 0.7f;
        d.pingPong = c.pingPong;
        d.tone = 6000.0f;
        d.lowcut = 150.0f;
        d.mix = 0.6f;
        Stereo s = noise (220000, 21, 0.5f); // past the lines' four seconds
        Stereo expected = s;
        for (size_t pos = 0; pos < s.size(); pos += (size_t) c.block)
        {
            d.timeMs = pos < s.size() / 3 ? c.firstMs : c.secondMs;
            const auto p = delayParams (d);
            const int n = (int) std::min ((size_t) c.block, s.size() - pos);
            fx.process (s.left.data() + pos, s.right.data() + pos, n, p.data(), 120.0);
            reference.process (expected.left.data() + pos, expected.right.data() + pos, n, p.data(), fx.targetDelaySamples (p.data(), 120.0));
        }
        ASSERT_GT (rms (s.left, 200000, 220000), 1.0e-3);
        EXPECT_EQ (s.left, expected.left);
        EXPECT_EQ (s.right, expected.right);
    }
}
