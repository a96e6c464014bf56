#pragma once

namespace kt
{
// Moves a pitch in octaves (0 = the root, 1/12 = one semitone) to the nearest note of a
// scale, counted from the root; of two equally near notes the lower one wins. The scale
// index follows the sequencer's scale list ("off", "major" ... "chromatic") and is held
// to 0..11; 0 and 11 keep all twelve semitones. Allocation-free, for the audio thread.
float quantizeToScale (int scale, float pitch) noexcept;

// Bits 0..11: the semitones above the root that belong to the scale (index held to 0..11).
int scaleMask (int scale) noexcept;
} // namespace kt
