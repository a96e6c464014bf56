// log10 of a float through the library's ln of the mantissa: the floats std::log10 gives, bit for bit.
#include "dsp/blocks/FloatLog10.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using kt::dsp::log10Float;
using kt::test::sameBits;

// Floats by their bits, [fromBits, toBits] in steps of `every`.
struct BitSpan
{
    const char* what;
    uint32_t fromBits, toBits, every;
};

// Every float whose mantissa the ln sees as it is ([1, 2)) and as m/2 ([1/2, 1), the exponents
// under 0); every float of the binades a level detector meets (1e-6 to 1.0 and a little over);
// the normal and subnormal floats of the whole positive range and the negatives coarsely; both
// sides of the smallest normal and of infinity.
const BitSpan spans[] = {
    { "every float of [1/2, 2)", 0x3f000000u, 0x3fffffffu, 1 },
    { "levels from 1e-6 to 16, densely", 0x358637bdu, 0x41800000u, 7 },
    { "the whole positive range", 0x00000000u, 0x7f800000u, 4099 },
    { "around the smallest normal", 0x007fff00u, 0x00800100u, 1 },
    { "up to infinity and the NaNs past it", 0x7f7fff00u, 0x7f800100u, 1 },
    { "negatives", 0x80000000u, 0xffffffffu, 65537 },
};

TEST (FloatLog10, TheLibrarysFloatsBitForBit)
{
    for (const auto& span : spans)
    {
        SCOPED_TRACE (span.what);
        size_t differ = 0, checked = 0;
        for (uint64_t b = span.fromBits; b <= span.toBits; b += span.every, ++checked)
        {
            const float x = std::bit_cast<float> ((uint32_t) b);
            const float fast = log10Float (x), plain = std::log10 (x);
            if (! sameBits (fast, plain) && differ++ < 5)
                ADD_FAILURE() << std::hexfloat << "log10 " << x << ": " << fast << " not " << plain;
        }
        EXPECT_EQ (differ, 0u) << "of " << checked;
    }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const float x : { 0.0f, -0.0f, 1.0f, 2.0f, 0.5f, 10.0f, 1.0e-6f, 1.0e-40f, -1.0f, inf, -inf, nan, -nan })
        EXPECT_TRUE (sameBits (log10Float (x), std::log10 (x))) << x;
}
} // namespace

namespace
{
// The run form gives log10Float's floats for every length (the pieces it works in are 64 long),
// in place too, with the inputs it leaves to the library among ordinary ones, and writes nothing
// past the end.
TEST (FloatLog10, RunsGiveTheSameFloatsAsOneAtATime)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x;
    for (int i = 0; i < 200; ++i)
        x.push_back (std::ldexp (1.0f + (float) i / 199.0f, i % 40 - 30));
    for (const int at : { 3, 64, 130, 190 })
        x[(size_t) at] = 0.0f;
    x[10] = nan;
    x[70] = -2.0f;
    x[71] = 1.0e-40f;
    x[150] = inf;
    for (const bool inPlace : { false, true })
        for (const int count : { 0, 1, 7, 63, 64, 65, 128, 129, 200 })
        {
            SCOPED_TRACE (testing::Message() << "count " << count << (inPlace ? ", in place" : ""));
            std::vector<float> y (x.begin(), x.end());
            y.push_back (-7.0f);
            std::vector<float> out = inPlace ? y : std::vector<float> (x.size() + 1, -7.0f);
            kt::dsp::log10Floats (inPlace ? out.data() : y.data(), out.data(), count);
            for (int j = 0; j < count; ++j)
                EXPECT_TRUE (sameBits (out[(size_t) j], std::log10 (x[(size_t) j]))) << j << ": " << x[(size_t) j];
            const float after = inPlace && count < (int) x.size() ? x[(size_t) count] : -7.0f;
            EXPECT_TRUE (sameBits (out[(size_t) count], after)) << "wrote past the end";
        }
}
} // namespace
