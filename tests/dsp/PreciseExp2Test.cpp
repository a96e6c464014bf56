/*
 * Holds the double-precision preciseExp2 to std::exp2, and its batch form to its one-value form.
 * The first test feeds large random batches and bounds both the distance in representable doubles
 * and the number of 440 Hz-scaled results that round to another float. The second takes special
 * values one at a time, then short batches with AVX2 allowed and with the baseline forced, where
 * results must match bit for bit, also when output overwrites input.
 */
#include "dsp/blocks/PreciseExp2.h"
#include "core/Avx2Dispatch.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kt::dsp
{
namespace
{
using kt::test::sameBits;

// Read as integers, neighbouring positive doubles differ by one, even across a power of two, so
// the difference counts representable steps: 1.0 and the next double above it give 1. Mixed signs
// or NaN would make the count meaningless.
int64_t ulpsApart (double a, double b)
{
    int64_t i, j;
    std::memcpy (&i, &a, sizeof (double));
    std::memcpy (&j, &b, sizeof (double));
    const int64_t d = i - j; // both positive
    return d < 0 ? -d : d;
}

TEST (PreciseExp2, StaysWithinAUnitOrTwoOfTheLibraryAndGivesTheSameFrequencies)
{
    struct Range
    {
        const char* what;
        double low, high;
    };
    // Pitch ratios of the notes a synth plays ((note - 69) / 12), half-way points between whole
    // numbers (where the reduction turns over), and the edges of the working range.
    const Range ranges[] = { { "note ratios", -12.0, 12.0 }, { "near halves", 2.4999, 2.5001 },
                             { "tiny", -1.0e-9, 1.0e-9 },     { "wide", -1000.0, 1000.0 } };
    std::mt19937_64 random (5);
    for (const auto& range : ranges)
    {
        std::uniform_real_distribution<double> dist (range.low, range.high);
        constexpr int count = 400000;
        std::vector<double> x (count), y (count);
        for (auto& v : x)
            v = dist (random);
        preciseExp2 (x.data(), y.data(), count);
        int64_t worst = 0;
        int frequenciesDiffer = 0;
        for (int i = 0; i < count; ++i)
        {
            const double expected = std::exp2 (x[(size_t) i]);
            worst = std::max (worst, ulpsApart (y[(size_t) i], expected));
            // A float step spans 2^29 double steps, so an error of a unit or two changes the
            // rounded frequency only right beside a rounding midpoint.
            frequenciesDiffer += (float) (440.0 * y[(size_t) i]) != (float) (440.0 * expected);
        }
        EXPECT_LE (worst, 2) << range.what;
        EXPECT_LE (frequenciesDiffer, 2) << range.what;
    }
}

TEST (PreciseExp2, EveryFormGivesTheSameBitsAndOutsideTheRangeTheLibrarys)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double special[] = { 0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1023.0, 1000.0, -1000.0, 1000.5, -1074.0, 2000.0,
                               inf, -inf, std::numeric_limits<double>::quiet_NaN() };
    for (const double x : special)
    {
        const double got = preciseExp2 (x);
        // NaN must be caught first: it fails both comparisons of the next branch and would reach
        // the unit count.
        if (std::isnan (x))
            EXPECT_TRUE (std::isnan (got));
        else if (std::fabs (x) > exp2Range || x == std::round (x))
            EXPECT_TRUE (sameBits (got, std::exp2 (x))) << x; // whole powers come out exact
        else
            EXPECT_LE (ulpsApart (got, std::exp2 (x)), 2) << x;
    }
    for (const bool wide : { true, false })
    {
        const kt::simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 where available" : "baseline");
        // Batches of every length (groups of four, pairs and a leftover), with a value out of range in
        // some of them, against the one-value form, and in place.
        std::mt19937_64 random (3);
        std::uniform_real_distribution<double> dist (-20.0, 20.0);
        for (int n = 1; n <= 11; ++n)
        {
            std::vector<double> x ((size_t) n), y ((size_t) n);
            for (auto& v : x)
                v = dist (random);
            // n = 3 puts -3.0 at index 1, n = 6 puts 3069 at index 3 (its power overflows to
            // infinity), and n = 9 puts 3001.5 at index 4.
            if (n % 3 == 0)
                x[(size_t) n / 2] = special[(size_t) n % std::size (special)] * 3.0;
            preciseExp2 (x.data(), y.data(), n);
            // Works on a copy, since the loop below still needs the original inputs.
            auto inPlace = x;
            preciseExp2 (inPlace.data(), inPlace.data(), n);
            for (int i = 0; i < n; ++i)
            {
                EXPECT_TRUE (sameBits (y[(size_t) i], preciseExp2 (x[(size_t) i]))) << n << " " << i;
                EXPECT_TRUE (sameBits (inPlace[(size_t) i], y[(size_t) i])) << n << " " << i;
            }
        }
    }
}
} // namespace
} // namespace kt::dsp
