/*
 * Moves the eight lanes of a settled reverb's LFOs over a block as one AVX2 vector: the two
 * four-lane halves are joined, run through runInBinades and split again. Elsewhere than on x86 the
 * function is a stub that returns false and touches nothing.
 */
#include "dsp/effects/SettledReverbLfos.h"

namespace kt::dsp::settled
{
#if defined(__x86_64__) || defined(__i386__)
namespace
{
[[gnu::target ("avx2"), gnu::always_inline]] inline simd::Vec8f joined (const ReverbLanes& a, const ReverbLanes& b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::target ("avx2"), gnu::always_inline]] inline void split (const simd::Vec8f& w, ReverbLanes& a, ReverbLanes& b) noexcept
{
    a = __builtin_shufflevector (w, w, 0, 1, 2, 3);
    b = __builtin_shufflevector (w, w, 4, 5, 6, 7);
}
} // namespace

[[gnu::target ("avx2")]] bool runSettledEightLanes (ReverbLfoLanes<2>& lanes, int numSamples, int& countdown) noexcept
{
    Group<simd::Vec8f> g[1];
    g[0].phase = joined (lanes.phase[0], lanes.phase[1]);
    g[0].phaseStep = joined (lanes.phaseStep[0], lanes.phaseStep[1]);
    g[0].base = joined (lanes.base[0], lanes.base[1]);
    g[0].depth = joined (lanes.depth[0], lanes.depth[1]);
    g[0].position = joined (lanes.position[0], lanes.position[1]);
    g[0].positionStep = joined (lanes.positionStep[0], lanes.positionStep[1]);
    int moved = countdown;
    // The stretches work on copies of the lanes and the countdown, so on false the caller still
    // holds the block's starting state and can make it again step by step.
    if (! runInBinades (g, numSamples, moved))
        return false;
    // The stretches only read phaseStep, base and depth, so these three are all that has to go
    // back.
    split (g[0].phase, lanes.phase[0], lanes.phase[1]);
    split (g[0].position, lanes.position[0], lanes.position[1]);
    split (g[0].positionStep, lanes.positionStep[0], lanes.positionStep[1]);
    countdown = moved;
    return true;
}
#else
bool runSettledEightLanes (ReverbLfoLanes<2>&, int, int&) noexcept
{
    return false;
}
#endif
} // namespace kt::dsp::settled
