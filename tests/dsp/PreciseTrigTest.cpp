#include "dsp/blocks/PreciseTrig.h"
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

int64_t orderedBits (double x)
{
    int64_t i;
    std::memcpy (&i, &x, sizeof (double));
    return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
}

int64_t ulpsApart (double a, double b)
{
    const int64_t d = orderedBits (a) - orderedBits (b);
    return d < 0 ? -d : d;
}


struct Range
{
    const char* what;
    double low, high;
    bool tangent;
};

// The arguments the synth uses: LFO and oscillator phases (2 pi p for p in [0, 1)), filter
// prewarping (pi f / rate up to 0.45 pi), and wider stretches on both sides.
const Range ranges[] = {
    { "sin of a phase", 0.0, 6.283185307179586, false }, { "sin, negative", -40.0, 0.0, false },
    { "sin, tiny", -1.0e-6, 1.0e-6, false },            { "sin, far", 1000.0, 60000.0, false },
    { "tan of a cutoff", 1.0e-5, 1.4137166941154069, true }, { "tan, both sides", -1.5, 1.5, true },
    { "tan, wider", -300.0, 300.0, true },
};

TEST (PreciseTrig, StaysWithinAFewUnitsOfTheLibraryAndRoundsToTheSameFloats)
{
    std::mt19937_64 random (7);
    for (const auto& range : ranges)
    {
        std::uniform_real_distribution<double> dist (range.low, range.high);
        constexpr int count = 400000;
        std::vector<double> x (count);
        for (auto& v : x)
            v = dist (random);
        std::vector<double> y (count);
        if (range.tangent)
            preciseTan (x.data(), y.data(), count);
        else
            preciseSin (x.data(), y.data(), count);
        int64_t worst = 0;
        int floatsDiffer = 0;
        for (int i = 0; i < count; ++i)
        {
            const double expected = range.tangent ? std::tan (x[(size_t) i]) : std::sin (x[(size_t) i]);
            const double got = y[(size_t) i];
            // Near the zeros of sin (x = k pi) a few units of x's reduction show as many units of the
            // tiny result: there the absolute error is what counts.
            if (std::fabs (expected) > 1.0e-3)
                worst = std::max (worst, ulpsApart (got, expected));
            else
                ASSERT_LE (std::fabs (got - expected), 1.0e-19 + 4.0e-16 * std::fabs (expected)) << range.what << " x=" << x[(size_t) i];
            floatsDiffer += (float) got != (float) expected;
        }
        EXPECT_LE (worst, 4) << range.what;
        EXPECT_LE (floatsDiffer, 2) << range.what;
    }
}

TEST (PreciseTrig, EveryFormGivesTheSameBits)
{
    // Both forms of the kernels: AVX2 where the processor has it, then the baseline ones.
    for (const bool wide : { true, false })
    {
        const kt::simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 where available" : "baseline");
        // Batches of every length (pairs and a leftover), against the one-value form.
        std::mt19937_64 random (11);
        std::uniform_real_distribution<double> dist (-7.0, 7.0);
        for (int n = 1; n <= 9; ++n)
        {
            std::vector<double> x ((size_t) n), s ((size_t) n), t ((size_t) n);
            for (auto& v : x)
                v = dist (random);
            preciseSin (x.data(), s.data(), n);
            preciseTan (x.data(), t.data(), n);
            for (int i = 0; i < n; ++i)
            {
                EXPECT_TRUE (sameBits (s[(size_t) i], preciseSin (x[(size_t) i]))) << n << " " << i;
                EXPECT_TRUE (sameBits (t[(size_t) i], preciseTan (x[(size_t) i]))) << n << " " << i;
            }
            // In place.
            auto inPlace = x;
            preciseSin (inPlace.data(), inPlace.data(), n);
            for (int i = 0; i < n; ++i)
                EXPECT_TRUE (sameBits (inPlace[(size_t) i], s[(size_t) i]));
        }
    }
}

TEST (PreciseTrig, OutsideTheRangeTheLibraryAnswers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = { 0.0, -0.0, trigRange * 4.0, -1.0e12, 1.0e300 };
    for (const double x : specials)
    {
        EXPECT_TRUE (sameBits (preciseSin (x), std::sin (x))) << x;
        EXPECT_TRUE (sameBits (preciseTan (x), std::tan (x))) << x;
    }
    for (const double x : { nan, inf, -inf })
    {
        EXPECT_TRUE (std::isnan (preciseSin (x))) << x;
        EXPECT_TRUE (std::isnan (preciseTan (x))) << x;
    }
    // One lane out of range beside one in range: each gets its own answer.
    const double pair[] = { 1.0e12, 0.5 };
    double out[2];
    preciseSin (pair, out, 2);
    EXPECT_TRUE (sameBits (out[0], std::sin (1.0e12)));
    EXPECT_TRUE (sameBits (out[1], preciseSin (0.5)));
    const double withNan[] = { 0.25, nan, 0.75 };
    double out3[3];
    preciseTan (withNan, out3, 3);
    EXPECT_TRUE (sameBits (out3[0], preciseTan (0.25)));
    EXPECT_TRUE (std::isnan (out3[1]));
    EXPECT_TRUE (sameBits (out3[2], preciseTan (0.75)));
}

} // namespace
} // namespace kt::dsp
