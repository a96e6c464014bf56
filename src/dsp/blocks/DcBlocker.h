#pragma once

#include <cmath>
#include <numbers>

namespace kt::dsp
{
// One-pole high-pass far below hearing that takes a constant offset out of a signal:
// y[n] = x[n] - x[n-1] + coef * y[n-1]. One channel; no allocation.
class DcBlocker
{
public:
    static constexpr double defaultCornerHz = 5.0;

    // Sets the corner for the sample rate; keeps the running state.
    void prepare (double sampleRate, double cornerHz = defaultCornerHz) noexcept
    {
        coef = (float) (1.0 - 2.0 * std::numbers::pi * cornerHz / sampleRate);
    }

    void reset() noexcept
    {
        lastIn = 0.0f;
        lastOut = 0.0f;
    }

    float process (float x) noexcept
    {
        const float y = x - lastIn + coef * lastOut;
        lastIn = x;
        lastOut = y;
        return y;
    }

    // Once a block: a decaying output must not linger in denormal numbers.
    void flushDenormals() noexcept
    {
        if (std::abs (lastOut) < 1.0e-20f)
            lastOut = 0.0f;
    }

private:
    float coef = (float) (1.0 - 2.0 * std::numbers::pi * defaultCornerHz / 48000.0);
    float lastIn = 0.0f;
    float lastOut = 0.0f;
};
} // namespace kt::dsp
