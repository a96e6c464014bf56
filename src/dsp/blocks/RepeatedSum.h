#pragma once

#include "core/Lanes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kt::dsp
{
// addRepeatedly (below) once the step is not zero.
template <typename T>
[[gnu::noinline]] T addRepeatedlyMoving (T start, T step, int count) noexcept
{
    static_assert (std::is_same_v<T, float> || std::is_same_v<T, double>);
    using Bits = std::conditional_t<std::is_same_v<T, float>, uint32_t, uint64_t>;
    constexpr int fractionBits = std::numeric_limits<T>::digits - 1;
    constexpr Bits exponentField = (Bits) (std::numeric_limits<T>::max_exponent * 2 - 1);

    const bool negative = start < T (0);
    const T magnitude = negative ? -start : start;
    const T towards = negative ? -step : step;
    const Bits biased = std::bit_cast<Bits> (magnitude) >> fractionBits;
    // A normal start whose binade's unit is normal too; the binade is [lower, upper).
    if (biased > (Bits) fractionBits && biased < exponentField && std::isfinite (step))
    {
        const T unit = std::bit_cast<T> ((Bits) (biased - fractionBits) << fractionBits);
        const T lower = std::bit_cast<T> (biased << fractionBits);
        const T upper = std::bit_cast<T> ((Bits) (biased + 1) << fractionBits);
        const T q = towards / unit; // a power-of-two scaling: exact
        // Nearest integer by the rounding of an addition, good while |q| stays below a quarter of 2^digits.
        constexpr T half = (T) ((Bits) 1 << (fractionBits - 1));
        constexpr T shifter = 3 * half;
        if (std::abs (q) < half / (T) count)
        {
            const T r = (q + shifter) - shifter;
            const T off = q - r;
            const T end = magnitude + (T) count * r * unit; // every term a multiple of unit: exact
            if (off != T (0.5) && off != T (-0.5) && end > lower && end < upper)
                return negative ? -end : end;
        }
    }

    T x = start;
    for (int n = 0; n < count; ++n)
    {
        const T next = x + step;
        if (std::bit_cast<Bits> (next) == std::bit_cast<Bits> (x))
            break;
        x = next;
    }
    return x;
}

// What `count` additions of step to start give, one after the other with rounding after each, as a
// clock or a ramp stepped sample by sample leaves it; bit for bit, without the loop where that can be
// shown. While the running value stays inside one binade (between two powers of two) every addition
// rounds step to the same multiple r of that binade's unit, so the result is start + count * r units,
// exactly. That holds unless step falls halfway between two multiples (then the rounding alternates
// with the last bit) or the run leaves the binade: then the additions are made one by one, stopping
// once an addition no longer moves the value (every later one would give that same value again).
template <typename T>
inline T addRepeatedly (T start, T step, int count) noexcept
{
    // No step, or none left: nothing moves (only a negative zero would turn positive).
    if (count <= 0 || (step == T (0) && start != T (0)))
        return start;
    return addRepeatedlyMoving (start, step, count);
}

// addRepeatedly in four float lanes at once, where the one-step result holds in every lane (it then
// replaces values and answers true); otherwise it leaves values alone and answers false, for the caller
// to make the additions.
inline bool addRepeatedlyAtOnce (simd::Vec4f& values, simd::Vec4f step, int count) noexcept
{
    using Bits = simd::Vec4u;
    using Floats = simd::Vec4f;
    if (count <= 0)
        return true;
    const Bits bits = (Bits) values;
    const Bits sign = bits & 0x80000000u;
    const Bits magnitudeBits = bits & 0x7fffffffu;
    const Floats magnitude = (Floats) magnitudeBits;
    const Floats towards = (Floats) ((Bits) step ^ sign);
    const Bits biased = magnitudeBits >> 23;
    const Floats unit = (Floats) ((biased - 23u) << 23);
    const Floats lower = (Floats) (biased << 23);
    const Floats upper = (Floats) ((biased + 1u) << 23);
    const Floats q = towards / unit;
    constexpr float half = 4194304.0f;     // 2^22
    constexpr float shifter = 12582912.0f; // 1.5 * 2^23
    const Floats r = (q + shifter) - shifter;
    const Floats off = q - r;
    const Floats end = magnitude + ((float) count * r) * unit;
    const Floats absQ = (Floats) ((Bits) q & 0x7fffffffu);
    const simd::Vec4i ok = (simd::Vec4i) (biased > 23u) & (simd::Vec4i) (biased < 255u) & (absQ < half / (float) count)
                           & (off != 0.5f) & (off != -0.5f) & (end > lower) & (end < upper);
    if ((ok[0] & ok[1] & ok[2] & ok[3]) == 0)
        return false;
    values = (Floats) ((Bits) end | sign);
    return true;
}
} // namespace kt::dsp
