/*
 * Takes log10 of a run of floats in pieces of up to 64, each in separate passes: split into
 * mantissa and exponent, natural log of the mantissas, library log10 for the special inputs, then
 * recombination. Groups of four go through vector lanes and the last one to three through the
 * scalar helpers, with the same float operations, so a value's result does not depend on its
 * position.
 */
#include "dsp/blocks/FloatLog10.h"

#include "core/Lanes.h"

#include <algorithm>
#include <cstring>

namespace kt::dsp
{
namespace
{
using simd::Vec4f;
using simd::Vec4i;

// floatlog10::split on four lanes; the inputs the steps do not take get m = 1 (a cheap ln) and are
// marked in `other` (every bit of the lane set).
[[gnu::always_inline]] inline void splitFour (const float* x, float* m, float* k, Vec4i& other) noexcept
{
    Vec4i bits;
    std::memcpy (&bits, x, sizeof (bits));
    // The compare is signed, so negative floats, with their top bit set, fall below the first
    // limit along with zero and subnormals; infinities and NaN reach the second.
    other = (bits < 0x00800000) | (bits >= 0x7f800000);
    bits = (bits & ~other) | (Vec4i { 0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000 } & other);
    const Vec4i exponent = (bits >> 23) - 127;
    // A true lane is -1, and the mask turns it into 1. For 0.375 the exponent is -2, so k becomes
    // -1 and the mantissa 1.5 is rebuilt as 0.75, since 0.75 * 2^-1 = 0.375.
    const Vec4i below = (exponent < 0) & 1;
    const Vec4f kf = __builtin_convertvector (exponent + below, Vec4f);
    const Vec4i mantissa = (bits & 0x007fffff) | ((0x7f - below) << 23);
    std::memcpy (k, &kf, sizeof (kf));
    std::memcpy (m, &mantissa, sizeof (mantissa));
}

// floatlog10::join on four lanes, lane by lane the same float operations.
[[gnu::always_inline]] inline Vec4f joinFour (const float* k, const float* lnM) noexcept
{
    Vec4f kf, ln;
    std::memcpy (&kf, k, sizeof (kf));
    std::memcpy (&ln, lnM, sizeof (ln));
    // The small low part is added to the scaled ln before the high part; another order could round
    // differently and break the match with join.
    return (kf * floatlog10::log10TwoLo + floatlog10::invLn10 * ln) + kf * floatlog10::log10TwoHi;
}
} // namespace

void log10Floats (const float* x, float* out, int count) noexcept
{
    // A multiple of four, so only the last piece can leave samples over for the scalar loops.
    constexpr int piece = 64;
    alignas (16) float m[piece], k[piece];
    alignas (16) int32_t other[piece];
    for (int done = 0; done < count; done += piece)
    {
        const int n = std::min (piece, count - done);
        const float* const in = x + done;
        float* const to = out + done;
        const int fours = n & ~3;
        Vec4i anyOther {};
        for (int j = 0; j < fours; j += 4)
        {
            Vec4i o;
            splitFour (in + j, m + j, k + j, o);
            std::memcpy (other + j, &o, sizeof (o));
            anyOther |= o;
        }
        bool others = (anyOther[0] | anyOther[1] | anyOther[2] | anyOther[3]) != 0;
        for (int j = fours; j < n; ++j)
        {
            const int32_t bits = std::bit_cast<int32_t> (in[j]);
            // -1 sets all bits, the same mark the vector lanes leave, so later passes can test
            // either kind alike.
            other[j] = floatlog10::takesSteps (bits) ? 0 : -1;
            others = others || other[j] != 0;
            floatlog10::split (other[j] != 0 ? 0x3f800000 : bits, m[j], k[j]);
        }

        // Special inputs hold 1 here, so their ln is a harmless 0 that the next pass overwrites.
        for (int j = 0; j < n; ++j)
            m[j] = std::log (m[j]);
        // The library's float for the others, before `to` (which may be x) is written.
        if (others)
            for (int j = 0; j < n; ++j)
                if (other[j] != 0)
                    m[j] = std::log10 (in[j]);

        for (int j = 0; j < fours; j += 4)
        {
            Vec4i o;
            std::memcpy (&o, other + j, sizeof (o));
            Vec4f ln;
            std::memcpy (&ln, m + j, sizeof (ln));
            // For marked lanes m already holds the finished log10, so it is taken as it is and not
            // joined with k.
            const Vec4f y = o != 0 ? ln : joinFour (k + j, m + j);
            std::memcpy (to + j, &y, sizeof (y));
        }
        for (int j = fours; j < n; ++j)
            to[j] = other[j] != 0 ? m[j] : floatlog10::join (k[j], m[j]);
    }
}
} // namespace kt::dsp
