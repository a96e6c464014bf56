#pragma once

#include "core/Avx2Dispatch.h"
#include "dsp/effects/ReverbBlocks.h"

#include <algorithm>

namespace kt::dsp
{
// A settled, sleeping network's modulation moved on over numSamples (countdown as
// ReverbControl::runStretches keeps it): the control updates and the steps between them that the
// network's loop makes, and nothing else, so that the positions land on the loop's floats. Each
// position is its steps summed with rounding after each and every update aims anew from where that
// sum left it, so no update can be passed over without changing the last bits of what the lines read
// once the network wakes.
template <int vectors>
void runSettledLfosStepwise (ReverbLfoLanes<vectors>& lanes, int numSamples, int& countdown) noexcept
{
    if (numSamples <= 0)
        return;
    const int first = std::min (countdown, numSamples);
    lanes.advance (first);
    countdown -= first;
    for (int done = first; done < numSamples;)
    {
        lanes.controlUpdate();
        const int stretch = std::min (16, numSamples - done);
        lanes.advance (stretch);
        countdown = 16 - stretch;
        done += stretch;
    }
}

namespace settled
{
template <typename F>
struct LanesOf;
template <>
struct LanesOf<simd::Vec4f>
{
    using Ints = simd::Vec4i;
    using Bits = simd::Vec4u;
};
template <>
struct LanesOf<simd::Vec8f>
{
    using Ints = simd::Vec8i;
    using Bits = simd::Vec8u;
};

// One vector of LFOs (four or eight lanes) as the stretches move it, with the binade its positions
// start the block in, as addRepeatedlyAtOnce works it out for every stretch: worked out once, it
// holds for as long as every stretch ends inside it. `ok` loses the lanes where it would not.
template <typename F>
struct Group
{
    using Ints = typename LanesOf<F>::Ints;
    using Bits = typename LanesOf<F>::Bits;
    F phase, phaseStep, base, depth, position, positionStep;
    F unit, lower, upper, inverseUnit;

    template <int vectors>
    void take (const ReverbLfoLanes<vectors>& lanes, int v) noexcept
    {
        phase = lanes.phase[v];
        phaseStep = lanes.phaseStep[v];
        base = lanes.base[v];
        depth = lanes.depth[v];
        position = lanes.position[v];
        positionStep = lanes.positionStep[v];
    }

    [[gnu::always_inline]] inline void findBinade (Ints& ok) noexcept
    {
        const Bits biased = (Bits) position >> 23; // a negative position (sign bit set) fails the bound below
        ok &= (Ints) (biased > 23u) & (Ints) (biased < 255u);
        unit = (F) ((biased - 23u) << 23);
        lower = (F) (biased << 23);
        upper = (F) ((biased + 1u) << 23);
        inverseUnit = (F) ((277u - biased) << 23);
    }

    // ReverbLfoLanes::controlUpdate, lane for lane, then the stretch's step. The step's quotient is the
    // distance times inverseUnit / 16, one multiplication by a power of two where the update and the
    // step make two: the same float as long as the distance over 16 stays a normal number, which `ok`
    // asks (the block is made again step by step where it does not).
    [[gnu::always_inline]] inline void updateAndStep (int count, Ints& ok) noexcept
    {
        F ph = phase + phaseStep;
        const F wrapped = ph - 1.0f;
        ph = ph >= 1.0f ? wrapped : ph;
        phase = ph;
        const F x = 2.0f * ph - 1.0f;
        const F magnitude = (F) ((Ints) x & INT32_MAX);
        const F shape = 4.0f * x * (1.0f - magnitude);
        const F distance = base + shape * depth - position;
        positionStep = distance * (1.0f / 16.0f);
        constexpr float smallestNormalTimes16 = 0x1p-122f;
        const F absDistance = (F) ((Bits) distance & 0x7fffffffu);
        ok &= (absDistance >= smallestNormalTimes16) | (distance == 0.0f);
        stepBy (distance * (inverseUnit * (1.0f / 16.0f)), count, ok);
    }

    // addRepeatedlyAtOnce's one-step sum for positive positions inside the binade, with the step as it is.
    [[gnu::always_inline]] inline void step (int count, Ints& ok) noexcept { stepBy (positionStep * inverseUnit, count, ok); }

    // The sum for the step's quotient q (the step in units). Every term is a whole number of units well
    // below 2^23, so the products and sums are exact and may be grouped to shorten the path the next
    // stretch waits on; only the end rounds, and inside the binade it does not.
    [[gnu::always_inline]] inline void stepBy (const F q, int count, Ints& ok) noexcept
    {
        constexpr float half = 4194304.0f;     // 2^22
        constexpr float shifter = 12582912.0f; // 1.5 * 2^23
        const F r = (q + shifter) - shifter;
        const F off = q - r;
        const Ints halfway = (off == 0.5f) | (off == -0.5f);
        // A step halfway between two units moves by the even one of them, r, each time but the first,
        // which takes the other one (r + 2 off, 2 off being one unit either way) when the position's
        // last bit is odd.
        const Ints oddPosition = (Ints) ((Bits) position & 1u) != 0;
        const F moved = position + r * ((float) count * unit);
        const F oneUnitTowardsQ = (F) (((Bits) off & 0x80000000u) | (Bits) unit);
        const F end = (halfway & oddPosition) ? moved + oneUnitTowardsQ : moved;
        const F absQ = (F) ((Bits) q & 0x7fffffffu);
        ok &= (absQ < half / (float) count) & (end > lower) & (end < upper);
        position = end;
    }
};

// The stretches of a block over `groups` vectors: false when some lane would have left its binade
// (the groups are then spoilt and the block must be made again step by step).
template <typename F, int groups>
[[gnu::always_inline]] inline bool runInBinades (Group<F> (&g)[groups], int numSamples, int& countdown) noexcept
{
    typename Group<F>::Ints ok = ~typename Group<F>::Ints {};
    for (auto& group : g)
        group.findBinade (ok);
    const auto allOk = [&ok]
    {
        int all = -1;
        for (size_t lane = 0; lane < sizeof (ok) / sizeof (ok[0]); ++lane)
            all &= ok[lane];
        return all != 0;
    };
    if (! allOk())
        return false;
    const int first = std::min (countdown, numSamples);
    if (first > 0)
        for (auto& group : g)
            group.step (first, ok);
    countdown -= first;
    int done = first;
    // Whole stretches with their length a constant, which the steps' arithmetic folds in: the same
    // operations on the same values as with the length passed at run time.
    for (; numSamples - done >= 16; done += 16)
    {
        for (auto& group : g)
            group.updateAndStep (16, ok);
        countdown = 0;
    }
    if (done < numSamples)
    {
        const int stretch = numSamples - done;
        for (auto& group : g)
            group.updateAndStep (stretch, ok);
        countdown = 16 - stretch;
    }
    return allOk();
}

// The hall's eight lines in one eight-lane vector, on a processor with AVX2.
bool runSettledEightLanes (ReverbLfoLanes<2>& lanes, int numSamples, int& countdown) noexcept;
} // namespace settled

// runSettledLfosStepwise at the cost of the sums alone: while every position stays inside the binade
// it starts the block in (as it does but near a power of two), the binade's unit and bounds are worked
// out once and each stretch's sum is addRepeatedlyAtOnce's own arithmetic, bit for bit. Where a
// position would leave its binade the block is made again step by step.
template <int vectors>
void runSettledLfos (ReverbLfoLanes<vectors>& lanes, int numSamples, int& countdown) noexcept
{
    if (numSamples <= 0)
        return;
    if constexpr (vectors == 2)
        if (simd::avx2() && settled::runSettledEightLanes (lanes, numSamples, countdown))
            return;
    if (! (vectors == 2 && simd::avx2()))
    {
        settled::Group<ReverbLanes> g[vectors];
        for (int v = 0; v < vectors; ++v)
            g[v].take (lanes, v);
        int moved = countdown;
        if (settled::runInBinades (g, numSamples, moved))
        {
            for (int v = 0; v < vectors; ++v)
            {
                lanes.phase[v] = g[v].phase;
                lanes.position[v] = g[v].position;
                lanes.positionStep[v] = g[v].positionStep;
            }
            countdown = moved;
            return;
        }
    }
    runSettledLfosStepwise (lanes, numSamples, countdown);
}
} // namespace kt::dsp
