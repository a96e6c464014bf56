#pragma once

// The octave factors of OctavePower.h over the steps of 2^x (PowerOfTwoSteps.h), written once for a
// plain double (the baseline path) and for vectors of doubles (the AVX2 path), so both give the same
// floats. Include it inside a unit's instruction-set region; each unit keeps its own copy.
//
// The double from the steps lies within about a unit in the last place of 2^x (some 2^-52 of it),
// so rounding it to float gives the float nearest to 2^x unless 2^x lies within that much of the
// midpoint between two floats, which a float x hits roughly once in tens of millions.
//
// Where the double lies within 1/128 of a float step of such a midpoint (about one input in 64), the
// float is taken from std::exp2 instead. The C library's 2^x is not always the nearest float there
// (it may miss by a sliver past half a step), and a pitch held on one of those sums would otherwise
// run at a frequency one float step away from the one the same patch has always played, which adds
// up in the phase to an audible difference within seconds. Everywhere else both are the nearest
// float, so the factors are std::exp2's, only computed several at a time.

#include "dsp/simd/OctavePower.h"
#include "dsp/simd/PowerOfTwoSteps.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kt::dsp
{
namespace
{
namespace octavepower
{
// Whether the double d (a normal float's worth, bits given) lies within 1/128 of a float step of a
// midpoint between two floats: the 29 bits a float drops are then within 2^22 of 2^28. All ones
// where it does, in each lane.
template <class I>
[[gnu::always_inline]] inline auto nearHalfway (I bits) noexcept
{
    constexpr int64_t dropped = (int64_t (1) << 29) - 1, near = int64_t (1) << 22, half = int64_t (1) << 28;
    return ((bits + near) & (dropped & ~((near << 1) - 1))) == half;
}

// The limit: -20 below it, 20 above it, NaN as it is.
[[gnu::always_inline]] inline float holdOctaves (float x) noexcept
{
    return x < -octaveLimit ? -octaveLimit : (x > octaveLimit ? octaveLimit : x);
}

// 2^x for one value, the plain line of the steps (with its limit and NaN).
[[gnu::always_inline]] inline float powerOfTwoPlain (float x) noexcept
{
    if (x != x)
        return x;
    const float held = holdOctaves (x);
    const double power = poweroftwo::powerOfTwo<double, int64_t> ((double) held, poweroftwo::StepsAt {});
    if (nearHalfway (std::bit_cast<int64_t> (power)))
        return std::exp2 (held);
    return (float) power;
}
} // namespace octavepower
} // namespace
} // namespace kt::dsp
