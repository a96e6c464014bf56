// e^x on floats through the double-precision steps of 2^x: the floats std::exp gives, bit for bit,
// on both paths.
#include "core/Avx2Dispatch.h"
#include "dsp/simd/FloatExp.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using kt::dsp::expFloats;
using kt::test::sameBits;

// Values spread over [from, to]: `steps` evenly spaced values, or with steps == 0 every float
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

// The curves of envelopes take e^x over [-6, 6] and the compressor's gains over [-7, 7]: those
// densely, and near 0; every float around a table step, around -1 and around the ends of the range
// the steps take (where the library takes over); past both ends.
const Span spans[] = {
    { "curves and gains", -8.0f, 8.0f, 8000001 },
    { "near 0", -1.0f / 4096.0f, 1.0f / 4096.0f, 1000001 },
    { "every float around a table step", 3.0f / 64.0f - 1.0f / 8192.0f, 3.0f / 64.0f + 1.0f / 8192.0f, 0 },
    { "every float around -1", -1.0f - 1.0f / 16384.0f, -1.0f + 1.0f / 16384.0f, 0 },
    { "every float around the bottom of the steps", -87.0f - 1.0f / 4096.0f, -87.0f + 1.0f / 4096.0f, 0 },
    { "every float around the top of the steps", 88.0f - 1.0f / 4096.0f, 88.0f + 1.0f / 4096.0f, 0 },
    { "subnormal results and overflow", -110.0f, 100.0f, 2000001 },
};

std::vector<float> oddOnes()
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    return { inf, -inf, nan, -nan, 0.0f, -0.0f, 1.0e-40f, -1.0e-40f, 1.0e30f, -1.0e30f, 88.7228f, -103.9f };
}

// Every float, 1 in `every` of them by their bits (all signs and exponents).
std::vector<float> everyFloatCoarsely (uint32_t every)
{
    std::vector<float> x;
    for (uint64_t b = 0; b <= 0xffffffffu; b += every)
        x.push_back (std::bit_cast<float> ((uint32_t) b));
    return x;
}

std::vector<float> allInputs()
{
    std::vector<float> x;
    for (const auto& span : spans)
    {
        const auto s = sweep (span.from, span.to, span.steps);
        x.insert (x.end(), s.begin(), s.end());
    }
    const auto odd = oddOnes();
    x.insert (x.end(), odd.begin(), odd.end());
    const auto coarse = everyFloatCoarsely (4099);
    x.insert (x.end(), coarse.begin(), coarse.end());
    return x;
}

std::vector<float> expOf (const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    expFloats (x.data(), y.data(), (int) x.size());
    return y;
}

// std::exp's float for every input, on the path this processor takes and on the baseline one.
TEST (FloatExp, TheLibrarysFloatsBitForBit)
{
    for (const bool baseline : { false, true })
    {
        SCOPED_TRACE (baseline ? "baseline path" : "processor's path");
        kt::simd::BaselineOnly only (baseline);
        for (const auto& span : spans)
        {
            SCOPED_TRACE (span.what);
            const auto x = sweep (span.from, span.to, span.steps);
            const auto y = expOf (x);
            size_t differ = 0;
            for (size_t i = 0; i < x.size(); ++i)
                if (! sameBits (y[i], std::exp (x[i])) && differ++ < 5)
                    ADD_FAILURE() << "e^" << x[i] << ": " << y[i] << " not " << std::exp (x[i]);
            EXPECT_EQ (differ, 0u) << "of " << x.size();
        }
        for (const auto& x : { oddOnes(), everyFloatCoarsely (4099) })
        {
            const auto y = expOf (x);
            size_t differ = 0;
            for (size_t i = 0; i < x.size(); ++i)
                if (! sameBits (y[i], std::exp (x[i])) && differ++ < 5)
                    ADD_FAILURE() << "e^" << x[i] << ": " << y[i] << " not " << std::exp (x[i]);
            EXPECT_EQ (differ, 0u) << "of " << x.size();
        }
    }
}

// The four-wide AVX2 path and the plain one give the same floats, for every length (the tail past
// the last four goes the plain way), and write nothing past the end.
TEST (FloatExp, AvxAndPlainPathsAgreeBitForBit)
{
    if (! kt::simd::processorHasAvx2)
        GTEST_SKIP() << "no AVX2 here: only the plain path runs";

    const auto x = allInputs();
    const auto fast = expOf (x);
    std::vector<float> plain;
    {
        kt::simd::BaselineOnly baseline;
        plain = expOf (x);
    }
    size_t differ = 0;
    for (size_t i = 0; i < x.size(); ++i)
        differ += sameBits (fast[i], plain[i]) ? 0 : 1;
    EXPECT_EQ (differ, 0u) << "of " << x.size();

    // A stretch with NaN and out-of-range lanes among ordinary ones, cut to every length.
    std::vector<float> mixed = oddOnes();
    for (int i = 0; i < 60; ++i)
        mixed.push_back (-6.0f + 0.2f * (float) i);
    for (const int count : { 0, 1, 3, 4, 5, 7, 8, 9, 63, 64, 65, 71 })
    {
        SCOPED_TRACE (count);
        std::vector<float> y ((size_t) count + 1, -7.0f);
        expFloats (mixed.data(), y.data(), count);
        for (int j = 0; j < count; ++j)
            EXPECT_TRUE (sameBits (y[(size_t) j], std::exp (mixed[(size_t) j]))) << j;
        EXPECT_EQ (y[(size_t) count], -7.0f) << "wrote past the end";
    }
}
} // namespace

namespace
{
// The compressor's gains take 10^x over [-3, 0] (0 to -60 dB), where the steps run: densely, and
// every float around both ends and around a table step; past both ends the library takes over.
const Span tenSpans[] = {
    { "gains", -3.0f, 0.0f, 8000001 },
    { "near 0", -1.0f / 4096.0f, 0.0f, 1000001 },
    { "every float around -3", -3.0f - 1.0f / 8192.0f, -3.0f + 1.0f / 8192.0f, 0 },
    { "every float around a table step", -3.0f / 64.0f / 3.32192809f - 1.0f / 32768.0f,
      -3.0f / 64.0f / 3.32192809f + 1.0f / 32768.0f, 0 },
    { "past both ends", -50.0f, 40.0f, 1000001 },
};

std::vector<float> tenPowersOf (const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    kt::dsp::tenPowerFloats (x.data(), y.data(), (int) x.size());
    return y;
}
} // namespace

// std::pow (10.0f, x) for every input, on the baseline path and the processor's, cut to every
// length (the tail past the last four goes the plain way) and writing nothing past the end.
TEST (FloatExp, TenPowersAreTheLibrarysFloatsBitForBit)
{
    std::vector<float> mixed = oddOnes();
    for (int i = 0; i < 60; ++i)
        mixed.push_back (-3.5f + 0.07f * (float) i);
    for (const bool baseline : { false, true })
    {
        SCOPED_TRACE (baseline ? "baseline path" : "processor's path");
        kt::simd::BaselineOnly only (baseline);
        std::vector<std::pair<const char*, std::vector<float>>> inputs;
        for (const auto& span : tenSpans)
            inputs.emplace_back (span.what, sweep (span.from, span.to, span.steps));
        inputs.emplace_back ("odd ones", oddOnes());
        inputs.emplace_back ("every float coarsely", everyFloatCoarsely (4099));
        for (const auto& [what, x] : inputs)
        {
            SCOPED_TRACE (what);
            const auto y = tenPowersOf (x);
            size_t differ = 0;
            for (size_t i = 0; i < x.size(); ++i)
                if (! sameBits (y[i], std::pow (10.0f, x[i])) && differ++ < 5)
                    ADD_FAILURE() << "10^" << x[i] << ": " << y[i] << " not " << std::pow (10.0f, x[i]);
            EXPECT_EQ (differ, 0u) << "of " << x.size();
        }
        for (const int count : { 0, 1, 3, 4, 5, 7, 8, 9, 63, 64, 65, 71 })
        {
            SCOPED_TRACE (count);
            std::vector<float> y ((size_t) count + 1, -7.0f);
            kt::dsp::tenPowerFloats (mixed.data(), y.data(), count);
            for (int j = 0; j < count; ++j)
                EXPECT_TRUE (sameBits (y[(size_t) j], std::pow (10.0f, mixed[(size_t) j]))) << j;
            EXPECT_EQ (y[(size_t) count], -7.0f) << "wrote past the end";
        }
    }
}
