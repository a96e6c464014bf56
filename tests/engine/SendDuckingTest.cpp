#include "engine/SendDucking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace kt;

// The send's ducking runs its magnitudes and gains in lanes around the follower's recursion: bit for
// bit the sample loop, for any duck depth, any length (whole lanes and pieces or not), and inputs with
// NaN, infinity and signed zeros, whose handling the lanes must copy.
TEST (SendDucking, LanesMatchTheSampleLoop)
{
    struct Case
    {
        const char* name;
        float duck;
        int length;
        bool oddValues;
    };
    const Case cases[] = {
        { "no ducking", 0.0f, 512, false },   { "half", 0.5f, 511, false },     { "full, short", 1.0f, 3, false },
        { "deep, odd values", 0.8f, 200, true }, { "no ducking, odd values", 0.0f, 129, true },
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        std::vector<float> left ((size_t) c.length), right ((size_t) c.length);
        for (int i = 0; i < c.length; ++i)
        {
            // A quiet stretch in the middle, so that the follower falls as well as rises.
            const float scale = i > c.length / 3 && i < c.length / 2 ? 0.01f : 1.0f;
            left[(size_t) i] = scale * value (random);
            right[(size_t) i] = scale * value (random);
        }
        if (c.oddValues)
        {
            left[5] = nan;
            right[9] = nan;
            left[(size_t) c.length - 2] = right[(size_t) c.length - 2] = nan; // the follower turns NaN
            left[30] = -inf;
            left[41] = -0.0f;
            right[41] = 0.0f;
        }
        const float attack = 0.0103f, release = 0.00021f;

        std::vector<float> busL ((size_t) c.length), busR ((size_t) c.length);
        float envelope = 0.25f;
        duckSend (left.data(), right.data(), busL.data(), busR.data(), c.length, c.duck, attack, release, envelope);

        float expectedEnvelope = 0.25f;
        for (int i = 0; i < c.length; ++i)
        {
            const float x = maxOf (std::fabs (left[(size_t) i]), std::fabs (right[(size_t) i]));
            expectedEnvelope += (x - expectedEnvelope) * (expectedEnvelope < x ? attack : release);
            const float gain = 1.0f - c.duck * minOf (1.0f, 4.0f * expectedEnvelope);
            const float l = left[(size_t) i] * gain, r = right[(size_t) i] * gain;
            ASSERT_EQ (0, std::memcmp (&l, &busL[(size_t) i], sizeof (float))) << "left " << i;
            ASSERT_EQ (0, std::memcmp (&r, &busR[(size_t) i], sizeof (float))) << "right " << i;
        }
        // A follower turned NaN stays NaN; which NaN's sign it carries depends on the order the compiler
        // gives the operands of an addition, so only a number is compared bit for bit.
        if (std::isnan (expectedEnvelope))
            EXPECT_TRUE (std::isnan (envelope));
        else
            EXPECT_EQ (0, std::memcmp (&expectedEnvelope, &envelope, sizeof (float)));
    }
}
