// Both entry points of the double-precision powers of two share their steps (PowerOfTwoSteps.h):
// the octave factors of modulation routes (floats, std::exp2's throughout) and the pitch powers of
// the oscillators (doubles, within a unit or two of the library).
#include "core/Avx2Dispatch.h"
#include "dsp/blocks/PreciseExp2.h"
#include "dsp/simd/OctavePower.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using kt::dsp::exp2Range;
using kt::dsp::octaveFactors;
using kt::dsp::preciseExp2;
using kt::test::sameBits;

// ---- octave factors (float sums to float factors) ------------------------------------------------
// Octave sums spread over [from, to]: `steps` evenly spaced values, or with steps == 0 every float
// between them.
std::vector<float> sweep (float from, float to, int steps)
{
    std::vector<float> x;
    if (steps == 0)
        for (float v = from; v <= to; v = std::nextafter (v, to + 1.0f))
            x.push_back (v);
    else
        for (int i = 0; i < steps; ++i)
            x.push_back ((float) (from + (to - from) * (double) i / (double) (steps - 1)));
    return x;
}

struct Span
{
    const char* what;
    float from, to;
    int steps;
};

// Where the steps of the power change: the whole range, around 0 (a route at rest), every float
// around a table step and a whole octave (where the rounding of x * 64 turns), and at both limits.
const Span spans[] = {
    { "whole range", -20.0f, 20.0f, 4000001 },
    { "near 0", -1.0f / 1024.0f, 1.0f / 1024.0f, 1000001 },
    { "every float around a table step", 3.0f / 64.0f - 1.0f / 4096.0f, 3.0f / 64.0f + 1.0f / 4096.0f, 0 },
    { "every float around a half table step", 5.5f / 64.0f - 1.0f / 8192.0f, 5.5f / 64.0f + 1.0f / 8192.0f, 0 },
    { "every float around a whole octave", -1.0f - 1.0f / 8192.0f, -1.0f + 1.0f / 8192.0f, 0 },
    { "every float below the top", 20.0f - 1.0f / 2048.0f, 20.0f, 0 },
    { "every float above the bottom", -20.0f, -20.0f + 1.0f / 2048.0f, 0 },
};

std::vector<float> factorsOf (const std::vector<float>& x)
{
    std::vector<float> f (x.size());
    octaveFactors (x.data(), f.data(), (int) x.size());
    return f;
}

// 2^x rounded once to float, from a reference far finer than a float.
float nearestPower (float x)
{
    return (float) std::exp2 ((long double) x);
}

// The four-wide AVX2 path and the plain one give the same floats, for every length (the tail past the
// last four goes the plain way), over the range, beyond the limits, and for NaN.
TEST (OctavePower, AvxAndPlainPathsAgreeBitForBit)
{
    if (! kt::simd::processorHasAvx2)
        GTEST_SKIP() << "no AVX2 here: only the plain path runs";

    std::vector<float> x;
    for (const auto& span : spans)
    {
        const auto s = sweep (span.from, span.to, span.steps);
        x.insert (x.end(), s.begin(), s.end());
    }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const float odd : { 20.5f, -20.5f, 1.0e30f, -1.0e30f, inf, -inf, nan, -nan, 0.0f, -0.0f, 1.0e-40f, -1.0e-40f })
        x.push_back (odd);

    const auto fast = factorsOf (x);
    std::vector<float> plain;
    {
        kt::simd::BaselineOnly baseline;
        plain = factorsOf (x);
    }
    int differ = 0;
    for (size_t i = 0; i < x.size(); ++i)
        differ += sameBits (fast[i], plain[i]) ? 0 : 1;
    EXPECT_EQ (differ, 0) << "of " << x.size();

    for (const int count : { 0, 1, 3, 4, 5, 7, 63, 64 })
    {
        SCOPED_TRACE (count);
        const std::vector<float> some (x.begin() + 1001, x.begin() + 1001 + count);
        std::vector<float> f (some.size() + 1, -7.0f);
        octaveFactors (some.data(), f.data(), count);
        for (int j = 0; j < count; ++j)
            EXPECT_TRUE (sameBits (f[(size_t) j], plain[1001 + (size_t) j])) << j;
        EXPECT_EQ (f[(size_t) count], -7.0f) << "wrote past the end";
    }
}

// Against 2^x worked out far more finely: never more than half a float step plus a sliver away, the
// nearest float on all but a few inputs in ten thousand (those near a midpoint, where the library's
// float is taken), std::exp2's float everywhere, exact on whole octaves, and the limits and NaN as
// juce::jlimit (-20, 20, x) then std::exp2 give them.
TEST (OctavePower, NearestFloatToThePower)
{
    for (const auto& span : spans)
    {
        SCOPED_TRACE (span.what);
        const auto x = sweep (span.from, span.to, span.steps);
        const auto f = factorsOf (x);
        size_t nearest = 0, library = 0;
        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const long double exact = std::exp2 ((long double) x[i]);
            const long double step = std::nextafter (f[i], std::numeric_limits<float>::infinity()) - f[i];
            worst = std::max (worst, (double) (std::abs ((long double) f[i] - exact) / step));
            nearest += sameBits (f[i], nearestPower (x[i])) ? 1 : 0;
            library += sameBits (f[i], std::exp2 (x[i])) ? 1 : 0;
        }
        const double missed = 1.0 - (double) nearest / (double) x.size();
        EXPECT_LE (worst, 0.503) << "float steps";
        EXPECT_LE (missed, 1.0e-3) << "of " << x.size() << " not the nearest float";
        EXPECT_EQ (library, x.size()) << "std::exp2's floats";
        std::printf ("[ info     ] %s: %zu of %zu the nearest float, worst %.9f float steps\n", span.what, nearest,
                     x.size(), worst);
    }

    for (int n = -20; n <= 20; ++n)
    {
        const float x[] = { (float) n };
        float f[1];
        octaveFactors (x, f, 1);
        EXPECT_EQ (f[0], std::ldexp (1.0f, n)) << n;
    }

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float x, expected;
    } edges[] = { { 0.0f, 1.0f }, { -0.0f, 1.0f }, { 25.0f, 1048576.0f }, { inf, 1048576.0f },
                  { -25.0f, 1.0f / 1048576.0f }, { -inf, 1.0f / 1048576.0f } };
    for (const auto& e : edges)
    {
        EXPECT_EQ (kt::dsp::octaveFactor (e.x), e.expected) << e.x;
        float f[1];
        octaveFactors (&e.x, f, 1);
        EXPECT_EQ (f[0], e.expected) << e.x;
    }
    EXPECT_TRUE (std::isnan (kt::dsp::octaveFactor (nan)));
    const float four[] = { nan, 1.0f, nan, -1.0f };
    float f[4];
    octaveFactors (four, f, 4);
    EXPECT_TRUE (std::isnan (f[0]) && std::isnan (f[2]));
    EXPECT_EQ (f[1], 2.0f);
    EXPECT_EQ (f[3], 0.5f);
}

// ---- pitch powers (double to double) -------------------------------------------------------------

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
            if (n % 3 == 0)
                x[(size_t) n / 2] = special[(size_t) n % std::size (special)] * 3.0;
            preciseExp2 (x.data(), y.data(), n);
            auto inPlace = x;
            preciseExp2 (inPlace.data(), inPlace.data(), n);
            for (int i = 0; i < n; ++i)
            {
                EXPECT_TRUE (sameBits (y[(size_t) i], preciseExp2 (x[(size_t) i]))) << n << " " << i;
                EXPECT_TRUE (sameBits (inPlace[(size_t) i], y[(size_t) i])) << n << " " << i;
            }
        }
        // Values outside the range in every lane of a group and of a pair, among ones inside: each
        // gets the library's value (NaN stays NaN) and spoils none of its neighbours.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const std::vector<double> mixed = { nan, 0.25, inf, -3.5, -inf, 1000.0, 1.0e300, -2000.0, 7.75, nan, -0.0 };
        std::vector<double> y (mixed.size());
        preciseExp2 (mixed.data(), y.data(), (int) mixed.size());
        for (size_t i = 0; i < mixed.size(); ++i)
        {
            if (std::isnan (mixed[i]))
                EXPECT_TRUE (std::isnan (y[i])) << i;
            else if (std::fabs (mixed[i]) > exp2Range)
                EXPECT_TRUE (sameBits (y[i], std::exp2 (mixed[i]))) << i;
            else
                EXPECT_TRUE (sameBits (y[i], preciseExp2 (mixed[i]))) << i;
        }
    }
}
} // namespace
