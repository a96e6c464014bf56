#pragma once

// The steps of FloatExp.h shared by its baseline and AVX2 units. Include it inside a unit's
// instruction-set region; each unit keeps its own copy.
//
// x is taken to double exactly and multiplied by log2 of the base once (one rounding, some 2^-53 of
// a product below 130 in size), then the steps of 2^x add about a unit in the last place of a
// double: the double lies within some 2^-45 of base^x, relatively, about 2^-21 of a float step.
// Rounded to float it is the float nearest to base^x unless base^x lies that near a midpoint between
// two floats; the library's float is the nearest one too outside the window that nearHalfway marks
// (1/128 of a float step about each midpoint), and inside it the library's float is taken.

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

// The bases: x is taken to double and times log2 of the base, and the steps give 2^ of that. Within
// [lowest, highest] the rounding of nearHalfway holds; outside it (and for NaN), the library's float.
struct NaturalBase
{
    // e^x from about 1.6e-38 to 1.7e38, normal floats with room to spare on both sides.
    static constexpr float lowest = -87.0f;
    static constexpr float highest = 88.0f;
    static constexpr double log2Base = log2e;
    [[gnu::always_inline]] static float library (float x) noexcept { return std::exp (x); }
};

// 10^x for the gains of 0 to -60 dB. The library's powf is not as near as its expf (within a few
// thousandths of a float step of a midpoint it may round either way), so the range is held to the
// one where every float (about 1.08e9 of them) was checked against it when this was written: the
// library missed the nearest float only within 0.002 of a step of a midpoint, well inside
// nearHalfway's window, and gave the nearest float everywhere else. FloatExp's tests sweep it densely.
struct TenBase
{
    static constexpr float lowest = -3.0f;
    static constexpr float highest = 0.0f;
    static constexpr double log2Base = (double) 3.32192809488736234787031942948939017586L;
    [[gnu::always_inline]] static float library (float x) noexcept { return std::pow (10.0f, x); }
};

// base^x for one value, the plain line of the steps.
template <class Base>
[[gnu::always_inline]] inline float powerPlain (float x) noexcept
{
    if (! (x >= Base::lowest && x <= Base::highest)) // NaN too
        return Base::library (x);
    const double power = poweroftwo::powerOfTwo<double, int64_t> ((double) x * Base::log2Base, poweroftwo::StepsAt {});
    if (octavepower::nearHalfway (std::bit_cast<int64_t> (power)))
        return Base::library (x);
    return (float) power;
}
} // namespace floatexp
} // namespace
} // namespace kt::dsp
