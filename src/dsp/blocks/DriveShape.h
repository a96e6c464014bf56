#pragma once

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

// The waveshaper curve of one shape; an index that names no curve returns x unchanged.
float driveShape (int shape, float x) noexcept;
} // namespace kt::dsp
