#include "FxTestSignals.h"
#include "dsp/effects/CompressorFx.h"
#include "support/AllocCounter.h"
#include "support/SameBits.h"
#include "core/Avx2Dispatch.h"

#include <gtest/gtest.h>

using namespace kt;
using namespace kt::fxtest;

namespace
{
constexpr double rate = 48000.0;

void setBand (std::vector<float>& p, const char* band, const char* id, float v)
{
    p[(size_t) paramIndex ("multiband", (std::string (band) + "_" + id).c_str())] = v;
}

double sineGain (const std::vector<float>& p, double hz, float amplitude = 0.25f)
{
    MultibandFx fx;
    fx.prepare (256, rate);
    const auto in = sine (48000, hz, rate, amplitude);
    auto s = in;
    run (fx, s, p.data());
    return rms (s.left, 24000, 48000) / rms (in.left, 24000, 48000);
}
} // namespace

TEST (MultibandFx, WithoutDepthTheBandsSumToTheInputLevel)
{
    auto p = defaultParams ("multiband");
    p[(size_t) paramIndex ("multiband", "depth")] = 0.0f;
    for (double hz : { 40.0, 120.0, 700.0, 2500.0, 9000.0 })
        EXPECT_NEAR (sineGain (p, hz), 1.0, 0.01) << hz;
    p[(size_t) paramIndex ("multiband", "output")] = -6.0f;
    EXPECT_NEAR (sineGain (p, 700.0), std::pow (10.0, -6.0 / 20.0), 0.01);
}

TEST (MultibandFx, SoloedBandAlone)
{
    // Solo mid, band off: the mid band itself, so a low and a high sine mostly vanish.
    auto p = defaultParams ("multiband");
    setBand (p, "mid", "solo", 1.0f);
    setBand (p, "mid", "on", 0.0f);
    EXPECT_NEAR (sineGain (p, 700.0), 1.0, 0.05);
    EXPECT_LT (sineGain (p, 30.0), 0.05);
    EXPECT_LT (sineGain (p, 15000.0), 0.05);
}

TEST (MultibandFx, DownwardAndUpwardCompression)
{
    // Band on, depth 1: a loud mid sine is held down, a quiet one brought up.
    auto p = defaultParams ("multiband");
    p[(size_t) paramIndex ("multiband", "depth")] = 1.0f;
    const double loud = sineGain (p, 700.0, 0.9f);
    const double quiet = sineGain (p, 700.0, 0.003f);
    EXPECT_LT (loud, 0.9);
    EXPECT_GT (quiet, 1.5);
    // Below -66 dBFS nothing is brought up: only the band's make-up for its downward ratio (8.75 dB at 8:1).
    EXPECT_NEAR (sineGain (p, 700.0, 0.0003f), std::pow (10.0, 8.75 / 20.0), 0.05);
}

TEST (MultibandFx, TargetGainTable)
{
    struct Case
    {
        float level, above, below, aboveRatio, belowRatio;
        float gain;
    };
    const Case cases[] = {
        { -60.0f, -22.0f, -34.0f, 8.0f, 3.0f, 26.0f * (2.0f / 3.0f) * 0.5f }, // about 8.67 dB, fading in
        { -70.0f, -22.0f, -34.0f, 8.0f, 3.0f, 0.0f },                          // below -66: never
        { -40.0f, -22.0f, -34.0f, 8.0f, 4.0f, 4.5f },
        { -10.0f, -22.0f, -34.0f, 8.0f, 3.0f, -12.0f * 0.875f },
        { -28.0f, -22.0f, -34.0f, 8.0f, 3.0f, 0.0f },                          // between the thresholds
        { -50.0f, -22.0f, -10.0f, 8.0f, 4.0f, 18.0f }, // capped at 18 dB
        { -50.0f, -22.0f, -34.0f, 8.0f, 1.0f, 0.0f },                          // ratio 1: no lift
    };
    for (const auto& c : cases)
    {
        const float down = c.aboveRatio > 1.0f ? 1.0f - 1.0f / c.aboveRatio : 0.0f;
        const float up = c.belowRatio > 1.0f ? 1.0f - 1.0f / c.belowRatio : 0.0f;
        EXPECT_NEAR (MultibandFx::targetGain (c.level, c.above, std::min (c.above, c.below), down, up), c.gain, 1e-4f) << c.level;
    }
}

TEST (MultibandFx, MetersOfSilenceAndTheHighSplitFloor)
{
    MultibandFx fx;
    fx.prepare (256, rate);
    auto p = defaultParams ("multiband");
    p[(size_t) paramIndex ("multiband", "depth")] = 1.0f;
    auto s = sine (24000, 700.0, rate, 0.003f);
    run (fx, s, p.data());
    float m[8];
    ASSERT_EQ (fx.meters (m), 6);
    EXPECT_GT (m[4], 1.0f); // the quiet mid band is being lifted
    Stereo silence (48000);
    run (fx, silence, p.data());
    fx.meters (m);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (m[b], -120.0f) << b;
    EXPECT_LT (std::abs (m[4]), 0.2f);

    // high_split below 1.5 x low_split moves up to 1.5 x low_split: the same sound as asking for it.
    auto a = defaultParams ("multiband");
    a[(size_t) paramIndex ("multiband", "low_split")] = 1000.0f;
    a[(size_t) paramIndex ("multiband", "high_split")] = 1000.0f;
    auto b = a;
    b[(size_t) paramIndex ("multiband", "high_split")] = 1500.0f;
    MultibandFx fa, fb;
    fa.prepare (256, rate);
    fb.prepare (256, rate);
    auto x = noise (4096, 20, 0.5f), y = x;
    run (fa, x, a.data());
    run (fb, y, b.data());
    EXPECT_EQ (x.left, y.left);
}

TEST (MultibandFx, ProcessAllocatesNothing)
{
    MultibandFx fx;
    fx.prepare (512, rate);
    auto p = defaultParams ("multiband");
    auto s = noise (8192, 22, 0.7f);
    auto moved = p;
    moved[(size_t) paramIndex ("multiband", "low_split")] = 300.0f;
    test::AllocGuard guard;
    run (fx, s, p.data(), 512);
    run (fx, s, moved.data(), 512);
    fx.reset();
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_TRUE (allFinite (s));
}

// The gains and the mix run four samples at a time and the samples past the last four one by one:
// blocks of one to three samples take only the single-sample forms, blocks of 64 only the four-wide
// ones, so both must give the same bits (a loud signal leaves no denormal for the block's flush to
// clear). On the baseline path and the processor's (whose band split runs eight lanes wide), which
// give the same bits too, with bands soloed, off and at partial depth.
TEST (MultibandFx, FourWideAndSingleSampleFormsAgreeBitForBit)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<const char*, float>> bands;
        float depth;
    } cases[] = {
        { "every band", {}, 1.0f },
        { "partial depth, low off", { { "low_on", 0.0f } }, 0.6f },
        { "mid and high soloed", { { "mid_solo", 1.0f }, { "high_solo", 1.0f } }, 0.8f },
    };
    auto in = noise (6000, 11, 0.8f);
    for (size_t i = 0; i < in.size(); ++i)
        in.left[i] *= (i / 1500) % 2 == 0 ? 1.0f : 0.05f;
    std::vector<Stereo> processorsPath;
    for (const bool baseline : { false, true })
        for (size_t caseIndex = 0; caseIndex < std::size (cases); ++caseIndex)
        {
            const auto& c = cases[caseIndex];
            SCOPED_TRACE (testing::Message() << (baseline ? "baseline, " : "processor's path, ") << c.what);
            kt::simd::BaselineOnly only (baseline);
            auto p = defaultParams ("multiband");
            p[(size_t) paramIndex ("multiband", "depth")] = c.depth;
            for (const auto& [id, v] : c.bands)
                p[(size_t) paramIndex ("multiband", id)] = v;
            MultibandFx wide, single;
            wide.prepare (64, rate);
            single.prepare (64, rate);
            auto a = in, b = in;
            run (wide, a, p.data(), 64);
            for (size_t pos = 0, k = 0; pos < b.size(); ++k)
            {
                const int n = (int) std::min<size_t> (1 + k % 3, b.size() - pos);
                single.process (b.left.data() + pos, b.right.data() + pos, n, p.data(), 120.0);
                pos += (size_t) n;
            }
            const auto differences = [] (const Stereo& x, const Stereo& y)
            {
                size_t differ = 0;
                for (size_t i = 0; i < x.size(); ++i)
                    differ += kt::test::sameBits (x.left[i], y.left[i]) && kt::test::sameBits (x.right[i], y.right[i]) ? 0 : 1;
                return differ;
            };
            EXPECT_EQ (differences (a, b), 0u);
            if (! baseline)
                processorsPath.push_back (a);
            else
                EXPECT_EQ (differences (a, processorsPath[caseIndex]), 0u) << "baseline and processor's paths";
        }
}
