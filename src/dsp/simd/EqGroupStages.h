#pragma once

// The EQ group's stage run written once over the lane width L (core/Lanes.h): Eq8Module.cpp runs
// it four lanes wide on each half of the group, EqGroupAvx2.cpp (which includes this inside its AVX2
// region) eight wide. Each lane does exactly BiquadStage::processLeft. Each unit gets its own copy.

#include "core/Lanes.h"
#include "dsp/simd/EqGroup.h"

namespace kt::dsp::eqgroup
{
namespace
{
// Stages s0 .. s0 + F - 1 over the samples of buf (one row of lanes per sample) in lanes lane0 ..
// lane0 + width - 1, each sample through all F before the next. The coefficients are read from g at
// every sample, so a change written there takes effect from its sample on.
template <class L, int F>
[[gnu::always_inline]] inline void runStages (GroupStages& g, int s0, int lane0, float (*buf)[groupLanes], int len,
                                              const GroupChange* changes, int numChanges) noexcept
{
    constexpr int width = L::width;
    // The states as bare vectors, which the compiler keeps in registers.
    using Vector = decltype (L {}.v);
    Vector z1[F], z2[F];
    for (int f = 0; f < F; ++f)
    {
        z1[f] = L::load (g.state[s0 + f][0] + lane0).v;
        z2[f] = L::load (g.state[s0 + f][1] + lane0).v;
    }
    float(*co)[5][groupLanes] = g.coefficients + s0;
    const auto coefficient = [&] (int f, int k) noexcept { return L::load (co[f][k] + lane0); };
    int n = 0;
    for (int c = 0; c <= numChanges; ++c)
    {
        if (c < numChanges && (changes[c].stage < s0 || changes[c].stage >= s0 + F))
            continue;
        if constexpr (width < groupLanes)
            if (c < numChanges && changes[c].lane / width != lane0 / width)
                continue;
        const int stop = c < numChanges ? changes[c].sample : len;
        for (; n < stop; ++n)
        {
            L x = L::load (buf[n] + lane0);
            for (int f = 0; f < F; ++f)
            {
                const L y = coefficient (f, 0) * x + L (z1[f]);
                z1[f] = ((coefficient (f, 1) * x - coefficient (f, 3) * y) + L (z2[f])).v;
                z2[f] = (coefficient (f, 2) * x - coefficient (f, 4) * y).v;
                x = y;
            }
            x.store (buf[n] + lane0);
        }
        if (c < numChanges)
            applyChange (g, changes[c]);
    }
    for (int f = 0; f < F; ++f)
    {
        L (z1[f]).store (g.state[s0 + f][0] + lane0);
        L (z2[f]).store (g.state[s0 + f][1] + lane0);
    }
}

// The first count stages in lanes lane0 .. lane0 + width - 1, four or five at a time where they can.
template <class L>
void runGroupLanes (GroupStages& g, int count, int lane0, float (*buf)[groupLanes], int len, const GroupChange* changes,
                    int numChanges) noexcept
{
    int s = 0;
    for (; count - s >= 8 || count - s == 4; s += 4)
        runStages<L, 4> (g, s, lane0, buf, len, changes, numChanges);
    switch (count - s)
    {
        case 7:
            runStages<L, 4> (g, s, lane0, buf, len, changes, numChanges);
            runStages<L, 3> (g, s + 4, lane0, buf, len, changes, numChanges);
            break;
        case 6:
            runStages<L, 3> (g, s, lane0, buf, len, changes, numChanges);
            runStages<L, 3> (g, s + 3, lane0, buf, len, changes, numChanges);
            break;
        case 5: runStages<L, 5> (g, s, lane0, buf, len, changes, numChanges); break;
        case 3: runStages<L, 3> (g, s, lane0, buf, len, changes, numChanges); break;
        case 2: runStages<L, 2> (g, s, lane0, buf, len, changes, numChanges); break;
        case 1: runStages<L, 1> (g, s, lane0, buf, len, changes, numChanges); break;
        default: break;
    }
}
} // namespace
} // namespace kt::dsp::eqgroup
