#include "core/Avx2Dispatch.h"
#include "dsp/simd/ColumnClampAvx2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// The rule the parameter rows follow: below the minimum or NaN gives the minimum, above the maximum
// the maximum, anything else (a limit itself, a -0 at a minimum of 0) the value as it is.
float clamped (float v, float min, float max)
{
    const float low = (min > v || v != v) ? min : v;
    return (max < low || low != low) ? max : low;
}

// The eight-wide column store gives the rule's floats bit for bit, in its column only, for ranges that
// take in 0 and the values that sit on or cross their limits.
TEST (ColumnClamp, EightWideStoreKeepsTheRule)
{
    if (! kt::simd::processorHasAvx2)
        GTEST_SKIP() << "no AVX2 here";

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> values = { -0.0f, 0.0f, 1.0f, -1.0f, 20000.0f, 20.0f, 19.999998f, 20000.002f, nan, -nan,
                                        inf, -inf, 1.0e-40f, -1.0e-40f, 440.0f, 0.5f, 7.0f, -7.0f, 3.0e38f, -3.0e38f,
                                        100.0f, 2.0f, 0.25f, -0.25f };
    const struct
    {
        float min, max;
    } ranges[] = { { 0.0f, 1.0f }, { -0.0f, 1.0f }, { 20.0f, 20000.0f }, { -1.0f, 1.0f }, { -inf, inf }, { 2.0f, 2.0f } };
    // Rows of five parameters, the third one clamped, and rows of one (a contiguous column).
    for (const size_t stride : { (size_t) 5, (size_t) 1 })
    for (const auto& range : ranges)
    {
        SCOPED_TRACE (range.min);
        SCOPED_TRACE (stride);
        const size_t column = stride > 2 ? 2 : 0;
        std::vector<float> rows (values.size() * stride, -123.0f);
        const int done = kt::dsp::clampToColumnEight (values.data(), (int) values.size(), range.min, range.max,
                                                      rows.data() + column, stride);
        ASSERT_EQ (done, (int) values.size() / 8 * 8);
        for (size_t j = 0; j < values.size(); ++j)
            for (size_t c = 0; c < stride; ++c)
            {
                const float expected = c == column && (int) j < done ? clamped (values[j], range.min, range.max) : -123.0f;
                EXPECT_TRUE (sameBits (rows[j * stride + c], expected)) << "value " << values[j] << " column " << c;
            }
    }
}
} // namespace
