#pragma once

// The steps of 2^x (OctavePower.h), written once for a plain double (the baseline path, one sample
// at a time) and for four doubles in a vector (the AVX2 path): every lane makes the plain line's
// operations in the same order, with no fused multiply-add, so both paths give the same floats.
// Include it inside a unit's instruction-set region; each unit keeps its own copy.
//
// x = k/64 + r with k whole and |r| <= 1/128, so 2^x = 2^(k div 64) * 2^((k mod 64)/64) * 2^r:
// - the whole number k is found by adding and taking away 1.5 * 2^52, which leaves a double with no
//   fraction bits, rounded to nearest; its low bits then hold k (two's complement);
// - 2^(i/64) comes from a table of 64 doubles;
// - 2^r = e^(r ln 2) from the first six terms of its series, (r ln 2)^n / n!. The first term left
//   out is below (ln 2 / 128)^6 / 720, about 3e-17 of the result, under half a step of a double, so
//   the error is that of the double arithmetic (a few steps of a double, some 2^-50 of the result);
// - 2^(k div 64) goes straight into the exponent bits.
// Rounding that double to float gives the float nearest to 2^x unless 2^x lies within some 2^-50 of
// the midpoint between two floats, which a float x hits roughly once in tens of millions.
//
// Where the double lies within 1/128 of a float step of such a midpoint (about one input in 64), the
// float is taken from std::exp2 instead. The C library's 2^x is not always the nearest float there
// (it may miss by a sliver past half a step), and a pitch held on one of those sums would otherwise
// run at a frequency one float step away from the one the same patch has always played, which adds
// up in the phase to an audible difference within seconds. Everywhere else both are the nearest
// float, so the factors are std::exp2's, only computed several at a time.
//
// Both tables are worked out here by the compiler from the series of e^y in long double, so they
// carry no figures from anywhere else.

#include "dsp/simd/OctavePower.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kt::dsp
{
namespace
{
namespace octavepower
{
constexpr int tableBits = 6;
constexpr int tableSize = 1 << tableBits;
constexpr int degree = 5;

// ln 2, to more digits than a long double holds.
constexpr long double ln2 = 0.693147180559945309417232121458176568L;

// e^y for 0 <= y < 1 by its series; thirty terms leave out less than 1 / 30!, far below a long
// double's step.
constexpr long double expSeries (long double y) noexcept
{
    long double sum = 1.0L, term = 1.0L;
    for (int n = 1; n <= 30; ++n)
    {
        term *= y / (long double) n;
        sum += term;
    }
    return sum;
}

struct Tables
{
    double steps[tableSize]; // 2^(i/64)
    double terms[degree + 1]; // ln2^n / n!
};

constexpr Tables makeTables() noexcept
{
    Tables t {};
    for (int i = 0; i < tableSize; ++i)
        t.steps[i] = (double) expSeries (ln2 * (long double) i / (long double) tableSize);
    long double term = 1.0L;
    for (int n = 0; n <= degree; ++n)
    {
        t.terms[n] = (double) term;
        term *= ln2 / (long double) (n + 1);
    }
    return t;
}

constexpr Tables tables = makeTables();

// 1.5 * 2^52: added to a double below 2^51 in size, it leaves no fraction bits.
constexpr double roundingShift = 6755399441055744.0;
constexpr int64_t roundingShiftBits = std::bit_cast<int64_t> (roundingShift);

// 2^x in double for x in [-20, 20] (not NaN; the limit keeps the result and its exponent well inside
// a double), by the steps above. D is double or a vector of doubles, I the integer of the same width;
// stepAt (i) reads tables.steps at the indices i.
template <class D, class I, class StepAt>
[[gnu::always_inline]] inline D powerOfTwo (D x, StepAt&& stepAt) noexcept
{
    const D zero {};
    const D t = x * (double) tableSize; // exact: a power of two
    const D shifted = t + roundingShift;
    const D whole = shifted - roundingShift; // t rounded to the nearest whole number
    const D r = (t - whole) * (1.0 / (double) tableSize); // both steps exact
    D p = zero + tables.terms[degree];
    for (int n = degree - 1; n >= 0; --n)
        p = p * r + tables.terms[n];
    const I k = std::bit_cast<I> (shifted) - roundingShiftBits;
    const I i = k & (int64_t) (tableSize - 1);
    const D m = stepAt (i) * p;
    // (k - i) / 64 whole octaves, added to the exponent of m (in [0.99, 2.02], far from its limits).
    return std::bit_cast<D> (std::bit_cast<I> (m) + ((k - i) << (52 - tableBits)));
}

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
    const double power = powerOfTwo<double, int64_t> ((double) held, [] (int64_t i) { return tables.steps[i]; });
    if (nearHalfway (std::bit_cast<int64_t> (power)))
        return std::exp2 (held);
    return (float) power;
}
} // namespace octavepower
} // namespace
} // namespace kt::dsp
