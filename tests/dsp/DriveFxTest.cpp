#include "FxTestSignals.h"
#include "dsp/effects/DriveFx.h"
#include "dsp/blocks/DcBlocker.h"
#include "dsp/blocks/DriveShape.h"
#include "support/AllocCounter.h"
#include "support/SameBits.h"
#include "dsp/blocks/SignalFunctions.h"

#include <gtest/gtest.h>

using namespace kt;
using namespace kt::fxtest;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> driveParams (float mode, float driveDb, float mix, float outputDb)
{
    auto p = defaultParams ("drive");
    p[(size_t) paramIndex ("drive", "mode")] = mode;
    p[(size_t) paramIndex ("drive", "drive")] = driveDb;
    p[(size_t) paramIndex ("drive", "mix")] = mix;
    p[(size_t) paramIndex ("drive", "output")] = outputDb;
    return p;
}
} // namespace

TEST (DriveFx, DrivenShapesSettleAtTheLevelOfTheUndrivenShape)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        DriveFx fx;
        fx.prepare (256, rate);
        fx.reset();
        const auto p = driveParams ((float) mode, 24.0f, 1.0f, 0.0f);
        const auto in = sine (48000, 220.0, rate, 0.5f);
        auto s = in;
        run (fx, s, p.data());
        // What is heard of the undriven shape: "asym" without the offset its curve adds.
        std::vector<float> reference (in.size());
        dsp::DcBlocker blocker;
        blocker.prepare (rate);
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float shaped = dsp::driveShape (mode, in.left[i]);
            reference[i] = mode == dsp::driveAsym ? blocker.process (shaped) : shaped;
        }
        EXPECT_NEAR (rms (s.left, 24000, 48000) / rms (reference, 24000, 48000), 1.0, 0.02) << "mode " << mode;
        // ... while the shape itself is driven much harder than the reference.
        if (mode == 1)
        {
            int clipped = 0;
            const float top = *std::max_element (s.left.begin() + 24000, s.left.end());
            for (size_t i = 24000; i < s.size(); ++i)
                clipped += s.left[i] >= top * 0.999f ? 1 : 0;
            EXPECT_GT (clipped, 2000);
        }
    }
}

TEST (DriveFx, MixAndOutput)
{
    struct Case
    {
        float mix;
        float outputDb;
    };
    const Case cases[] = { { 0.0f, 0.0f }, { 0.0f, -6.0f }, { 0.0f, 12.0f } };
    const auto in = noise (2048, 16, 0.5f);
    for (const auto& c : cases)
    {
        for (float mode : { 0.0f, 4.0f })
        {
            DriveFx fx;
            fx.prepare (256, rate);
            fx.reset();
            const auto p = driveParams (mode, 30.0f, c.mix, c.outputDb);
            auto s = in;
            run (fx, s, p.data());
            const float g = std::pow (10.0f, c.outputDb / 20.0f);
            for (size_t i = 0; i < s.size(); ++i)
                ASSERT_NEAR (s.left[i], in.left[i] * g, 1e-6f) << c.outputDb << " mode " << mode;
        }
    }
}

TEST (DriveFx, CrushHoldsAndQuantises)
{
    struct Case
    {
        float driveDb;
        int hold;   // samples each value is held at 48 kHz
        float step; // quantisation step
    };
    const Case cases[] = { { 0.0f, 2, 1.0f / 2048.0f }, { 48.0f, 24, 0.25f } };
    for (const auto& c : cases)
    {
        DriveFx fx;
        fx.prepare (256, rate);
        fx.reset();
        const auto p = driveParams (4.0f, c.driveDb, 1.0f, 0.0f);
        // A sawtooth within +-0.99 that moves more than one step per hold, so every new sample differs.
        Stereo in (4800);
        const float rise = 2.0f * c.step / (float) c.hold;
        for (size_t i = 0; i < in.size(); ++i)
            in.left[i] = in.right[i] = -0.99f + std::fmod ((float) i * rise, 1.98f);
        auto s = in;
        run (fx, s, p.data());
        // The first sample is taken at once; then one every `hold` samples.
        ASSERT_EQ (s.left[0], std::round (in.left[0] / c.step) * c.step);
        std::vector<size_t> taken { 0 };
        for (size_t i = 1; i < s.size(); ++i)
            if (s.left[i] != s.left[i - 1])
                taken.push_back (i);
        for (size_t k = 0; k < taken.size(); ++k)
        {
            const size_t i = taken[k];
            ASSERT_FLOAT_EQ (s.left[i], std::round (in.left[i] / c.step) * c.step) << c.driveDb << " at " << i;
            if (k >= 2)
            {
                ASSERT_NEAR ((double) (i - taken[k - 1]), (double) c.hold, c.hold > 2 ? 1.0 : 0.0) << c.driveDb << " at " << i;
            }
        }
        EXPECT_NEAR ((double) taken.size(), 4800.0 / c.hold, 2.0);
    }

    // Inputs beyond +-1 are clipped before quantising.
    DriveFx fx;
    fx.prepare (256, rate);
    fx.reset();
    Stereo big (64);
    for (size_t i = 0; i < big.size(); ++i)
        big.left[i] = big.right[i] = i % 4 < 2 ? 3.0f : -2.0f;
    run (fx, big, driveParams (4.0f, 0.0f, 1.0f, 0.0f).data());
    for (float v : big.left)
        ASSERT_EQ (std::abs (v), 1.0f);
}

TEST (DriveFx, ProcessAllocatesNothingAndStaysFinite)
{
    DriveFx fx;
    fx.prepare (512, rate);
    fx.reset();
    auto s = noise (8192, 18, 2.0f);
    std::vector<std::vector<float>> params;
    for (int mode = 0; mode < 6; ++mode)
        params.push_back (driveParams ((float) mode, 48.0f, 0.7f, 6.0f));
    test::AllocGuard guard;
    for (const auto& p : params)
        run (fx, s, p.data(), 512);
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_TRUE (allFinite (s));
}

// With no drive the driven and the reference shapes are equal, the level match gives exactly 1,
// and each output is the mix of the input and its shape: every curve point, on either side of
// its corners, must match the scalar curve on both channels.
TEST (DriveFx, ShapedOutputFollowsTheCurveSampleBySample)
{
    const std::vector<float> points = { -7.0f, -3.0001f, -3.0f, -2.9999f, -1.5f, -1.0f, -0.9999f, -0.4f, -0.0f, 0.0f, 1.0e-30f,
                                        0.25f, 0.9999f, 1.0f, 1.0001f, 2.6f, 2.9999f, 3.0f, 3.0001f, 12.0f };
    for (int mode : { (int) dsp::driveSoft, (int) dsp::driveHard, (int) dsp::driveFold, (int) dsp::driveAsym })
        for (float mix : { 1.0f, 0.35f })
        {
            DriveFx fx;
            fx.prepare (256, rate);
            const auto p = driveParams ((float) mode, 0.0f, mix, 0.0f);
            Stereo s (points.size());
            for (size_t i = 0; i < points.size(); ++i)
            {
                s.left[i] = points[i];
                s.right[i] = points[points.size() - 1 - i] * 0.5f;
            }
            const Stereo in = s;
            fx.process (s.left.data(), s.right.data(), (int) s.size(), p.data(), 120.0);
            // The lopsided curve's wet signal runs through a DC blocker of its own on each side.
            dsp::DcBlocker blockL, blockR;
            blockL.prepare (rate);
            blockR.prepare (rate);
            const auto wet = [mode] (dsp::DcBlocker& b, float shaped) { return mode == dsp::driveAsym ? b.process (shaped) : shaped; };
            for (size_t i = 0; i < points.size(); ++i)
            {
                const float l = in.left[i], r = in.right[i];
                EXPECT_EQ (s.left[i], l + mix * (wet (blockL, dsp::driveShape (mode, l)) - l)) << "mode " << mode << " at " << l;
                EXPECT_EQ (s.right[i], r + mix * (wet (blockR, dsp::driveShape (mode, r)) - r)) << "mode " << mode << " at " << r;
            }
        }
}

// A held chord through each curve: the lopsided one must not leave the offset its shape makes
// (it grows with the level and the number of notes). The chord's notes are harmonics of one
// fundamental, all starting in sine phase, so the symmetric curves have no offset to make.
TEST (DriveFx, HeldChordStaysCentredOnZero)
{
    const double harmonics[] = { 2, 3, 4, 5, 6, 8, 10, 12 };
    const size_t n = 96000, from = 24000;
    Stereo chord (n);
    for (size_t i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (double h : harmonics)
            v += 0.12 * std::sin (2.0 * pi * 110.0 * h * (double) i / rate);
        chord.left[i] = (float) v;
        chord.right[i] = (float) (0.8 * v);
    }
    const auto mean = [from] (const std::vector<float>& x)
    {
        double sum = 0.0;
        for (size_t i = from; i < x.size(); ++i)
            sum += x[i];
        return sum / (double) (x.size() - from);
    };
    for (int mode : { (int) dsp::driveSoft, (int) dsp::driveHard, (int) dsp::driveFold, (int) dsp::driveAsym })
        for (float driveDb : { 6.0f, 24.0f })
        {
            DriveFx fx;
            fx.prepare (512, rate);
            fx.reset();
            auto s = chord;
            run (fx, s, driveParams ((float) mode, driveDb, 1.0f, 0.0f).data(), 512);
            EXPECT_LT (std::abs (mean (s.left)), 1.0e-3) << "mode " << mode << " drive " << driveDb;
            EXPECT_LT (std::abs (mean (s.right)), 1.0e-3) << "mode " << mode << " drive " << driveDb;
        }
}

namespace
{
// The shaped drive as one plain sample loop over dsp::driveShape, its offset blockers for "asym" and
// its level match sample by sample: what the effect's runs must give bit for bit.
struct PlainDrive
{
    float msReference = 0.0f, msDriven = 0.0f, levelCoef = 0.0f;
    kt::dsp::DcBlocker blockers[4];

    explicit PlainDrive (double rate)
    {
        levelCoef = (float) (1.0 - std::exp (-1.0 / (0.08 * rate)));
        for (auto& b : blockers)
            b.prepare (rate);
    }

    void process (float* left, float* right, int n, int mode, float pre, float mix, float outGain)
    {
        for (int i = 0; i < n; ++i)
        {
            const float xl = left[i], xr = right[i];
            float shaped[4] = { kt::dsp::driveShape (mode, xl), kt::dsp::driveShape (mode, xr), kt::dsp::driveShape (mode, pre * xl),
                                kt::dsp::driveShape (mode, pre * xr) };
            if (mode == kt::dsp::driveAsym)
                for (int k = 0; k < 4; ++k)
                    shaped[k] = blockers[k].process (shaped[k]);
            msReference += levelCoef * (shaped[0] * shaped[0] + shaped[1] * shaped[1] - msReference);
            msDriven += levelCoef * (shaped[2] * shaped[2] + shaped[3] * shaped[3] - msDriven);
            const float gain = std::clamp (std::sqrt ((msReference + 1.0e-12f) / (msDriven + 1.0e-12f)), 0.015625f, 4.0f);
            left[i] = (xl + mix * (shaped[2] * gain - xl)) * outGain;
            right[i] = (xr + mix * (shaped[3] * gain - xr)) * outGain;
        }
        if (mode == kt::dsp::driveAsym)
            for (auto& b : blockers)
                b.flushDenormals();
    }
};
} // namespace

// The soft, hard and asymmetric shapes run in passes (the shapes in lanes, the level match's
// followers alone sample by sample, its gains and the mix four samples at a time): cut into blocks
// that leave every kind of tail, they give the plain loop's samples bit for bit.
TEST (DriveFx, ShapedRunsGiveThePlainLoopsSamplesBitForBit)
{
    auto signal = noise (6000, 5, 0.9f);
    for (size_t i = 0; i < signal.size(); ++i)
        signal.left[i] *= (i / 1000) % 2 == 0 ? 1.0f : 0.02f;
    for (const int mode : { kt::dsp::driveSoft, kt::dsp::driveHard, kt::dsp::driveAsym })
        for (const int block : { 1, 3, 64, 67, 512 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", blocks of " << block);
            const float driveDb = 18.0f, mix = 0.7f, outputDb = -3.0f;
            const auto p = driveParams ((float) mode, driveDb, mix, outputDb);
            DriveFx fx;
            fx.prepare (block, rate);
            PlainDrive plain (rate);
            auto a = signal, b = signal;
            for (size_t pos = 0; pos < a.size(); pos += (size_t) block)
            {
                const int n = (int) std::min<size_t> ((size_t) block, a.size() - pos);
                fx.process (a.left.data() + pos, a.right.data() + pos, n, p.data(), 120.0);
                plain.process (b.left.data() + pos, b.right.data() + pos, n, mode, kt::dsp::dbToGain (driveDb), mix,
                               kt::dsp::dbToGain (outputDb));
            }
            size_t differ = 0;
            for (size_t i = 0; i < a.size(); ++i)
                differ += kt::test::sameBits (a.left[i], b.left[i]) && kt::test::sameBits (a.right[i], b.right[i]) ? 0 : 1;
            EXPECT_EQ (differ, 0u);
        }
}
