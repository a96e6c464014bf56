#pragma once

// The resonator's modes in lanes of width L (core/Lanes.h): the kernel of ResonatorHeld.h, written
// once for the four-wide baseline and the eight-wide AVX2 unit. Every lane makes the operations of
// the scalar mode loop, in the same order. Included by ResonatorModule.cpp and, inside its AVX2
// region, by ResonatorAvx2.cpp; each unit gets its own copy.

#include "core/Lanes.h"
#include "dsp/blocks/ModalBank.h"

namespace kt
{
namespace
{
template <class L>
struct ModeLanes
{
    using Ints = typename simd::IntsOf<L>::type;
    static constexpr int width = L::width;
    static constexpr int groups = dsp::ModalBank::maxModes / width;
    static_assert (groups * width == dsp::ModalBank::maxModes);

    // The states as the bare vectors: g++ keeps those in registers across the loop, where arrays of
    // the wrapped lanes would go through memory.
    using Vector = decltype (L {}.v);
    Vector re[groups], im[groups], energy[groups];

    void load (const float* r, const float* m) noexcept
    {
        for (int g = 0; g < groups; ++g)
        {
            re[g] = L::load16 (r + width * g).v;
            im[g] = L::load16 (m + width * g).v;
        }
    }

    void store (float* r, float* m) const noexcept
    {
        for (int g = 0; g < groups; ++g)
        {
            L (re[g]).store16 (r + width * g);
            L (im[g]).store16 (m + width * g);
        }
    }

    [[gnu::always_inline]] void turn (const dsp::ModalBank& bank, float x, float* wet) noexcept
    {
        const L xv (x);
        Vector w[groups];
        for (int g = 0; g < groups; ++g)
        {
            const L c = L::load16 (bank.rotCos + width * g), s = L::load16 (bank.rotSin + width * g);
            const L r (re[g]), m (im[g]);
            const L nr = (c * r - s * m) + L::load16 (bank.inputGain + width * g) * xv;
            const L ni = s * r + c * m;
            re[g] = nr.v;
            im[g] = ni.v;
            energy[g] = (nr * nr + ni * ni).v;
            w[g] = (L::load16 (bank.outGain + width * g) * ni).v;
        }
        for (int g = 0; g < groups; ++g)
            L (w[g]).store16 (wet + width * g);
    }

    // The energy terms summed: each width keeps the order it has always used, so a held stretch
    // meets its limit on the same sample as before.
    float roughEnergy() const noexcept
    {
        if constexpr (width == 4)
            return simd::sumAcross ((L (energy[0]) + L (energy[1])) + (L (energy[2]) + L (energy[3])));
        else
        {
            const L e8 = L (energy[0]) + L (energy[1]);
            return simd::sumAcross (simd::lowHalf (e8) + simd::highHalf (e8));
        }
    }

    void storeEnergy (float* terms) const noexcept
    {
        for (int g = 0; g < groups; ++g)
            L (energy[g]).store16 (terms + width * g);
    }

    void scale (float s) noexcept
    {
        const L sv (s);
        for (int g = 0; g < groups; ++g)
        {
            re[g] = (L (re[g]) * sv).v;
            im[g] = (L (im[g]) * sv).v;
        }
    }

    // The display levels of the held states (log2 by the exponent bits and a second-order fit of
    // the mantissa), the quiet modes cleared; false when every mode is quiet.
    bool refresh (dsp::ModalBank& bank) noexcept
    {
        const L tiny (1.0e-24f), zero = L::zero(), one (1.0f);
        int loud = 0;
        for (int g = 0; g < groups; ++g)
        {
            const L r (re[g]), m (im[g]);
            const L e = r * r + m * m;
            const auto quiet = e < tiny;
            const L og = L::load16 (bank.outGain + width * g);
            const L v = L (4.0f) * og * og * e;
            const Ints bits = bitsOf (v);
            const Ints ex = simd::shiftRight<23> (bits) & Ints (0xff);
            const L mant = floatsOfBits ((bits & Ints (0x007fffff)) | Ints (0x3f800000));
            const L poly = (L (-0.34484842f) * mant + L (2.0246658f)) * mant;
            const L lg = (toFloat (ex - Ints (128)) + poly) - L (0.6748776f);
            const L level = one + L (3.0102999f) * lg / L (48.0f);
            const L held = zeroWhere (level < zero, select (one < level, one, level));
            zeroWhere (quiet, held).store16 (bank.modeLevel + width * g);
            re[g] = zeroWhere (quiet, r).v;
            im[g] = zeroWhere (quiet, m).v;
            loud |= ~maskBits (quiet) & ((1 << width) - 1);
        }
        return loud != 0;
    }
};
} // namespace
} // namespace kt
