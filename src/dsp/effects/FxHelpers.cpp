#include "dsp/effects/FxHelpers.h"

#include "patch/TempoDivisions.h"

namespace kt::dsp
{
double divisionLengthBeats (float division) noexcept
{
    // The table clamps the index itself; only NaN and huge values need care before the cast.
    return divisionBeats (truncatedIndex (division, -1, 1000));
}

double syncedRateHz (double bpm, float division) noexcept
{
    return (bpm / 60.0) / std::max (divisionLengthBeats (division), 0.001);
}
} // namespace kt::dsp
