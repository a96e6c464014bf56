#pragma once

#include "core/Lanes.h"
#include "dsp/blocks/SignalFunctions.h"

namespace kt::dsp
{
// Two biquad stages on both channels in one vector: lanes 0-1 are stage a (left, right), lanes 2-3
// stage b. Each lane makes BiquadStage's operations in the same order, so the results are its own.
struct BiquadStagePair
{
    simd::Vec4f b0, b1, b2, a1, a2, z1, z2;

    BiquadStagePair (const BiquadStage& a, const BiquadStage& b) noexcept
        : b0 { a.b0, a.b0, b.b0, b.b0 }, b1 { a.b1, a.b1, b.b1, b.b1 }, b2 { a.b2, a.b2, b.b2, b.b2 },
          a1 { a.a1, a.a1, b.a1, b.a1 }, a2 { a.a2, a.a2, b.a2, b.a2 }, z1 { a.z1L, a.z1R, b.z1L, b.z1R },
          z2 { a.z2L, a.z2R, b.z2L, b.z2R }
    {
    }

    void store (BiquadStage& a, BiquadStage& b) const noexcept
    {
        a.z1L = z1[0];
        a.z1R = z1[1];
        b.z1L = z1[2];
        b.z1R = z1[3];
        a.z2L = z2[0];
        a.z2R = z2[1];
        b.z2L = z2[2];
        b.z2R = z2[3];
    }

    // BiquadStage::processLeft/processRight, lane by lane.
    simd::Vec4f process (simd::Vec4f x) noexcept
    {
        const simd::Vec4f y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
} // namespace kt::dsp
