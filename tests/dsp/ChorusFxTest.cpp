#include "FxTestSignals.h"
#include "dsp/effects/ChorusFx.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kt;
using namespace kt::fxtest;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> chorusParams (float rateHz, float depth, float mix, float width)
{
    auto p = defaultParams ("chorus");
    p[(size_t) paramIndex ("chorus", "rate")] = rateHz;
    p[(size_t) paramIndex ("chorus", "depth")] = depth;
    p[(size_t) paramIndex ("chorus", "mix")] = mix;
    p[(size_t) paramIndex ("chorus", "width")] = width;
    return p;
}
} // namespace

// The swept wet at 44.1 and 96 kHz against 48 kHz, band by band: a read between two samples dulls
// a tone the more the nearer it comes to the rate's Nyquist frequency, and the level match follows
// the treble, so with its two samples side by side at 96 kHz the wet came out up to 0.7 dB off.
TEST (ChorusFx, TrebleIsTheSameAtEveryRate)
{
    expectWetBandsAsAt48k<ChorusFx> ("chorus", 0.35);
}

TEST (ChorusFx, NoDepthIsAFixedSevenMillisecondDelayOnBothSides)
{
    ChorusFx fx;
    fx.prepare (256, rate);
    const auto p = chorusParams (0.5f, 0.0f, 1.0f, 1.0f);
    const auto in = sine (48000, 1000.0, rate, 0.5f, 0.5f);
    auto s = in;
    run (fx, s, p.data());
    const size_t delay = 336; // 7 ms at 48 kHz
    for (size_t i = 40000; i < 48000; i += 97)
    {
        EXPECT_NEAR (s.left[i], in.left[i - delay], 2e-3f) << i;
        EXPECT_NEAR (s.right[i], in.right[i - delay], 2e-3f) << i;
    }
}

TEST (ChorusFx, DryMixAtNaturalWidthSettlesToTheInput)
{
    ChorusFx fx;
    fx.prepare (256, rate);
    const auto p = chorusParams (1.0f, 0.8f, 0.0f, 1.0f);
    const auto in = sine (48000, 330.0, rate, 0.4f, -0.7f);
    auto s = in;
    run (fx, s, p.data());
    for (size_t i = 24000; i < 48000; i += 101)
    {
        EXPECT_NEAR (s.left[i], in.left[i], 1e-4f);
        EXPECT_NEAR (s.right[i], in.right[i], 1e-4f);
    }
}

TEST (ChorusFx, WidthScalesTheSideSignal)
{
    // Left-only input with a dry mix: mid and side start equal, so side/mid of the output is the width.
    for (float width : { 0.0f, 0.5f, 1.0f, 2.0f })
    {
        ChorusFx fx;
        fx.prepare (256, rate);
        const auto p = chorusParams (0.5f, 0.3f, 0.0f, width);
        auto s = sine (9600, 440.0, rate, 0.5f, 0.0f);
        run (fx, s, p.data());
        double mid = 0.0, side = 0.0;
        for (size_t i = 4800; i < 9600; ++i)
        {
            mid += std::abs (s.left[i] + s.right[i]);
            side += std::abs (s.left[i] - s.right[i]);
        }
        EXPECT_NEAR (side / mid, width, 1e-3) << "width " << width;
    }
}

TEST (ChorusFx, SidesSweepAQuarterCycleApart)
{
    // An impulse train read through the swept lines: the delay of each side follows its LFO,
    // sine on the left and cosine on the right, so at the start the left sits mid-sweep while
    // the right sits at the longest delay.
    ChorusFx fx;
    fx.prepare (64, rate);
    const auto p = chorusParams (0.05f, 1.0f, 1.0f, 1.0f);
    Stereo s (2000);
    s.left[0] = s.right[0] = 1.0f;
    run (fx, s, p.data(), 64);
    auto peakAt = [] (const std::vector<float>& v)
    {
        size_t best = 0;
        for (size_t i = 0; i < v.size(); ++i)
            if (std::abs (v[i]) > std::abs (v[best]))
                best = i;
        return best;
    };
    // Left: 7 ms + 3 ms (sn ~ 0); right: 7 ms + 6 ms (cs ~ 1).
    EXPECT_NEAR ((double) peakAt (s.left), 480.0, 2.0);
    EXPECT_NEAR ((double) peakAt (s.right), 624.0, 2.0);
}

TEST (ChorusFx, ResetClearsTheLinesAndProcessAllocatesNothing)
{
    ChorusFx fx;
    fx.prepare (512, rate);
    const auto p = chorusParams (0.7f, 0.5f, 1.0f, 1.0f);
    auto s = noise (4096, 3, 0.5f);
    {
        test::AllocGuard guard;
        run (fx, s, p.data(), 512);
        fx.reset();
        EXPECT_EQ (guard.count(), 0u);
    }
    Stereo silence (2048);
    run (fx, silence, p.data(), 512);
    for (size_t i = 0; i < silence.size(); ++i)
        ASSERT_EQ (silence.left[i], 0.0f) << i;
}

// A wet chorus (on a send, all wet) delays the whole hit by 7 to 13 ms: the level match must hold
// the hit's own level, not raise the gain while the input has started and the wet has not (that
// came out up to 12 dB louder and drove the limiter). Hit by hit, with the sweep at every phase.
// Partly wet, the energy holds but the peak moves with how the dry and the wet meet: a click's
// two copies do not overlap, so each carries half its energy, 3 dB below its peak; a tone's add
// in or out of phase, which a hit shorter than the followers' 80 ms does not average out.
TEST (ChorusFx, PercussiveHitsKeepTheirLevelWetOrHalfWet)
{
    const auto set = [] (float mix, float depth, float rateHz)
    { return std::vector<std::pair<const char*, float>> { { "mix", mix }, { "depth", depth }, { "rate", rateHz } }; };
    const std::vector<HitCase> cases = {
        { "880 Hz mallet, all wet", 880.0, 0.03, 1, 24000, set (1.0f, 0.3f, 0.5f), -1.0, 1.0 },
        { "2 kHz tick, all wet, deep fast sweep", 2000.0, 0.01, 1, 24000, set (1.0f, 1.0f, 2.0f), -1.0, 1.0 },
        { "440 Hz hits every 150 ms, all wet", 440.0, 0.04, 10, 7200, set (1.0f, 0.6f, 1.3f), -1.0, 1.0 },
        { "clicks every 200 ms, all wet", 0.0, 0.0, 8, 9600, set (1.0f, 1.0f, 2.0f), -1.0, 1.0 },
        { "880 Hz mallet, half wet", 880.0, 0.03, 1, 24000, set (0.5f, 0.3f, 0.5f), -1.5, 2.0 },
        { "440 Hz hits, a quarter wet", 440.0, 0.04, 10, 7200, set (0.25f, 0.6f, 1.3f), -1.5, 2.0 },
        { "clicks every 200 ms, half wet", 0.0, 0.0, 8, 9600, set (0.5f, 1.0f, 2.0f), -3.5, 1.0 },
    };
    expectHitsKeepTheirLevel<ChorusFx> ("chorus", cases);
}

// On a sustained sound the level match holds the output at the input's level, whatever the mix:
// a sine (whose dry and wet beat as the sweep moves) and broadband noise (whose treble the swept
// reads dull), over seconds two to four.
TEST (ChorusFx, SustainedSoundsKeepTheInputsLevel)
{
    struct Case
    {
        const char* name;
        bool noisy;
        float mix, depth;
    };
    const Case cases[] = {
        { "sine, all wet", false, 1.0f, 0.3f }, { "sine, half wet", false, 0.5f, 1.0f }, { "sine, a fifth wet", false, 0.2f, 0.6f },
        { "noise, all wet", true, 1.0f, 1.0f }, { "noise, half wet", true, 0.5f, 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChorusFx fx;
        fx.prepare (256, rate);
        const auto p = chorusParams (0.7f, c.depth, c.mix, 1.0f);
        const auto in = c.noisy ? noise (192000, 5, 0.3f) : sine (192000, 523.0, rate, 0.3f);
        auto out = in;
        run (fx, out, p.data());
        const double inLevel = rms (in.left, 96000, 192000) + rms (in.right, 96000, 192000);
        const double outLevel = rms (out.left, 96000, 192000) + rms (out.right, 96000, 192000);
        EXPECT_NEAR (20.0 * std::log10 (outLevel / inLevel), 0.0, 0.1);
    }
}
