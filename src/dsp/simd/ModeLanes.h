#pragma once

// The resonator's modes in lanes of width L (core/Lanes.h): the kernel of ResonatorHeld.h, written
// once for the four-wide baseline and the eight-wide AVX2 unit. Every lane makes the operations of
// the scalar mode loop, in the same order. Included by ResonatorModule.cpp and, inside its AVX2
// region, by ResonatorAvx2.cpp; each unit gets its own copy.

#include "core/Lanes.h"
#include "dsp/blocks/ModalBank.h"
#include "dsp/simd/Transpose8.h"

namespace kt
{
namespace
{
// A square tile of lanes turned around (lane j of row i and lane i of row j change places).
[[gnu::always_inline]] inline void transposeTile (__m128 (&r)[4]) noexcept
{
    _MM_TRANSPOSE4_PS (r[0], r[1], r[2], r[3]);
}

[[gnu::always_inline]] inline void transposeTile (__m256 (&r)[8]) noexcept
{
    dsp::transpose8 (r);
}

// The lanes of a and b side by side in four-lane pieces, in lane order: piece q holds a 2q, b 2q,
// a 2q+1, b 2q+1.
[[gnu::always_inline]] inline void pairPieces (__m128 a, __m128 b, __m128 (&piece)[2]) noexcept
{
    piece[0] = _mm_unpacklo_ps (a, b);
    piece[1] = _mm_unpackhi_ps (a, b);
}

[[gnu::always_inline]] inline void pairPieces (__m256 a, __m256 b, __m128 (&piece)[4]) noexcept
{
    const __m256 low = _mm256_unpacklo_ps (a, b), high = _mm256_unpackhi_ps (a, b);
    piece[0] = _mm256_castps256_ps128 (low);
    piece[1] = _mm256_castps256_ps128 (high);
    piece[2] = _mm256_extractf128_ps (low, 1);
    piece[3] = _mm256_extractf128_ps (high, 1);
}

// The lanes summed as the held loop's rough energy sums them (a bound, not an ordered sum).
[[gnu::always_inline]] inline float acrossLanes (simd::Lanes4 a) noexcept
{
    return simd::sumAcross (a);
}

[[gnu::always_inline]] inline float acrossLanes (simd::Lanes8 a) noexcept
{
    return simd::sumAcross (simd::lowHalf (a) + simd::highHalf (a));
}

template <class L>
struct ModeLanes
{
    using Lanes = L;
    using Ints = typename simd::IntsOf<L>::type;
    static constexpr int width = L::width;
    static constexpr int groups = dsp::ModalBank::maxModes / width;
    static_assert (groups * width == dsp::ModalBank::maxModes);

    // The states as the bare vectors: g++ keeps those in registers across the loop, where arrays of
    // the wrapped lanes would go through memory.
    using Vector = decltype (L {}.v);
    Vector re[groups], im[groups], energy[groups], wet[groups];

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

    [[gnu::always_inline]] void turn (const dsp::ModalBank& bank, float x) noexcept
    {
        const L xv (x);
        for (int g = 0; g < groups; ++g)
        {
            const L c = L::load16 (bank.rotCos + width * g), s = L::load16 (bank.rotSin + width * g);
            const L r (re[g]), m (im[g]);
            const L nr = (c * r - s * m) + L::load16 (bank.inputGain + width * g) * xv;
            const L ni = s * r + c * m;
            re[g] = nr.v;
            im[g] = ni.v;
            energy[g] = (nr * nr + ni * ni).v;
            wet[g] = (L::load16 (bank.outGain + width * g) * ni).v;
        }
    }

    void storeWet (float* terms) const noexcept
    {
        for (int g = 0; g < groups; ++g)
            L (wet[g]).store16 (terms + width * g);
    }

    // The wet and the energy terms each summed in mode order, as the scalar loop adds them, in
    // lanes 0 and 1 of one run of additions (lanes 2 and 3 unused). The pairs (wet, energy) of the
    // modes are added one after the other in registers; taken through memory, the loads of pairs
    // that straddle two stores would wait for the stores to finish.
    [[gnu::always_inline]] void pairedSums (float& wetSum, float& energySum) const noexcept
    {
        simd::Lanes4 sums = simd::Lanes4::zero();
        for (int g = 0; g < groups; ++g)
        {
            __m128 piece[width / 2];
            pairPieces (wet[g], energy[g], piece);
            for (const __m128 p : piece)
            {
                sums = sums + simd::Lanes4 (p);
                sums = sums + simd::Lanes4 (_mm_movehl_ps (p, p));
            }
        }
        wetSum = _mm_cvtss_f32 (sums.v);
        energySum = _mm_cvtss_f32 (_mm_shuffle_ps (sums.v, sums.v, 0x55));
    }

    // The energy of the states, summed in any order (for a guess, not for the ceiling itself).
    float stateEnergy() const noexcept
    {
        L e = L::zero();
        for (int g = 0; g < groups; ++g)
            e = e + (L (re[g]) * L (re[g]) + L (im[g]) * L (im[g]));
        return acrossLanes (e);
    }

    // The number of leading groups that can sound: past it every group holds zero states and takes
    // no input (modes past the set's count, or faded out above the top frequency), so its rotations
    // keep zeros and its terms add nothing to the ordered sums.
    int liveGroups (const dsp::ModalBank& bank) const noexcept
    {
        // Every group looked at (a state indexed at run time would keep the states out of registers).
        int live = 0;
        for (int g = 0; g < groups; ++g)
        {
            const L gain = simd::abs (L::load16 (bank.inputGain + width * g));
            const L state = simd::abs (L (re[g])) + simd::abs (L (im[g]));
            if (! simd::all ((gain + state) == L::zero()))
                live = g + 1;
        }
        return live;
    }

    // width samples (x, one per lane) at once, the first Live groups turning as turn turns them and
    // the rest left as they are (see liveGroups). Returns the wet sum of each sample in mode order
    // (the terms of a tile turned around, so a lane adds a sample's terms as the scalar loop does);
    // peak: the largest energy any sample could have had, summed over the lanes with room to spare,
    // by which the caller sees whether the ceiling was in reach (then the samples must be redone
    // one at a time).
    template <int Live>
    [[gnu::always_inline]] L turnBlock (const dsp::ModalBank& bank, const float* x, float& peak) noexcept
    {
        Vector tile[groups][width];
        L top = L::zero();
        for (int s = 0; s < width; ++s)
        {
            const L xv (x[s]);
            L e = L::zero();
            for (int g = 0; g < Live; ++g)
            {
                const L c = L::load16 (bank.rotCos + width * g), sn = L::load16 (bank.rotSin + width * g);
                const L r (re[g]), m (im[g]);
                const L nr = (c * r - sn * m) + L::load16 (bank.inputGain + width * g) * xv;
                const L ni = sn * r + c * m;
                re[g] = nr.v;
                im[g] = ni.v;
                e = e + (nr * nr + ni * ni);
                tile[g][s] = (L::load16 (bank.outGain + width * g) * ni).v;
            }
            top = simd::max (e, top);
        }
        L y = L::zero();
        for (int g = 0; g < Live; ++g)
        {
            transposeTile (tile[g]);
            for (int i = 0; i < width; ++i)
                y = y + L (tile[g][i]);
        }
        peak = acrossLanes (top);
        return y;
    }

    // turnBlock for a live count known only at run time.
    template <int Live = groups>
    [[gnu::always_inline]] L turnBlock (int live, const dsp::ModalBank& bank, const float* x, float& peak) noexcept
    {
        if constexpr (Live > 0)
            if (live < Live)
                return turnBlock<Live - 1> (live, bank, x, peak);
        return turnBlock<Live> (bank, x, peak);
    }

    // The energy terms summed: each width keeps the order it has always used, so a held stretch
    // meets its limit on the same sample as before.
    float roughEnergy() const noexcept
    {
        if constexpr (width == 4)
            return simd::sumAcross ((L (energy[0]) + L (energy[1])) + (L (energy[2]) + L (energy[3])));
        else
            return acrossLanes (L (energy[0]) + L (energy[1]));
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

    // What the display levels are worked out from (the bank's shownPower), the quiet modes
    // cleared; false when every mode is quiet.
    bool refresh (dsp::ModalBank& bank) noexcept
    {
        const L tiny (1.0e-24f);
        int loud = 0;
        for (int g = 0; g < groups; ++g)
        {
            const L r (re[g]), m (im[g]);
            const L e = r * r + m * m;
            const auto quiet = e < tiny;
            const L og = L::load16 (bank.outGain + width * g);
            zeroWhere (quiet, L (4.0f) * og * og * e).store16 (bank.shownPower + width * g);
            re[g] = zeroWhere (quiet, r).v;
            im[g] = zeroWhere (quiet, m).v;
            loud |= ~maskBits (quiet) & ((1 << width) - 1);
        }
        return loud != 0;
    }
};
} // namespace
} // namespace kt
