#pragma once

// The steps of FloatExp.h shared by its baseline and AVX2 units. Include it inside a unit's
// instruction-set region; each unit keeps its own copy.
//
// x is taken to double exactly and multiplied by log2 e once (one rounding, some 2^-53 of a product
// below 130 in size), then the steps of 2^x add about a unit in the last place of a double: the
// double lies within some 2^-45 of e^x, relatively, about 2^-21 of a float step. Rounded to float
// it is the float nearest to e^x unless e^x lies that near a midpoint between two floats; the
// library's expf is within a sliver past half a float step too, so outside the window that
// nearHalfway marks (1/128 of a float step about each midpoint) both are the nearest float, and
// inside it the library's float is taken.

#include "dsp/simd/OctavePowerSteps.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kt::dsp
{
namespace
{
namespace floatexp
{
// log2 e, from the ln 2 the tables are worked out from.
constexpr double log2e = (double) (1.0L / poweroftwo::ln2);

// The x whose e^x the steps give: e^x from about 1.6e-38 to 1.7e38, normal floats with room to
// spare on both sides, where the float rounding of nearHalfway holds. Outside it, the library.
constexpr float lowest = -87.0f;
constexpr float highest = 88.0f;

// e^x for one value, the plain line of the steps.
[[gnu::always_inline]] inline float expPlain (float x) noexcept
{
    if (! (x >= lowest && x <= highest)) // NaN too
        return std::exp (x);
    const double power = poweroftwo::powerOfTwo<double, int64_t> ((double) x * log2e, poweroftwo::StepsAt {});
    if (octavepower::nearHalfway (std::bit_cast<int64_t> (power)))
        return std::exp (x);
    return (float) power;
}
} // namespace floatexp
} // namespace
} // namespace kt::dsp
