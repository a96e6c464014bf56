#pragma once

// The ducking of a send bus: an envelope follower on the dry mix and the gain it gives the bus's input.

#include "core/Lanes.h"
#include "engine/FloatOrder.h"

#include <algorithm>
#include <cmath>

namespace kt
{
// busL/busR = left/right times 1 - duck * min (1, 4 * envelope), the envelope following the larger
// magnitude of the two sides (attack while it rises, release while it falls), sample by sample; envelope
// is carried on. Only the follower's recursion runs sample by sample: the magnitudes and the gains go in
// vector lanes, each lane making the scalar operations.
inline void duckSend (const float* left, const float* right, float* busL, float* busR, int n, float duck, float attack,
                      float release, float& envelope) noexcept
{
    using simd::Lanes4;
    constexpr int piece = 64;
    alignas (16) float level[piece];
    float e = envelope;
    for (int from = 0; from < n; from += piece)
    {
        const int m = std::min (piece, n - from);
        const float* const l = left + from;
        const float* const r = right + from;
        const int whole = m & ~3;
        // maxOf (|l|, |r|): the left one unless it is smaller, or the right one is NaN.
        for (int i = 0; i < whole; i += 4)
        {
            const Lanes4 a = abs (Lanes4::loadu (l + i)), b = abs (Lanes4::loadu (r + i));
            select (b == b, select (b < a, a, b), a).store (level + i);
        }
        for (int i = whole; i < m; ++i)
            level[i] = maxOf (std::fabs (l[i]), std::fabs (r[i]));
        for (int i = 0; i < m; ++i)
        {
            const float x = level[i];
            e += (x - e) * (e < x ? attack : release);
            level[i] = e;
        }
        // minOf (1, 4 * envelope): 1 unless 4 * envelope is smaller (a NaN gives 1).
        const Lanes4 one (1.0f);
        for (int i = 0; i < whole; i += 4)
        {
            const Lanes4 y = 4.0f * Lanes4::load (level + i);
            const Lanes4 gain = one - duck * simd::min (y, one);
            (Lanes4::loadu (l + i) * gain).storeu (busL + from + i);
            (Lanes4::loadu (r + i) * gain).storeu (busR + from + i);
        }
        for (int i = whole; i < m; ++i)
        {
            const float gain = 1.0f - duck * minOf (1.0f, 4.0f * level[i]);
            busL[from + i] = l[i] * gain;
            busR[from + i] = r[i] * gain;
        }
    }
    envelope = e;
}
} // namespace kt
