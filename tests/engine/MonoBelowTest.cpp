// The crossover against the textbook form: per channel a low-pass pair and a high-pass pair of
// stages, the lows averaged, across blocks (the state carries over) and a change of frequency.

#include "engine/MonoBelow.h"
#include "core/Avx2Dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using kt::dsp::BiquadStage;

struct Reference
{
    BiquadStage lp1, lp2, hp1, hp2;
    float hz = -1.0f;

    void process (float* left, float* right, int n, float newHz, double rate)
    {
        if (newHz != hz)
        {
            hz = newHz;
            for (auto* s : { &lp1, &lp2 })
                kt::dsp::lowPassCoefficients (*s, rate, (double) newHz, 0.70710678);
            for (auto* s : { &hp1, &hp2 })
                kt::dsp::highPassCoefficients (*s, rate, (double) newHz, 0.70710678);
            for (auto* s : { &lp1, &lp2, &hp1, &hp2 })
                s->clearState();
        }
        for (int i = 0; i < n; ++i)
        {
            const float lowL = lp2.processLeft (lp1.processLeft (left[i]));
            const float lowR = lp2.processRight (lp1.processRight (right[i]));
            const float highL = hp2.processLeft (hp1.processLeft (left[i]));
            const float highR = hp2.processRight (hp1.processRight (right[i]));
            const float m = (lowL + lowR) * 0.5f;
            left[i] = highL + m;
            right[i] = highR + m;
        }
    }
};

TEST (MonoBelow, EachSampleIsTheCascadeOfTheFourStages)
{
    constexpr double rate = 48000.0;
    // On the baseline path (the stages in four lanes) and the processor's (with AVX2, both stages of a
    // chain pipelined in eight lanes, which blocks of one and two samples take at their ends alone).
    for (const bool baseline : { false, true })
    {
        SCOPED_TRACE (baseline ? "baseline path" : "processor's path");
        kt::simd::BaselineOnly only (baseline);
        kt::MonoBelow crossover;
        crossover.prepare (rate);
        Reference reference;
        // Unlike channels (a low tone on the left, a high one on the right) so that a lane taken for
        // another shows; blocks of odd sizes, and the frequency changed half way.
        struct Block
        {
            int n;
            float hz;
        };
        int t = 0;
        for (const auto& block : { Block { 64, 120.0f }, Block { 37, 120.0f }, Block { 512, 120.0f }, Block { 2, 120.0f },
                                   Block { 100, 200.0f }, Block { 1, 200.0f }, Block { 3, 200.0f }, Block { 300, 200.0f } })
        {
            std::vector<float> l ((size_t) block.n), r ((size_t) block.n);
            for (int i = 0; i < block.n; ++i, ++t)
            {
                l[(size_t) i] = 0.6f * std::sin (0.0131f * (float) t) + 0.1f * std::sin (0.9f * (float) t);
                r[(size_t) i] = 0.4f * std::sin (0.51f * (float) t) - 0.3f * std::sin (0.007f * (float) t);
            }
            auto refL = l, refR = r;
            crossover.process (l.data(), r.data(), block.n, block.hz);
            reference.process (refL.data(), refR.data(), block.n, block.hz, rate);
            for (int i = 0; i < block.n; ++i)
            {
                ASSERT_EQ (l[(size_t) i], refL[(size_t) i]) << "left, sample " << i << " of a block of " << block.n;
                ASSERT_EQ (r[(size_t) i], refR[(size_t) i]) << "right, sample " << i << " of a block of " << block.n;
            }
        }
    }
}
} // namespace
