#pragma once

// The steps of 2^x in double precision, shared by the octave factors of modulation routes
// (OctavePower.h) and the pitch-to-frequency powers of the oscillators (PreciseExp2.h). They are
// written once over the lane type: a plain double (one value at a time), two doubles in a vector
// (the baseline's SSE2) and four (AVX2). Every lane makes the plain line's operations in the same
// order, with no fused multiply-add, so every form gives the same bits. Include it inside a unit's
// instruction-set region; each unit keeps its own copy.
//
// x = k/64 + r with k whole and |r| <= 1/128, so 2^x = 2^(k div 64) * 2^((k mod 64)/64) * 2^r:
// - the whole number k is found by adding and taking away 1.5 * 2^52, which leaves a double with no
//   fraction bits, rounded to nearest; its low bits then hold k (two's complement). x * 64 and the
//   remainder are exact, so the reduction loses nothing;
// - 2^(i/64) = s comes from a table of 64 doubles;
// - 2^r - 1 = q from the first five terms of the series of e^(r ln 2) past its 1, (r ln 2)^n / n!.
//   The first term left out is below (ln 2 / 128)^6 / 720, about 3e-17 of the result;
// - s * 2^r is taken as s + s * q: q is below 0.006, so its own rounding errors shrink by that much
//   and the rounding of s and of the final sum are the only ones of any size; the result stays
//   within about a unit in the last place of 2^x;
// - 2^(k div 64) goes straight into the exponent bits.
//
// Both tables are worked out here by the compiler from the series of e^y in long double, so they
// carry no figures from anywhere else.

#include <bit>
#include <cstdint>
#include <emmintrin.h>

namespace kt::dsp
{
namespace
{
namespace poweroftwo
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

// The largest |x| the steps take: x * 64 stays far below 2^51 and the result a normal double.
constexpr double largest = 1000.0;

// Two and four doubles side by side, with the integers of the same width (what the compiler's
// comparisons of them give). Declaring them is free anywhere; code on the four-wide ones belongs in
// an AVX2 region.
typedef double Doubles2 __attribute__ ((vector_size (16)));
typedef int64_t Longs2 __attribute__ ((vector_size (16)));
typedef double Doubles4 __attribute__ ((vector_size (32)));
typedef int64_t Longs4 __attribute__ ((vector_size (32)));

// The table's 2^(i/64) at the indices i, one load a lane (an AVX2 unit passes a gather instead).
struct StepsAt
{
    [[gnu::always_inline]] double operator() (int64_t i) const noexcept { return tables.steps[i]; }
    [[gnu::always_inline]] Doubles2 operator() (Longs2 i) const noexcept
    {
        return Doubles2 { tables.steps[i[0]], tables.steps[i[1]] };
    }
};

// One bit per lane of a mask of two lanes, lane 0 lowest (an AVX2 unit passes its own for four).
struct LaneBits
{
    [[gnu::always_inline]] int operator() (Longs2 mask) const noexcept { return _mm_movemask_pd ((__m128d) mask); }
};

// 2^x in double for |x| <= largest (not NaN), by the steps above. D is double or a vector of
// doubles, I the integer of the same width; stepAt (i) reads tables.steps at the indices i.
template <class D, class I, class StepAt>
[[gnu::always_inline]] inline D powerOfTwo (D x, StepAt&& stepAt) noexcept
{
    const D zero {};
    const D t = x * (double) tableSize; // exact: a power of two
    const D shifted = t + roundingShift;
    const D whole = shifted - roundingShift; // t rounded to the nearest whole number
    const D r = (t - whole) * (1.0 / (double) tableSize); // both steps exact
    D p = zero + tables.terms[degree];
    for (int n = degree - 1; n >= 1; --n)
        p = p * r + tables.terms[n];
    const D q = p * r; // 2^r - 1
    const I k = __builtin_bit_cast (I, shifted) - roundingShiftBits;
    const I i = k & (int64_t) (tableSize - 1);
    const D s = stepAt (i);
    const D m = s + s * q;
    // (k - i) / 64 whole octaves, added to the exponent of m (in [0.99, 2.03], far from its limits).
    return __builtin_bit_cast (D, __builtin_bit_cast (I, m) + ((k - i) << (52 - tableBits)));
}

// out[j] = 2^x[j] for the whole groups of the vector width D among the first n values, and how many
// that was (n rounded down to a multiple of the width). Lanes past `largest`, infinite or NaN take
// `outside` (x) instead; out may be x. laneBits (mask) gives one bit per lane of a comparison.
template <class D, class I, class StepAt, class Bits, class Outside>
[[gnu::always_inline]] inline int powersOfTwo (const double* x, double* out, int n, StepAt&& stepAt, Bits&& laneBits,
                                               Outside&& outside) noexcept
{
    constexpr int width = (int) (sizeof (D) / sizeof (double));
    const I magnitudeBits = I {} + INT64_MAX; // every bit but the sign
    int j = 0;
    for (; j + width <= n; j += width)
    {
        D v;
        __builtin_memcpy (&v, x + j, sizeof (D));
        const I inside = __builtin_bit_cast (D, __builtin_bit_cast (I, v) & magnitudeBits) <= largest; // false for NaN
        // The lanes outside work on 0, so that no infinity or NaN runs through the steps.
        const D y = powerOfTwo<D, I> (__builtin_bit_cast (D, __builtin_bit_cast (I, v) & inside), stepAt);
        __builtin_memcpy (out + j, &y, sizeof (D));
        for (int away = ~laneBits (inside) & ((1 << width) - 1); away != 0; away &= away - 1)
        {
            const int l = __builtin_ctz ((unsigned) away);
            out[j + l] = outside (v[l]);
        }
    }
    return j;
}
} // namespace poweroftwo
} // namespace
} // namespace kt::dsp
