#pragma once

// log10 of floats, giving exactly the floats std::log10 gives, for the level detectors that take
// one a sample.
//
// The library's float log10 splits x into 2^k m, m in [1, 2) (in [1/2, 1) for k < 0, with k one
// higher), takes the natural log of m and adds the exponent's share in two float parts:
//     z = k lo + (1 / ln 10) ln m,  log10 x = z + k hi,  hi + lo = log10 2.
// Doing those steps here around the library's float ln leaves one library call instead of two (the
// outer one, behind its wrapper, cost as much as the ln itself); zero, negatives, subnormals,
// infinities and NaN still go to std::log10. Every positive float gave std::log10's bits when this
// was written; the tests sweep every float of [1/2, 2) and the whole positive range coarsely against
// std::log10, so a library that works otherwise shows at once.

#include <bit>
#include <cmath>
#include <cstdint>

namespace kt::dsp
{
namespace floatlog10
{
constexpr float invLn10 = std::bit_cast<float> (0x3ede5bd9u);
constexpr float log10TwoHi = std::bit_cast<float> (0x3e9a2080u);
constexpr float log10TwoLo = std::bit_cast<float> (0x355427dbu);

// A positive normal float, the only ones the steps take.
inline bool takesSteps (int32_t bits) noexcept { return bits >= 0x00800000 && bits < 0x7f800000; }

// The mantissa the ln is taken of and the power of two beside it (see above).
inline void split (int32_t bits, float& m, float& k) noexcept
{
    const int32_t exponent = (bits >> 23) - 127;
    const int32_t below = exponent < 0 ? 1 : 0;
    k = (float) (exponent + below);
    m = std::bit_cast<float> ((bits & 0x007fffff) | ((0x7f - below) << 23));
}

// Plain float arithmetic: the sums must not be fused.
inline float join (float k, float lnM) noexcept { return (k * log10TwoLo + invLn10 * lnM) + k * log10TwoHi; }
} // namespace floatlog10

// std::log10 (x), bit for bit.
inline float log10Float (float x) noexcept
{
    const int32_t bits = std::bit_cast<int32_t> (x);
    if (! floatlog10::takesSteps (bits))
        return std::log10 (x);
    float m, k;
    floatlog10::split (bits, m, k);
    return floatlog10::join (k, std::log (m));
}

// out[j] = std::log10 (x[j]) for j < count, bit for bit (out may be x): log10Float over a run, in
// passes, so that the loop around the library's ln holds nothing else and the rest goes several at
// a time.
void log10Floats (const float* x, float* out, int count) noexcept;
} // namespace kt::dsp
