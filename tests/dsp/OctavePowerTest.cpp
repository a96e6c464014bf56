#include "dsp/simd/OctavePower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using kt::dsp::octaveFactors;

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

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
} // namespace
