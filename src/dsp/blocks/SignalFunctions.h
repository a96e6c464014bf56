#pragma once

#include <cstdint>
#include <cstring>

namespace kt::dsp
{
// One second-order section: normalised coefficients (a0 divided out), then the
// transposed-direct-form-II state of two channels. Mono users run the left pair.
// The layout is fixed (nine floats) because banks of stages are stored side by side.
struct BiquadStage
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1L = 0.0f, z2L = 0.0f, z1R = 0.0f, z2R = 0.0f;

    float processLeft (float x) noexcept
    {
        const float y = b0 * x + z1L;
        z1L = b1 * x - a1 * y + z2L;
        z2L = b2 * x - a2 * y;
        return y;
    }

    float processRight (float x) noexcept
    {
        const float y = b0 * x + z1R;
        z1R = b1 * x - a1 * y + z2R;
        z2R = b2 * x - a2 * y;
        return y;
    }

    void clearState() noexcept { z1L = z2L = z1R = z2R = 0.0f; }
};

static_assert (sizeof (BiquadStage) == 9 * sizeof (float), "BiquadStage must stay nine packed floats");

// Filter types of biquadCoefficients; any other value designs the low-pass.
enum BiquadType : unsigned
{
    biquadLowPass = 0,
    biquadHighPass = 1,
    biquadBandPass = 2, // constant 0 dB peak
    biquadBell = 3,
    biquadLowShelf = 4,
    biquadHighShelf = 5
};

// Writes b0..a2 of the stage (its state is left alone). The frequency is held to
// 5 Hz .. 0.49 x rate; the design runs in double precision.
void biquadCoefficients (BiquadStage& stage, unsigned type, double sampleRate, double frequency, double q,
                         double gainDb) noexcept;
void highPassCoefficients (BiquadStage& stage, double sampleRate, double frequency, double q) noexcept;
void lowPassCoefficients (BiquadStage& stage, double sampleRate, double frequency, double q) noexcept;

// 0 at or below -59.9 dB, else 10^(dB / 20).
float dbToGain (float db) noexcept;

// Rational tanh approximation reaching exactly +-1 at +-3, flat beyond.
// True when every sample of both channels is zero (either sign). A sounding block mostly ends in a sound
// sample, which answers at once; otherwise bit tests, so that the loop runs in vector lanes without a branch.
inline bool isSilentBlock (const float* left, const float* right, int n) noexcept
{
    if (n > 0 && (left[n - 1] != 0.0f || right[n - 1] != 0.0f))
        return false;
    uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        uint32_t l, r;
        std::memcpy (&l, left + i, sizeof (l));
        std::memcpy (&r, right + i, sizeof (r));
        bits |= (l | r) << 1; // the sign bit shifted out
    }
    return bits == 0;
}

inline float softClip (float x) noexcept
{
    if (x < -3.0f)
        return -1.0f;
    if (x > 3.0f)
        return 1.0f;
    const float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// Formant frequencies (Hz) and band levels of one vowel.
struct VowelFormants
{
    float freq[3];
    float level[3];
};

inline constexpr int vowelCount = 5;

// Rows A, E, I, O, U.
inline constexpr VowelFormants vowelTable[vowelCount] = {
    { { 800.0f, 1150.0f, 2900.0f }, { 1.0f, 0.5f, 0.25f } },
    { { 400.0f, 1600.0f, 2700.0f }, { 1.0f, 0.35f, 0.25f } },
    { { 270.0f, 2290.0f, 3010.0f }, { 1.0f, 0.25f, 0.2f } },
    { { 450.0f, 800.0f, 2830.0f }, { 1.0f, 0.5f, 0.15f } },
    { { 325.0f, 700.0f, 2700.0f }, { 1.0f, 0.3f, 0.1f } },
};

// The vowel at position v (0 = A, 0.25 = E, 0.5 = I, 0.75 = O, 1 = U), interpolated
// linearly between neighbouring rows in single precision. Below 0 holds at A, above 1 at U.
VowelFormants vowelAt (float v) noexcept;
} // namespace kt::dsp
