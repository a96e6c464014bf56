/*
 * Tests the compressor from two sides: steady levels and knee points against values worked out by
 * hand, and whole signals against a plain per-sample loop that must agree bit for bit. The steady
 * tests feed a constant long enough for the reduction to settle, then read the meters (reduction
 * in dB first, block peak in dB second) and the final sample. The bit-exact test feeds the same
 * blocks to the effect and to the loop, both of which carry their reduction from one block to the
 * next, so the two must see identical block boundaries and parameters.
 */
#include "FxTestSignals.h"
#include "dsp/effects/CompressorFx.h"
#include "support/AllocCounter.h"
#include "support/SameBits.h"
#include "core/Avx2Dispatch.h"
#include "dsp/blocks/SignalFunctions.h"

#include <gtest/gtest.h>

using namespace kt;
using namespace kt::fxtest;

namespace
{
// Shared by every prepare call and by the plain loop's time constants; the two must use the same
// rate or their envelopes part.
constexpr double rate = 48000.0;

// Starts from the defaults and finds each slot by name, so the tests don't depend on the order of
// the parameters. Threshold and makeup are in dB, attack and release in ms, and mix runs from 0
// (dry) to 1 (compressed).
std::vector<float> compressorParams (float threshold, float ratio, float attack, float release, float makeup, float mix)
{
    auto p = defaultParams ("compressor");
    p[(size_t) paramIndex ("compressor", "threshold")] = threshold;
    p[(size_t) paramIndex ("compressor", "ratio")] = ratio;
    p[(size_t) paramIndex ("compressor", "attack")] = attack;
    p[(size_t) paramIndex ("compressor", "release")] = release;
    p[(size_t) paramIndex ("compressor", "makeup")] = makeup;
    p[(size_t) paramIndex ("compressor", "mix")] = mix;
    return p;
}

Stereo constant (size_t n, float v)
{
    Stereo s (n);
    std::fill (s.left.begin(), s.left.end(), v);
    std::fill (s.right.begin(), s.right.end(), v);
    return s;
}
} // namespace

TEST (CompressorFx, SteadyReductionOfAConstantLevel)
{
    struct Case
    {
        float threshold, ratio, level;
        float reductionDb;
    };
    // The level of 0.5 in dB, about -6.02. Thresholds written relative to it place the input at an
    // exact distance from the knee.
    const float l05 = 20.0f * std::log10 (0.5f);
    const Case cases[] = {
        { -18.0f, 4.0f, 0.5f, (-18.0f - l05) * -0.75f },  // about 8.98 dB
        { -18.0f, 1.0f, 0.5f, 0.0f },                      // ratio 1: never
        { l05 + 3.0f, 2.0f, 0.5f, 0.0f },                  // 3 dB below: knee starts
        { l05 - 3.0f, 2.0f, 0.5f, 1.5f },                  // 3 dB above: over x slope
        { l05, 2.0f, 0.5f, 0.375f },                       // at the threshold: slope x 9 / 12
        { -60.0f, 20.0f, 0.0f, 0.0f },                     // silence
    };
    for (const auto& c : cases)
    {
        CompressorFx fx;
        fx.prepare (256, rate);
        // One second is 1000 attack times of 1 ms, so the reduction has settled by the last block.
        auto s = constant (48000, c.level);
        run (fx, s, compressorParams (c.threshold, c.ratio, 1.0f, 50.0f, 0.0f, 1.0f).data());
        float m[8];
        ASSERT_EQ (fx.meters (m), 2);
        EXPECT_NEAR (m[0], c.reductionDb, 1e-3f) << c.threshold << " " << c.ratio;
        // Every case that isn't silent uses level 0.5, so l05 is the expected peak; silence reads
        // the -120 dB floor.
        EXPECT_NEAR (m[1], c.level > 0.0f ? l05 : -120.0f, 1e-4f);
        // With no makeup and full mix only the reduction acts: 8.98 dB takes 0.5 down to about
        // 0.178.
        EXPECT_NEAR (s.left.back(), c.level * std::pow (10.0f, -c.reductionDb / 20.0f), 1e-4f);
    }
}

TEST (CompressorFx, KneeStartsExactlyThreeDecibelsUnderTheThreshold)
{
    // A level a thousandth of a dB inside the knee is turned down (a little); one as far outside is not.
    const float l05 = 20.0f * std::log10 (0.5f);
    const struct
    {
        float over;
        bool reduced;
    } cases[] = { { -2.999f, true }, { -3.001f, false }, { -2.99f, true }, { -3.01f, false } };
    for (const auto& c : cases)
    {
        CompressorFx fx;
        fx.prepare (256, rate);
        auto s = constant (48000, 0.5f);
        // The level stays fixed and the threshold moves: for -2.999 it lies at about -3.02 dB,
        // 2.999 dB above the input.
        run (fx, s, compressorParams (l05 - c.over, 20.0f, 1.0f, 50.0f, 0.0f, 1.0f).data());
        float m[8];
        ASSERT_EQ (fx.meters (m), 2);
        // Tests the sign and not the size, since the reduction this close to the knee's edge is
        // far too small for a tolerance to tell from zero.
        EXPECT_EQ (m[0] > 0.0f, c.reduced) << c.over << " dB over: reduction " << m[0];
    }
}

TEST (CompressorFx, KneeIsContinuous)
{
    // The slope of ratio 4: 1 - 1 / 4.
    const float slope = 0.75f;
    EXPECT_FLOAT_EQ (CompressorFx::targetReduction (-3.0f, slope), 0.0f);
    EXPECT_FLOAT_EQ (CompressorFx::targetReduction (-3.001f, slope), 0.0f);
    EXPECT_NEAR (CompressorFx::targetReduction (-2.999f, slope), 0.0f, 1e-6f);
    EXPECT_NEAR (CompressorFx::targetReduction (2.999f, slope), 3.0f * slope, 1e-3f);
    EXPECT_FLOAT_EQ (CompressorFx::targetReduction (3.0f, slope), 3.0f * slope);
    EXPECT_FLOAT_EQ (CompressorFx::targetReduction (10.0f, slope), 10.0f * slope);
}

TEST (CompressorFx, AttackAndReleaseFloors)
{
    // 0.1 ms or less attacks like 0.1 ms; 10 ms or less releases like 10 ms.
    struct Case
    {
        float attackA, attackB, releaseA, releaseB;
        bool same;
    };
    // Rows one and three lie at or under a floor and must match exactly. Rows two and four lie at
    // or above it and must differ, which shows that the signal really exercises the attack and the
    // release.
    const Case cases[] = {
        { 0.01f, 0.1f, 150.0f, 150.0f, true }, { 0.1f, 0.2f, 150.0f, 150.0f, false },
        { 10.0f, 10.0f, 1.0f, 10.0f, true }, { 10.0f, 10.0f, 10.0f, 20.0f, false },
    };
    auto burst = noise (9600, 19, 0.9f);
    // The second half drops by 40 dB, so the reduction built up in the first half has to release.
    for (size_t i = 4800; i < burst.size(); ++i)
        burst.left[i] = burst.right[i] = 0.01f * burst.left[i];
    for (const auto& c : cases)
    {
        CompressorFx a, b;
        a.prepare (256, rate);
        b.prepare (256, rate);
        auto x = burst, y = burst;
        run (a, x, compressorParams (-30.0f, 8.0f, c.attackA, c.releaseA, 0.0f, 1.0f).data());
        run (b, y, compressorParams (-30.0f, 8.0f, c.attackB, c.releaseB, 0.0f, 1.0f).data());
        EXPECT_EQ (x.left == y.left, c.same) << c.attackA << " " << c.releaseA;
    }
}

TEST (CompressorFx, MakeupAndParallelMix)
{
    CompressorFx fx;
    fx.prepare (256, rate);
    auto s = constant (48000, 0.5f);
    run (fx, s, compressorParams (-18.0f, 4.0f, 1.0f, 50.0f, 6.0f, 0.5f).data());
    // Makeup raises the compressed part only: 0.5 at -2.98 dB is about 0.355, and an equal mix
    // with the dry 0.5 gives about 0.427.
    const float compressed = 0.5f * std::pow (10.0f, (-8.98f + 6.0f) / 20.0f);
    EXPECT_NEAR (s.left.back(), 0.5f * 0.5f + 0.5f * compressed, 1e-3f);
}

TEST (CompressorFx, BlockPeakMeterShowsTheLastBlockOnly)
{
    CompressorFx fx;
    fx.prepare (256, rate);
    const auto p = compressorParams (-18.0f, 4.0f, 10.0f, 150.0f, 0.0f, 1.0f);
    auto loud = constant (256, 1.0f);
    auto quiet = constant (256, 0.1f);
    float m[8];
    // Calls process directly, one block at a time, so that the meters can be read between blocks.
    fx.process (loud.left.data(), loud.right.data(), 256, p.data(), 120.0);
    fx.meters (m);
    EXPECT_NEAR (m[1], 0.0f, 1e-5f);
    fx.process (quiet.left.data(), quiet.right.data(), 256, p.data(), 120.0);
    fx.meters (m);
    EXPECT_NEAR (m[1], -20.0f, 1e-4f);
    EXPECT_GT (m[0], 0.0f); // still releasing
    fx.reset();
    fx.meters (m);
    EXPECT_EQ (m[0], 0.0f);
    EXPECT_EQ (m[1], -120.0f);
}

namespace
{
// The compressor as one plain sample loop, with std::pow and std::log10 for every sample: what the
// effect's passes and its vector gains must give bit for bit.
struct PlainCompressor
{
    // Carries over from block to block, unlike blockPeak, which process restarts each time.
    float reduction = 0.0f;
    float blockPeak = -120.0f;

    // 1e-6 is exactly -120 dB, so the floor joins the curve without a step and log10 never sees
    // zero.
    static float levelDb (float m) { return m > 1.0e-6f ? 20.0f * std::log10 (m) : -120.0f; }

    void process (float* left, float* right, int n, const std::vector<float>& p)
    {
        const float threshold = p[(size_t) paramIndex ("compressor", "threshold")];
        const float ratio = p[(size_t) paramIndex ("compressor", "ratio")];
        const float attackMs = p[(size_t) paramIndex ("compressor", "attack")];
        const float releaseMs = p[(size_t) paramIndex ("compressor", "release")];
        const double attack = attackMs > 0.1f ? attackMs * 0.001 : 0.0001;
        const double release = releaseMs > 10.0f ? releaseMs * 0.001 : 0.01;
        // Share of the remaining distance covered per sample: 1 ms at 48 kHz is 48 samples, giving
        // about 0.0206. The exponent is narrowed to float before exp; doing it in double could
        // change the last bits.
        const float kAttack = 1.0f - std::exp ((float) (-1.0 / (attack * rate)));
        const float kRelease = 1.0f - std::exp ((float) (-1.0 / (release * rate)));
        // A ratio of 1 or less gives no reduction, never expansion.
        const float slope = ratio > 1.0f ? 1.0f - 1.0f / ratio : 0.0f;
        const float makeup = dsp::dbToGain (p[(size_t) paramIndex ("compressor", "makeup")]);
        const float mix = p[(size_t) paramIndex ("compressor", "mix")];
        blockPeak = -120.0f;
        for (int i = 0; i < n; ++i)
        {
            const float l = left[i], r = right[i];
            // The louder channel sets one gain for both, so the stereo balance holds.
            const float level = levelDb (std::max (std::abs (l), std::abs (r)));
            blockPeak = std::max (blockPeak, level);
            // Borrows the effect's own knee, so this comparison can't catch a wrong curve;
            // KneeIsContinuous and the steady cases do that.
            const float target = CompressorFx::targetReduction (level - threshold, slope);
            // The attack applies while the reduction has to grow, the release otherwise. The gain
            // below uses the value already updated for this sample.
            reduction += (target - reduction) * (reduction < target ? kAttack : kRelease);
            // From 59.9 dB on, the gain is exactly 0, and makeup can't bring the signal back.
            const float gain = (reduction >= 59.9f ? 0.0f : std::pow (10.0f, -0.05f * reduction)) * makeup;
            // Keep the form of this expression: an algebraically equal one may round differently
            // and break the bit-for-bit match.
            left[i] = l + mix * (l * gain - l);
            right[i] = r + mix * (r * gain - r);
        }
    }
};
} // namespace

// Bursts from far under the threshold to far over it, with a sample of 0 dBFS and one over, cut into
// blocks of lengths that leave every kind of tail: the effect's samples and meters are the plain
// loop's, bit for bit, on the baseline path and on the processor's.
TEST (CompressorFx, PassesGiveThePlainLoopsSamplesBitForBit)
{
    const struct
    {
        float threshold, ratio, attack, release, makeup, mix;
    } settings[] = {
        { -24.0f, 4.0f, 1.0f, 80.0f, 3.0f, 1.0f },   // deep reduction, fast attack
        { -6.0f, 2.0f, 10.0f, 200.0f, 0.0f, 0.6f },  // mostly in or under the knee, parallel mix
        { -40.0f, 20.0f, 0.05f, 5.0f, -4.0f, 1.0f }, // reductions past 60 dB: gain 0
        { -110.0f, 1.5f, 5.0f, 50.0f, 0.0f, 1.0f },  // threshold under the quiet shortcut's range
    };
    auto signal = noise (9000, 7, 1.0f);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        // Stretches of 700 samples cycle through -60 dB, about -10 dB and full level, so the
        // reduction keeps rising and falling across block boundaries.
        const float envelope = (i / 700) % 3 == 0 ? 0.001f : ((i / 700) % 3 == 1 ? 0.3f : 1.0f);
        signal.left[i] *= envelope;
        signal.right[i] *= 0.7f * envelope;
    }
    // Set after the envelope so that it doesn't scale them. The second is negative, on the right
    // channel and about 3.5 dB over full scale, so the level must come from magnitudes and from
    // both sides.
    signal.left[4000] = 1.0f;
    signal.right[4001] = -1.5f;
    for (const bool baseline : { false, true })
    {
        kt::simd::BaselineOnly only (baseline);
        for (const auto& c : settings)
        {
            const auto p = compressorParams (c.threshold, c.ratio, c.attack, c.release, c.makeup, c.mix);
            // In groups of eight, 61 leaves five samples over, 67 leaves three and 64 none; 1 and
            // 3 never fill a group.
            for (const int block : { 1, 3, 61, 64, 67, 256, 509 })
            {
                SCOPED_TRACE (testing::Message() << (baseline ? "baseline" : "processor's path") << ", threshold "
                                                 << c.threshold << ", blocks of " << block);
                // Both start fresh for each block length, with a reduction of 0.
                CompressorFx fx;
                fx.prepare (block, rate);
                PlainCompressor plain;
                auto a = signal, b = signal;
                // Counted and checked once at the end, so a mismatch gives one message instead of
                // thousands.
                size_t differ = 0, meterDiffer = 0;
                for (size_t pos = 0; pos < a.size(); pos += (size_t) block)
                {
                    // The last block is usually shorter: 9000 samples in blocks of 256 end with
                    // 40.
                    const int n = (int) std::min ((size_t) block, a.size() - pos);
                    fx.process (a.left.data() + pos, a.right.data() + pos, n, p.data(), 120.0);
                    plain.process (b.left.data() + pos, b.right.data() + pos, n, p);
                    float m[8];
                    fx.meters (m);
                    meterDiffer += kt::test::sameBits (m[0], plain.reduction) && kt::test::sameBits (m[1], plain.blockPeak) ? 0 : 1;
                }
                for (size_t i = 0; i < a.size(); ++i)
                    differ += kt::test::sameBits (a.left[i], b.left[i]) && kt::test::sameBits (a.right[i], b.right[i]) ? 0 : 1;
                EXPECT_EQ (differ, 0u);
                EXPECT_EQ (meterDiffer, 0u);
            }
        }
    }
}
