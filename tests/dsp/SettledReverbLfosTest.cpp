// A sleeping reverb whose controls have settled moves its modulation on with the sums worked out in one
// binade per block (eight lanes to a vector on a processor with AVX2, four without); that must leave
// every phase, read position, step and countdown on the very bits the step-by-step loop leaves, block
// after block, including where positions cross a power of two (the block is then made again step by
// step) and where they start below one sample.

#include "core/Avx2Dispatch.h"
#include "dsp/effects/SettledReverbLfos.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

namespace kt::dsp
{
namespace
{
struct LfoSetting
{
    double rateHz;
    float base, depth, phase; // samples, samples, turns
};

template <int vectors>
ReverbLfoLanes<vectors> lanesOf (const LfoSetting (&settings)[4 * vectors])
{
    ReverbLfo lfos[4 * vectors];
    ReverbLfo* all[4 * vectors];
    for (int k = 0; k < 4 * vectors; ++k)
    {
        lfos[k].setup (48000.0, settings[k].rateHz, settings[k].base, settings[k].depth, settings[k].phase);
        all[k] = &lfos[k];
    }
    ReverbLfoLanes<vectors> lanes;
    lanes.load (all);
    return lanes;
}

template <int vectors>
void expectSameLanes (const ReverbLfoLanes<vectors>& a, const ReverbLfoLanes<vectors>& b, int block, int at)
{
    for (int v = 0; v < vectors; ++v)
        for (int lane = 0; lane < 4; ++lane)
        {
            const int k = 4 * v + lane;
            ASSERT_TRUE (test::sameBits (a.phase[v][lane], b.phase[v][lane])) << "phase of " << k << ", block " << block << " at " << at;
            ASSERT_TRUE (test::sameBits (a.position[v][lane], b.position[v][lane]))
                << "position of " << k << ", block " << block << " at " << at << ": " << a.position[v][lane] << " vs " << b.position[v][lane];
            ASSERT_TRUE (test::sameBits (a.positionStep[v][lane], b.positionStep[v][lane])) << "step of " << k << ", block " << block << " at " << at;
        }
}

template <int vectors>
void expectLikeTheLoop (const char* name, const LfoSetting (&settings)[4 * vectors])
{
    SCOPED_TRACE (name);
    for (const int block : { 1, 7, 16, 37, 64, 200, 512 })
    {
        auto fast = lanesOf<vectors> (settings), stepwise = fast;
        int fastCountdown = 0, stepwiseCountdown = 0;
        for (int at = 0; at < 3 * 48000; at += block)
        {
            runSettledLfos (fast, block, fastCountdown);
            runSettledLfosStepwise (stepwise, block, stepwiseCountdown);
            ASSERT_EQ (fastCountdown, stepwiseCountdown) << "block " << block << " at " << at;
            expectSameLanes (fast, stepwise, block, at);
        }
    }
}
} // namespace

TEST (SettledReverbLfos, MoveOnAsTheLoopDoesBitForBit)
{
    for (const bool baseline : { false, true })
    {
        SCOPED_TRACE (baseline ? "baseline" : "as the processor runs");
        const simd::BaselineOnly only (baseline);
        // Lines inside one binade, a line that swings across 1024 and one across 2048 samples, slow and
        // fast rates, and the plate's short all-pass swinging through a few samples.
        const LfoSetting hallLike[8] = { { 0.31, 1500.0f, 6.0f, 0.0f },   { 0.47, 1024.0f, 3.5f, 0.25f }, { 0.53, 2600.0f, 12.0f, 0.5f },
                                         { 0.71, 2047.0f, 9.0f, 0.75f },  { 0.19, 700.0f, 1.0f, 0.1f },   { 1.3, 3100.0f, 30.0f, 0.9f },
                                         { 2.9, 512.5f, 0.75f, 0.33f },   { 0.05, 1800.0f, 4.0f, 0.6f } };
        expectLikeTheLoop<2> ("eight lines", hallLike);
        const LfoSetting plateLike[4] = { { 1.1, 4.0f, 2.5f, 0.0f }, { 0.9, 1.2f, 0.9f, 0.5f }, { 0.6, 255.0f, 8.0f, 0.2f }, { 0.4, 900.0f, 16.0f, 0.7f } };
        expectLikeTheLoop<1> ("four lines, some below a few samples", plateLike);
    }
}
} // namespace kt::dsp
