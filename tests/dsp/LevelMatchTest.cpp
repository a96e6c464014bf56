// The level match of the modulated effects: its block form gives the per-sample form's samples.
#include "dsp/effects/FxHelpers.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// A signal whose level swings far enough that the gain reaches both of its limits, with a NaN
// output in one run.
struct Signal
{
    std::vector<float> inL, inR, outL, outR;
};

Signal swinging (size_t n, bool withNaN)
{
    Signal s;
    uint32_t seed = 12345;
    const auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (float) ((double) (seed >> 8) / (double) (1u << 24)) * 2.0f - 1.0f;
    };
    for (size_t i = 0; i < n; ++i)
    {
        const float inLevel = (i / 3000) % 2 == 0 ? 0.5f : 0.001f;
        const float outLevel = (i / 2000) % 3 == 0 ? 0.0001f : ((i / 2000) % 3 == 1 ? 0.4f : 4.0f);
        s.inL.push_back (inLevel * next());
        s.inR.push_back (inLevel * next());
        s.outL.push_back (outLevel * next());
        s.outR.push_back (outLevel * next());
    }
    if (withNaN)
        s.outR[n / 2] = std::numeric_limits<float>::quiet_NaN();
    return s;
}
} // namespace

// Blocks of every kind of length (chunk-sized, past a chunk, shorter than four): applyGains scales
// the outputs and leaves the followers exactly as gain sample by sample does.
TEST (LevelMatch, BlockFormGivesTheSampleFormsSamplesBitForBit)
{
    for (const bool withNaN : { false, true })
        for (const int block : { 1, 3, 4, 7, 64, 67, 200, 512 })
        {
            SCOPED_TRACE (testing::Message() << "blocks of " << block << (withNaN ? ", with a NaN" : ""));
            const auto s = swinging (20000, withNaN);
            kt::dsp::LevelMatch perSample, perBlock;
            perSample.prepare (48000.0);
            perBlock.prepare (48000.0);
            auto aL = s.outL, aR = s.outR, bL = s.outL, bR = s.outR;
            size_t differ = 0;
            for (size_t pos = 0; pos < s.inL.size(); pos += (size_t) block)
            {
                const int n = (int) std::min<size_t> ((size_t) block, s.inL.size() - pos);
                std::vector<float> levelIn ((size_t) n);
                for (int i = 0; i < n; ++i)
                {
                    const size_t k = pos + (size_t) i;
                    const float g = perSample.gain (s.inL[k], s.inR[k], aL[k], aR[k], 1.0e-18f);
                    aL[k] *= g;
                    aR[k] *= g;
                    levelIn[(size_t) i] = s.inL[k] * s.inL[k] + s.inR[k] * s.inR[k] + 1.0e-18f;
                }
                perBlock.applyGains (levelIn.data(), bL.data() + pos, bR.data() + pos, n, 1.0e-18f);
                differ += kt::test::sameBits (perSample.energyIn, perBlock.energyIn)
                                  && kt::test::sameBits (perSample.energyOut, perBlock.energyOut)
                              ? 0
                              : 1;
            }
            for (size_t k = 0; k < aL.size(); ++k)
                differ += kt::test::sameBits (aL[k], bL[k]) && kt::test::sameBits (aR[k], bR[k]) ? 0 : 1;
            EXPECT_EQ (differ, 0u);
        }
}
