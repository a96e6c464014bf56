/*
 * Maps one sample through a stateless drive curve picked by index: soft or hard limiting, a sine
 * that folds large inputs back, or an offset soft clip. Other indices, the crusher's included,
 * return the sample unchanged.
 */
#include "dsp/blocks/DriveShape.h"

#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <cmath>

namespace kt::dsp
{
float driveShape (int shape, float x) noexcept
{
    switch (shape)
    {
        case driveSoft:
            return softClip (x);
        case driveHard:
            return std::clamp (x, -1.0f, 1.0f);
        case driveFold:
            return std::sin (x);
        case driveAsym:
            // softClip (0.4) = 0.3819972, so the curve passes through the origin.
            return softClip (x + 0.4f) - 0.3819972f;
        default:
            return x;
    }
}
} // namespace kt::dsp
