#pragma once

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
// The binade a vector of positive positions starts the block in, as addRepeatedlyAtOnce works it out
// for every stretch: worked out once, it holds for as long as every stretch ends inside it.
struct Binade
{
    ReverbLanes unit, lower, upper, inverseUnit;
};

// addRepeatedlyAtOnce's one-step sum for positive values inside `b`, operation for operation; `ok`
// loses the lanes where that sum would not hold (then the block is made again step by step).
inline ReverbLanes stepInBinade (ReverbLanes values, ReverbLanes step, int count, const Binade& b, simd::Vec4i& ok) noexcept
{
    using Bits = simd::Vec4u;
    using Floats = ReverbLanes;
    constexpr float half = 4194304.0f;     // 2^22
    constexpr float shifter = 12582912.0f; // 1.5 * 2^23
    const Floats q = step * b.inverseUnit;
    const Floats r = (q + shifter) - shifter;
    const Floats off = q - r;
    const simd::Vec4i halfway = (off == 0.5f) | (off == -0.5f);
    const Floats k = q - 0.5f;
    const simd::Vec4i whole = __builtin_convertvector (k, simd::Vec4i);
    const Floats firstMove = k + __builtin_convertvector ((simd::Vec4i) (((Bits) values ^ (Bits) whole) & 1u), Floats);
    const Floats laterMove = k + __builtin_convertvector (whole & 1, Floats);
    const Floats units = halfway ? firstMove + (float) (count - 1) * laterMove : (float) count * r;
    const Floats end = values + units * b.unit;
    const Floats absQ = (Floats) ((Bits) q & 0x7fffffffu);
    ok &= (absQ < half / (float) count) & (end > b.lower) & (end < b.upper);
    return end;
}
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
    using Bits = simd::Vec4u;
    settled::Binade binades[vectors];
    simd::Vec4i ok = { -1, -1, -1, -1 };
    for (int v = 0; v < vectors; ++v)
    {
        const Bits bits = (Bits) lanes.position[v];
        const Bits biased = bits >> 23; // a negative position (sign bit set) fails the bound below
        ok &= (simd::Vec4i) (biased > 23u) & (simd::Vec4i) (biased < 255u);
        binades[v] = { (ReverbLanes) ((biased - 23u) << 23), (ReverbLanes) (biased << 23), (ReverbLanes) ((biased + 1u) << 23),
                       (ReverbLanes) ((277u - biased) << 23) };
    }
    const auto allOk = [&ok] { return (ok[0] & ok[1] & ok[2] & ok[3]) != 0; };
    if (! allOk())
    {
        runSettledLfosStepwise (lanes, numSamples, countdown);
        return;
    }

    const ReverbLfoLanes<vectors> before = lanes;
    const int countdownBefore = countdown;
    const auto steps = [&] (int count)
    {
        if (count > 0)
            for (int v = 0; v < vectors; ++v)
                lanes.position[v] = settled::stepInBinade (lanes.position[v], lanes.positionStep[v], count, binades[v], ok);
    };
    const int first = std::min (countdown, numSamples);
    steps (first);
    countdown -= first;
    for (int done = first; done < numSamples;)
    {
        lanes.controlUpdate();
        const int stretch = std::min (16, numSamples - done);
        steps (stretch);
        countdown = 16 - stretch;
        done += stretch;
    }
    if (allOk())
        return;
    lanes = before;
    countdown = countdownBefore;
    runSettledLfosStepwise (lanes, numSamples, countdown);
}
} // namespace kt::dsp
