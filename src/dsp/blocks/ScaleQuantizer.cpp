/*
 * Snaps a pitch to a twelve-bit scale mask: the pitch is scaled to semitones, an outward search
 * finds a first member, and a second pass settles on the nearest.
 */
#include "dsp/blocks/ScaleQuantizer.h"

#include <cmath>
#include <cstdlib>

namespace kt
{
namespace
{
constexpr int masks[12] = { 4095, 2741, 1453, 1709, 1451, 2773, 1717, 2477, 1193, 661, 1257, 4095 };

bool inScale (int mask, int semitone) noexcept
{
    // The remainder of a negative semitone is negative, so -1 becomes 11 here.
    const int pc = ((semitone % 12) + 12) % 12;
    return (mask >> pc) & 1;
}
} // namespace

int scaleMask (int scale) noexcept
{
    return masks[scale < 0 ? 0 : (scale > 11 ? 11 : scale)];
}

float quantizeToScale (int scale, float pitch) noexcept
{
    const int mask = scaleMask (scale);
    const float s = pitch * 12.0f;
    // Outside any playable range (or not a number) there is no note to move to.
    if (! (std::abs (s) < 1.0e6f))
        return pitch;

    const int n = (int) std::floor (s);
    int guess = n;
    for (int d = 0; d < 12; ++d)
    {
        if (inScale (mask, n - d)) { guess = n - d; break; }
        if (d > 0 && inScale (mask, n + d)) { guess = n + d; break; }
    }
    // Ascending order with a strict comparison leaves a tie with the lower note.
    for (int i = n - 12; i <= n + 13; ++i)
        if (inScale (mask, i) && std::abs ((float) i - s) < std::abs ((float) guess - s))
            guess = i;
    return (float) guess / 12.0f;
}
} // namespace kt
