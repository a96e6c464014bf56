#pragma once

// A signal taken down to half its rate and back up by a pair of polyphase half-band filters: two
// chains of first-order allpasses (y = c (x - y') + x'), the low-pass 0.5 (A0 (z^2) + z^-1 A1 (z^2)).
// The four coefficients are the elliptic half-band design of Valenzuela and Constantinides for a
// transition band of 0.1 of the higher rate: flat within 1e-6 dB up to 0.4 of the lower rate, at
// least 70 dB down from 0.6 of it. Allpasses keep no gain of their own, so a state never grows.
// Written once for float and for lanes of floats (core/Lanes.h): every lane does the float's operations.

namespace kt::dsp
{
template <typename F>
struct HalfBandPairOf
{
    static constexpr float c0 = 0.079866426236f, c1 = 0.283829344874f, c2 = 0.545323651071f, c3 = 0.834411891481f;

    // Two allpasses in a chain: in, out of the first, out of the second, one sample back.
    struct Chain
    {
        F x = 0.0f, m = 0.0f, y = 0.0f;

        F run (F in, float first, float second) noexcept
        {
            const F mid = first * (in - m) + x;
            const F out = second * (mid - y) + m;
            x = in;
            m = mid;
            y = out;
            return out;
        }
    };

    Chain downEven, downOdd, upEven, upOdd;

    // One sample at the lower rate from the two of the higher rate (earlier first).
    F down (F earlier, F later) noexcept
    {
        return 0.5f * (downEven.run (later, c0, c2) + downOdd.run (earlier, c1, c3));
    }
    // The two samples at the higher rate (earlier first) of one at the lower rate.
    void up (F x, F& earlier, F& later) noexcept
    {
        earlier = upEven.run (x, c0, c2);
        later = upOdd.run (x, c1, c3);
    }
    void clear() noexcept { downEven = downOdd = upEven = upOdd = Chain {}; }
};

using HalfBandPair = HalfBandPairOf<float>;
} // namespace kt::dsp
