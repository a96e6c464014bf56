#pragma once

#include "core/Lanes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kt::dsp
{
// How `count` additions of step (towards: its size as seen from start's sign) move a value of that
// magnitude while they stay inside its binade [lower, upper): the first by `first` units, each later
// one by `later` (the two differ only for a step halfway between two multiples of the unit).
template <typename T>
struct BinadeSteps
{
    T first, later, unit;
};

// True when the additions can be shown to stay inside the binade, with their moves in s (the value
// after k of them, k <= count, is then magnitude + (first + (k - 1) * later) * unit, exactly).
template <typename T>
inline bool stepsInBinade (T magnitude, T towards, int count, BinadeSteps<T>& s) noexcept
{
    static_assert (std::is_same_v<T, float> || std::is_same_v<T, double>);
    using Bits = std::conditional_t<std::is_same_v<T, float>, uint32_t, uint64_t>;
    constexpr int fractionBits = std::numeric_limits<T>::digits - 1;
    constexpr Bits exponentField = (Bits) (std::numeric_limits<T>::max_exponent * 2 - 1);

    const Bits biased = std::bit_cast<Bits> (magnitude) >> fractionBits;
    // A normal start whose binade's unit is normal too.
    if (! (biased > (Bits) fractionBits && biased < exponentField && std::isfinite (towards)) || count <= 0)
        return false;
    const T unit = std::bit_cast<T> ((Bits) (biased - fractionBits) << fractionBits);
    const T lower = std::bit_cast<T> (biased << fractionBits);
    const T upper = std::bit_cast<T> ((Bits) (biased + 1) << fractionBits);
    const T q = towards / unit; // a power-of-two scaling: exact
    // Nearest integer by the rounding of an addition, good while |q| stays below a quarter of 2^digits.
    constexpr T half = (T) ((Bits) 1 << (fractionBits - 1));
    constexpr T shifter = 3 * half;
    if (! (std::abs (q) < half / (T) count))
        return false;
    const T r = (q + shifter) - shifter;
    const T off = q - r;
    T units = (T) count * r;
    s = { r, r, unit };
    if (off == T (0.5) || off == T (-0.5))
    {
        // Halfway: each sum rounds to the even one of its two neighbours, so the first addition
        // moves by k or k + 1 after the value's last bit, and every later one (from an even
        // value) by whichever of k, k + 1 is even.
        const T k = q - T (0.5);
        const int64_t whole = (int64_t) k;
        s.first = k + (T) ((std::bit_cast<Bits> (magnitude) ^ (Bits) whole) & 1u);
        s.later = k + (T) (whole & 1);
        units = s.first + (T) (count - 1) * s.later;
    }
    const T end = magnitude + units * unit; // every term a multiple of unit: exact
    return end > lower && end < upper;
}

// addRepeatedly (below) once the step is not zero.
template <typename T>
[[gnu::noinline]] T addRepeatedlyMoving (T start, T step, int count) noexcept
{
    using Bits = std::conditional_t<std::is_same_v<T, float>, uint32_t, uint64_t>;
    const bool negative = start < T (0);
    const T magnitude = negative ? -start : start;
    BinadeSteps<T> s;
    if (stepsInBinade (magnitude, negative ? -step : step, count, s))
    {
        const T end = magnitude + (s.first + (T) (count - 1) * s.later) * s.unit;
        return negative ? -end : end;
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
// exactly; a step halfway between two multiples rounds to the even neighbour, which the count follows
// too. Where the run would leave the binade the additions are made one by one, stopping once an
// addition no longer moves the value (every later one would give that same value again).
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
    // q = towards / unit by a multiplication with 1 / unit (an exact power of two) instead of a division,
    // which would otherwise sit on the chain from one stretch of a network's modulation to the next.
    const Floats inverseUnit = (Floats) ((277u - biased) << 23); // 2^(150 - biased)
    const Floats q = towards * inverseUnit;
    constexpr float half = 4194304.0f;     // 2^22
    constexpr float shifter = 12582912.0f; // 1.5 * 2^23
    const Floats r = (q + shifter) - shifter;
    const Floats off = q - r;
    // Halfway lanes as in addRepeatedly.
    const simd::Vec4i halfway = (off == 0.5f) | (off == -0.5f);
    const Floats k = q - 0.5f;
    const simd::Vec4i whole = __builtin_convertvector (k, simd::Vec4i);
    const Floats first = k + __builtin_convertvector ((simd::Vec4i) ((magnitudeBits ^ (Bits) whole) & 1u), Floats);
    const Floats later = k + __builtin_convertvector (whole & 1, Floats);
    const Floats units = halfway ? first + (float) (count - 1) * later : (float) count * r;
    const Floats end = magnitude + units * unit;
    const Floats absQ = (Floats) ((Bits) q & 0x7fffffffu);
    const simd::Vec4i ok = (simd::Vec4i) (biased > 23u) & (simd::Vec4i) (biased < 255u) & (absQ < half / (float) count)
                           & (end > lower) & (end < upper);
    if ((ok[0] & ok[1] & ok[2] & ok[3]) == 0)
        return false;
    values = (Floats) ((Bits) end | sign);
    return true;
}
} // namespace kt::dsp
