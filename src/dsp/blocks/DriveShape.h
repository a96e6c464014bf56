#pragma once

#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <cmath>

namespace kt::dsp
{
// Shapes of the drive module and the drive effect, by choice index.
enum DriveShapeIndex : int
{
    driveSoft = 0,
    driveHard = 1,
    driveFold = 2,
    driveAsym = 3,
    driveCrush = 4 // not a curve: the callers run their bit crusher instead
};

// The waveshaper curve of one shape; an index that names no curve returns x unchanged. Inline: the
// drive module and the drive effect call it twice a sample, and inside their loops the shape is the
// same from call to call, so the compiler can hoist the choice out.
inline float driveShape (int shape, float x) noexcept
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
