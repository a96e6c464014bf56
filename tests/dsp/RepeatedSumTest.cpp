#include "dsp/blocks/RepeatedSum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

namespace
{
template <typename T>
T stepByStep (T start, T step, int count)
{
    volatile T x = start; // one rounded addition at a time, as a sample loop makes them
    for (int n = 0; n < count; ++n)
        x = x + step;
    return x;
}

template <typename T>
void expectSameBits (T start, T step, int count)
{
    const T expected = stepByStep (start, step, count);
    const T got = kt::dsp::addRepeatedly (start, step, count);
    if constexpr (sizeof (T) == 4)
        EXPECT_EQ (std::bit_cast<uint32_t> (got), std::bit_cast<uint32_t> (expected))
            << "start " << start << ", step " << step << ", count " << count << ": " << got << " vs " << expected;
    else
        EXPECT_EQ (std::bit_cast<uint64_t> (got), std::bit_cast<uint64_t> (expected))
            << "start " << start << ", step " << step << ", count " << count << ": " << got << " vs " << expected;
}

template <typename T>
struct SumCase
{
    const char* name;
    T start, step;
    int count;
};

// A clock or ramp added to sample by sample must land on the very same value: inside a binade, across
// a power of two either way, on steps halfway between two units, from zero, below zero, with steps too
// small to move the value, and with no step at all.
template <typename T>
void expectCases()
{
    const T unitOfOne = std::numeric_limits<T>::epsilon();
    const SumCase<T> cases[] = {
        { "inside a binade", (T) 1.25, (T) 1.0e-3, 64 },
        { "up across a power of two", (T) 1.99, (T) 1.0e-3, 512 },
        { "down across a power of two", (T) 2.01, (T) -1.0e-3, 512 },
        { "halfway steps", (T) 1.0, (T) 2.5 * unitOfOne, 64 },
        { "halfway steps below zero", (T) -1.5, (T) -1.5 * unitOfOne, 37 },
        { "halfway steps from an odd value", (T) 1.0 + unitOfOne, (T) 3.5 * unitOfOne, 40 },
        { "falling halfway steps from an odd value", (T) 1.75 + unitOfOne, (T) -2.5 * unitOfOne, 33 },
        { "halfway steps smaller than a unit", (T) 1.5 + 3 * unitOfOne, (T) 0.5 * unitOfOne, 20 },
        { "falling halfway steps smaller than a unit", (T) 1.5 + 3 * unitOfOne, (T) -0.5 * unitOfOne, 20 },
        { "from zero", (T) 0.0, (T) 0.3, 16 },
        { "from a power of two, falling by less than a unit", (T) 4.0, (T) -0.3 * unitOfOne, 16 },
        { "too small to move", (T) 1000.0, (T) 1.0e-6 * unitOfOne, 512 },
        { "below zero, rising", (T) -3.0, (T) 0.01, 200 },
        { "no step", (T) 0.75, (T) 0.0, 64 },
        { "the beat clock at 120 bpm, 48 kHz", (T) 37.0, (T) (120.0 / 60.0 / 48000.0), 512 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectSameBits (c.start, c.step, c.count);
    }

    // Four at a time in lanes, for float: where the one-step form answers, every lane must land where
    // the additions do; where it does not, the values must be left alone.
    if constexpr (sizeof (T) == 4)
    {
        const int n = (int) std::size (cases);
        for (int first = 0; first < n; ++first)
        {
            kt::simd::Vec4f values, steps;
            int count = cases[first].count;
            for (int lane = 0; lane < 4; ++lane)
            {
                const auto& c = cases[(first + lane) % n];
                values[lane] = c.start;
                steps[lane] = c.step;
            }
            const auto before = values;
            if (kt::dsp::addRepeatedlyAtOnce (values, steps, count))
            {
                for (int lane = 0; lane < 4; ++lane)
                    EXPECT_EQ (std::bit_cast<uint32_t> (values[lane]), std::bit_cast<uint32_t> (stepByStep (before[lane], steps[lane], count)))
                        << cases[(first + lane) % n].name << " in lane " << lane;
            }
            else
            {
                for (int lane = 0; lane < 4; ++lane)
                    EXPECT_EQ (std::bit_cast<uint32_t> (values[lane]), std::bit_cast<uint32_t> (before[lane]));
            }
        }
    }

    std::mt19937 random (7);
    std::uniform_real_distribution<double> starts (-50.0, 50.0), steps (-1.0e-2, 1.0e-2);
    std::uniform_int_distribution<int> counts (1, 600);
    for (int i = 0; i < 5000; ++i)
        expectSameBits ((T) starts (random), (T) steps (random), counts (random));

    if constexpr (sizeof (T) == 4)
    {
        int atOnce = 0;
        for (int i = 0; i < 2000; ++i)
        {
            kt::simd::Vec4f values, laneSteps;
            for (int lane = 0; lane < 4; ++lane)
            {
                values[lane] = (float) starts (random);
                laneSteps[lane] = (float) steps (random);
            }
            const int count = counts (random) % 64 + 1;
            const auto before = values;
            if (! kt::dsp::addRepeatedlyAtOnce (values, laneSteps, count))
                continue;
            ++atOnce;
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ (std::bit_cast<uint32_t> (values[lane]), std::bit_cast<uint32_t> (stepByStep (before[lane], laneSteps[lane], count)))
                    << before[lane] << " + " << laneSteps[lane] << " x " << count;
        }
        EXPECT_GT (atOnce, 1000); // the one-step form must be the common case, or it saves nothing
    }
}
} // namespace

TEST (RepeatedSum, MatchesTheAdditionsOneByOne)
{
    {
        SCOPED_TRACE ("float");
        expectCases<float>();
    }
    {
        SCOPED_TRACE ("double");
        expectCases<double>();
    }
}
